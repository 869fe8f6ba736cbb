// The mail servers die under the program: Dovecot killed in the middle of a RETR, of
// the DELEs and before QUIT; Postfix killed in the middle of DATA. The test runs its own
// copy of the test servers (tests/servers/start.sh in a directory of its own), so that
// it kills only servers it started. A server is killed when the program's debug trace
// shows the command it waits for. After each death: no message lost, none stored
// twice, no index record without its file, the message being sent still in its window
// or in Queued; with the server started again, the next retrieval or send completes.
// Postfix is killed when its queue file of the message has grown past a megabyte (of
// some eight): killed after the end of the data, it would deliver a message the
// program was not told had gone, and sent again it would arrive twice.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

#include "common/AppHarness.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "common/TestServers.h"
#include "compose/windows/fNewMail.h"
#include "core/DebugLog.h"
#include "core/Session.h"
#include "mainwindow/fMailBox.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"

using namespace torvel;
using namespace torvel::test;

namespace {

const QString kServers = QStringLiteral(TORVEL_SERVERS_SCRIPTS);

QString Subject(const QByteArray& message) {
  static const QRegularExpression re(QStringLiteral("(?m)^Subject: ([^\\r\\n]*)"));
  return re.match(QString::fromLatin1(message)).captured(1).trimmed();
}

QByteArray Mail(const QString& subject, int lines) {
  QByteArray body;
  for (int i = 0; i < lines; ++i) body += "A line of text to give the message some size, line " + QByteArray::number(i) + ".\r\n";
  return "From: Ann <ann@example.com>\r\nTo: " + TestServers::Address(1).toUtf8() + "\r\nSubject: " +
         subject.toUtf8() + "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n\r\n" + body + "end\r\n";
}

}  // namespace

class TestServerDeath : public QObject {
  Q_OBJECT

  QTemporaryDir dir_{QStringLiteral("/tmp/torvel-death-XXXXXX")};
  bool started_ = false;
  std::unique_ptr<Harness> h;

  bool Script(const QString& name, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), QStringList{kServers + QLatin1Char('/') + name, dir_.path()} + args);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Kills the server (its master and every process of its group) and waits until all
  // of them are gone.
  void Kill(const QString& server) {
    const pid_t pid = ReadBytes(dir_.path() + QStringLiteral("/pids/") + server + QStringLiteral(".pid")).trimmed().toInt();
    QVERIFY(pid > 1);
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(-pid, 0) != 0 && ::kill(pid, 0) != 0, 20000);
  }

  // Kills server as soon as the program's trace holds the command (from the start of
  // a line), while the program works on.
  void KillAt(const QString& server, const QByteArray& command, bool* killed) {
    auto* poll = new QTimer(h->Window());
    poll->setInterval(1);
    const QString log = DebugLog(h->Session()).Path();
    QObject::connect(poll, &QTimer::timeout, poll, [=, this] {
      if (!ReadBytes(log).contains(command)) return;
      poll->stop();
      Kill(server);
      *killed = true;
      poll->deleteLater();
    });
    poll->start();
  }

  // Kills server (its whole process group) from a thread of its own as soon as when()
  // holds, so that the moment does not wait for the program's event loop.
  struct Watch {
    std::atomic<bool> stop{false}, killed{false};
    std::thread thread;
    void Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
    ~Watch() { Join(); }
  };
  void KillWhen(const QString& server, std::function<bool()> when, Watch& watch) {
    const pid_t pid = ReadBytes(dir_.path() + QStringLiteral("/pids/") + server + QStringLiteral(".pid")).trimmed().toInt();
    watch.thread = std::thread([&watch, when = std::move(when), pid] {
      while (!watch.stop) {
        if (pid > 1 && when()) {
          ::kill(-pid, SIGKILL);
          ::kill(pid, SIGKILL);
          watch.killed = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  // Postfix's queue file of the message being received has passed size bytes: the
  // server is in the middle of the DATA.
  std::function<bool()> QueueFileOver(qint64 size) {
    const QString incoming = dir_.path() + QStringLiteral("/data/postfix/spool/incoming");
    return [incoming, size] {
      for (const QFileInfo& f : QDir(incoming).entryInfoList(QDir::Files))
        if (f.size() >= size) return true;
      return false;
    };
  }
  // A POP3 process of the test's Dovecot has written more than size bytes: it is in the
  // middle of sending the large message.
  std::function<bool()> Pop3WroteOver(qint64 size) {
    const pid_t master = ReadBytes(dir_.path() + QStringLiteral("/pids/dovecot.pid")).trimmed().toInt();
    return [master, size] {
      for (const QString& p : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = p.toInt(&number);
        if (!number || ::getpgid(pid) != master) continue;
        if (ReadBytes(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() != "pop3") continue;
        const QByteArray io = ReadBytes(QStringLiteral("/proc/%1/io").arg(pid));
        const qsizetype at = io.indexOf("wchar: ");
        if (at >= 0 && io.mid(at + 7, io.indexOf('\n', at) - at - 7).toLongLong() > size) return true;
      }
      return false;
    };
  }

  // Stored messages (record and file) of every folder, by subject; records without a
  // file are listed in *missing.
  QHash<QString, int> Stored(QStringList* missing) {
    QHash<QString, int> stored;
    MailStore& store = h->Store();
    for (const QString& folder : {QStringLiteral("Inbox"), QStringLiteral("temp"), QStringLiteral("Sent"),
                                  QStringLiteral("Queued")})
      for (const IndexRecord& r : store.ReadIndex(folder)) {
        if (QFileInfo::exists(store.MessagePath(folder, r.MsgNumber))) ++stored[folder + QLatin1Char(' ') + r.Subject.trimmed()];
        else *missing << folder + QLatin1Char(' ') + r.Subject.trimmed();
      }
    return stored;
  }

  // Every subject on the server or stored in the Inbox once; with done, all stored
  // and the server empty.
  void VerifyRetrieved(const QStringList& subjects, bool done) {
    QStringList missing;
    const QHash<QString, int> stored = Stored(&missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    QHash<QString, int> onServer;
    for (const QByteArray& m : TestServers::MailboxMessages(1)) ++onServer[Subject(m)];
    for (const QString& s : subjects) {
      const int copies = stored.value(QStringLiteral("Inbox ") + s) + stored.value(QStringLiteral("temp ") + s);
      QVERIFY2(copies <= 1, qPrintable(s + QStringLiteral(" stored twice")));
      QVERIFY2(copies == 1 || onServer.value(s) > 0, qPrintable(s + QStringLiteral(" lost")));
      if (done) QVERIFY2(stored.value(QStringLiteral("Inbox ") + s) == 1, qPrintable(s + QStringLiteral(" not in the Inbox")));
    }
    if (done) QCOMPARE(TestServers::MailboxCount(1), 0);
  }

  void Retrieve() { h->Window()->menu_mail_retreive->trigger(); }

 private Q_SLOTS:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("the test mail servers need root");
    QVERIFY(dir_.isValid());
    QVERIFY2(Script(QStringLiteral("start.sh"), {}), "the test's own mail servers did not start");
    started_ = true;
    qputenv("TORVEL_TEST_SERVERS_ENV", QFile::encodeName(dir_.path() + QStringLiteral("/env")));
    QVERIFY(TestServers::Load());
  }
  void cleanupTestCase() {
    h.reset();
    if (started_) Script(QStringLiteral("stop.sh"), {});
  }

  void init() {
    for (int u = 1; u <= 2; ++u) TestServers::ClearMailbox(u);
    h = std::make_unique<Harness>();
    QVERIFY(h->UseTestServers(1));
    Session& s = h->Session();
    s.DebugMode = QStringLiteral("Debug");  // the trace tells when to kill
    s.Settings.LeaveMailOnServer = QStringLiteral("False");
    s.Settings.RealName = QStringLiteral("Tess Ter");
    h->LogIn();
  }
  void cleanup() { h.reset(); }

  // Dovecot dies while a retrieval waits for it: in the middle of the RETR of a large
  // message, at the first DELE, or at the last DELE (before QUIT).
  void dovecotDies_data() {
    QTest::addColumn<QByteArray>("at");
    QTest::newRow("in a RETR") << QByteArray("RETR 3");
    QTest::newRow("in the DELEs") << QByteArray("DELE 1");
    QTest::newRow("before QUIT") << QByteArray("DELE 4");
  }
  void dovecotDies() {
    QFETCH(QByteArray, at);
    const QStringList subjects = {"one", "two", "large", "four"};
    for (const QString& s : subjects)
      QVERIFY(TestServers::Deliver(1, Mail(s, s == QLatin1String("large") ? 300000 : 5)));
    bool killed = false;
    Watch watch;
    // In the RETR of the large message (some 18 MB) Dovecot dies when it has sent two;
    // at a DELE when the program's trace shows the command.
    if (at.startsWith("RETR")) KillWhen(QStringLiteral("dovecot"), Pop3WroteOver(qint64(2) << 20), watch);
    else KillAt(QStringLiteral("dovecot"), at, &killed);
    Retrieve();
    watch.Join();
    QVERIFY2(killed || watch.killed, "the server was not killed");
    if (watch.killed) {
      const pid_t pid = ReadBytes(dir_.path() + QStringLiteral("/pids/dovecot.pid")).trimmed().toInt();
      QTRY_VERIFY_WITH_TIMEOUT(::kill(-pid, 0) != 0 && ::kill(pid, 0) != 0, 20000);
      // Nothing after the large message came, nor was anything deleted.
      QCOMPARE(TestServers::MailboxCount(1), 4);
    }
    VerifyRetrieved(subjects, false);
    if (QTest::currentTestFailed()) return;

    QVERIFY(Script(QStringLiteral("restart.sh"), {QStringLiteral("dovecot")}));
    Retrieve();
    VerifyRetrieved(subjects, true);
  }

  // Postfix dies in the middle of the DATA of a large message: the message is still in
  // its window (text intact) or in Queued, nothing was delivered; sent again once the
  // server is back, it arrives once and is filed in Sent once.
  void postfixDiesInData() {
    h->Window()->menu_mail_new->trigger();
    QPointer<fNewMail> w = fNewMail::Windows().value(0);
    QVERIFY(w);
    QString text;
    for (int i = 0; i < 200000; ++i) text += QStringLiteral("A line of the long message, number %1.\n").arg(i);
    w->nTO->setEditText(TestServers::Address(2));
    w->nSubject->setText(QStringLiteral("Dies in DATA"));
    w->nMessage->setPlainText(text);
    Watch watch;
    KillWhen(QStringLiteral("postfix"), QueueFileOver(qint64(256) << 10), watch);  // of some 8 MB
    w->menu_file_send->setEnabled(true);
    w->menu_file_send->trigger();
    watch.Join();
    QVERIFY2(watch.killed, "the server was not killed: its queue file never grew");
    const pid_t pid = ReadBytes(dir_.path() + QStringLiteral("/pids/postfix.pid")).trimmed().toInt();
    QTRY_VERIFY_WITH_TIMEOUT(::kill(-pid, 0) != 0 && ::kill(pid, 0) != 0, 20000);

    QStringList missing;
    QHash<QString, int> stored = Stored(&missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    const bool open = w && w->isVisible();
    if (open) {
      QCOMPARE(w->nSubject->text(), QStringLiteral("Dies in DATA"));
      QCOMPARE(w->nMessage->toPlainText(), text);
    }
    const int queued = stored.value(QStringLiteral("Queued Dies in DATA"));
    QVERIFY2(open || queued == 1, "the message is neither in its window nor in Queued");
    QCOMPARE(stored.value(QStringLiteral("Sent Dies in DATA")), 0);
    QVERIFY(Script(QStringLiteral("restart.sh"), {QStringLiteral("postfix")}));
    QCOMPARE(TestServers::MailboxCount(2), 0);  // nothing half-sent was delivered

    h->Prompts().Clear();
    if (open) w->menu_file_send->trigger();
    else h->Window()->menu_mail_send->trigger();
    QVERIFY(TestServers::WaitForMail(2, 1));
    QVERIFY(TestServers::WaitForQueueEmpty());
    QCOMPARE(TestServers::MailboxCount(2), 1);
    stored = Stored(&missing);
    QCOMPARE(stored.value(QStringLiteral("Sent Dies in DATA")), 1);
    QCOMPARE(stored.value(QStringLiteral("Queued Dies in DATA")), 0);
  }
};

TORVEL_TEST_MAIN(TestServerDeath)
#include "tst_serverdeath.moc"
