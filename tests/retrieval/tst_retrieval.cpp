// Receiving mail end to end: the program's retrieval against the Dovecot test server.
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <sys/stat.h>

#include <functional>

#include "CuttingProxy.h"
#include "RetrievalFixture.h"
#include "common/TestServers.h"
#include "retrieval/Retrieval.h"
#include "rules/Rules.h"
#include "transport/CurlSession.h"
#include "retrieval/ServerIds.h"
#include "util/DateSerial.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 1;

QByteArray Message(const QString& subject, const QByteArray& extra = QByteArray(),
                   const QByteArray& date = "Tue, 10 Dec 1996 14:22:33 +1000",
                   const QByteArray& body = QByteArray()) {
  QByteArray m = "From: Ann Smith <ann@example.com>\r\nTo: " + TestServers::Address(kUser).toUtf8() +
                 "\r\nSubject: " + subject.toUtf8() + "\r\n";
  if (!date.isEmpty()) m += "Date: " + date + "\r\n";
  m += extra;
  m += "\r\n" + (body.isEmpty() ? "Body of " + subject.toUtf8() + ".\r\n" : body);
  return m;
}

// A main window whose progress label can run the user's hand (the Stop button).
class LabelHost : public RecordingHost {
 public:
  std::function<void(const QString&)> onLabel;
  void SetProgressLabel(const QString& text) override {
    if (onLabel) onLabel(text);
  }
};

// The program as a retrieval sees it: the user of the test server logged in, a status
// panel and a main window that record.
struct Program : UserFixture {
  RecordingStatus status;
  LabelHost host;
  MailRetrieval retrieval{session, store, prompts, status, host};

  Program() : UserFixture(TestServers::User(kUser)) {
    TestServers::UseCa();
    TestServers::ClearMailbox(kUser);
    session.CurrentPassword = TestServers::Password(kUser);
    session.Settings.POP3 = TestServers::Pop3Server();
    host.now = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
  }

  QStringList Subjects(const QString& folder) const {
    QStringList s;
    for (const IndexRecord& r : store.ReadIndex(folder)) s << r.Subject;
    s.sort();
    return s;
  }
  int TempFiles() const {
    return int(QDir(store.FolderDir(QStringLiteral("temp"))).entryList({"*.MSG"}, QDir::Files).size());
  }
  // The retrieval's POP3 dialogue as the debug log gets it.
  QStringList trace;
  void Trace() {
    session.DebugMode = QStringLiteral("Debug");
    QObject::connect(&retrieval.Client(), &WireClient::TraceLine, [this](const QString& line) { trace << line; });
  }
  // The first trace line from index from on that starts with prefix; -1 when none.
  qsizetype Find(const QString& prefix, qsizetype from = 0) const {
    for (qsizetype i = qMax<qsizetype>(from, 0); i < trace.size(); ++i)
      if (trace.at(i).startsWith(prefix)) return i;
    return -1;
  }
  // The Inbox's messages in the order they were filed, each as its file holds it.
  QList<QByteArray> InboxFiles() const {
    QList<QByteArray> files;
    for (const IndexRecord& r : store.ReadIndex(QStringLiteral("Inbox")))
      files << ReadBytes(store.MessagePath(QStringLiteral("Inbox"), r.MsgNumber));
    return files;
  }
  // The ids the stored message files carry.
  QSet<QString> StoredIds(const QString& folder) const {
    QSet<QString> ids;
    const QDir dir(store.FolderDir(folder));
    for (const QString& f : dir.entryList({"*.MSG"}, QDir::Files))
      ids.insert(ServerIdOf(QString::fromUtf8(ReadBytes(dir.filePath(f)))));
    return ids;
  }
};

// The store's real file steps, with the mail tree's modes listed after each one: the
// retrieval is watched at every file it writes, renames or appends to.
class ModeWatch : public FileOps {
 public:
  explicit ModeWatch(QString root) : root_(std::move(root)) {}
  QStringList open;  // entries group or others could read, write or enter, with when
  int looks = 0;
  int files = 0;     // most message files seen in one look

  void Look(const char* after) {
    ++looks;
    int msgs = 0;
    QDirIterator it(root_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      struct stat st {};
      if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
      if (path.endsWith(QLatin1String(".MSG"))) ++msgs;
      if (st.st_mode & 077)
        open << QStringLiteral("%1 %2 after %3").arg(QString::number(st.st_mode & 07777, 8), path,
                                                     QLatin1String(after));
    }
    files = std::max(files, msgs);
  }
  bool Append(const QString& p, const QByteArray& d, int r, QString* e) override {
    const bool ok = FileOps::Append(p, d, r, e);
    Look("Append");
    return ok;
  }
  bool WriteScratch(const QString& p, const QByteArray& d, QString* e) override {
    const bool ok = FileOps::WriteScratch(p, d, e);
    Look("WriteScratch");
    return ok;
  }
  bool Replace(const QString& a, const QString& b, QString* e) override {
    const bool ok = FileOps::Replace(a, b, e);
    Look("Replace");
    return ok;
  }
  bool RenameNoReplace(const QString& a, const QString& b, QString* e) override {
    const bool ok = FileOps::RenameNoReplace(a, b, e);
    Look("RenameNoReplace");
    return ok;
  }
  bool WriteNew(const QString& p, const QByteArray& d, QString* e) override {
    const bool ok = FileOps::WriteNew(p, d, e);
    Look("WriteNew");
    return ok;
  }

 private:
  QString root_;
};

}  // namespace

class TestRetrieval : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
  }

  // No file or folder of the mail tree is open to group or others at any moment of a
  // retrieval: the messages as they are written, temp made anew, the indexes, the ids.
  void mailTreeStaysPrivateWhileMessagesArrive() {
    Program p;
    for (int i = 0; i < 12; ++i)
      QVERIFY(TestServers::Deliver(kUser, Message(QStringLiteral("private %1").arg(i))));
    // The account as the program makes it: everything private. temp is gone and comes
    // back with the retrieval.
    QDirIterator all(Session::ProgramDir() + QStringLiteral("/Mail"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
      const QString path = all.next();
      QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          : QFile::ReadOwner | QFile::WriteOwner);
    }
    QVERIFY(QDir(p.store.FolderDir(QStringLiteral("temp"))).removeRecursively());
    ModeWatch watch(Session::ProgramDir() + QStringLiteral("/Mail"));
    p.store.Files = &watch;
    watch.Look("start");
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    watch.Look("end");
    p.store.Files = &FileOps::Default();
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")).size(), 12);
    QVERIFY(watch.looks > 12);
    QVERIFY(watch.files >= 12);  // the messages were there to be seen (and XUIDL.MSG)
    QVERIFY2(watch.open.isEmpty(), qPrintable(watch.open.mid(0, 10).join(QLatin1Char('\n'))));
  }

  // Every waiting message is filed in the Inbox with its record; the server is empty.
  void retrieveDeletesOnServer() {
    Program p;
    QVERIFY(TestServers::Deliver(kUser, Message("plain")));
    QVERIFY(TestServers::Deliver(kUser, Message("with reply-to", "Reply-To: back@example.com\r\n")));
    QVERIFY(TestServers::Deliver(
        kUser, Message("receipts", "Return-Receipt-To: r@example.com\r\nConfirm-Reading-To: c@example.com\r\n")));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));

    QCOMPARE(p.status.Codes(), (QStringList{"602", "601", "604", "610", "607", "610"}));
    QVERIFY(p.status.shown.contains(QStringLiteral("Retreiving message 2 of 3 from server.")));
    QCOMPARE(p.host.calls, (QStringList{"ShowProgress", "HideProgress", "MarkFolderUnread Inbox",
                                        "SelectFolder Inbox", "FillMessageList Inbox"}));
    QCOMPARE(p.session.Authenticated, QStringLiteral("True"));
    QCOMPARE(p.session.Store.Read("TORVEL", p.session.CurrentUser + "\\USER INFO", "Authenticate", "?"),
             QStringLiteral("True"));

    const QList<IndexRecord> inbox = p.store.ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(inbox.size(), 3);
    QSet<qint16> numbers;
    for (const IndexRecord& r : inbox) {
      numbers.insert(r.MsgNumber);
      QVERIFY(QFile::exists(p.store.MessagePath(QStringLiteral("Inbox"), r.MsgNumber)));
      QCOMPARE(r.MsgRead, qint16(0));
      QCOMPARE(FromDateSerial(r.MsgDate), QDateTime(QDate(1996, 12, 10), QTime(14, 22, 33)));
      QCOMPARE(r.Correspondent, QStringLiteral("Ann Smith <ann@example.com>"));
      const bool reply = r.Subject == QLatin1String("with reply-to");
      const bool receipts = r.Subject == QLatin1String("receipts");
      QCOMPARE(r.ReplyAddress, reply ? QStringLiteral("back@example.com") : r.Correspondent);
      QCOMPARE(r.ReadReceiptWanted, qint16(receipts ? -1 : 0));
      QCOMPARE(r.DeliveryReceiptWanted, qint16(receipts ? -1 : 0));
    }
    QCOMPARE(numbers, (QSet<qint16>{0, 1, 2}));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"plain", "receipts", "with reply-to"}));
    QCOMPARE(p.TempFiles(), 0);
    QVERIFY(p.store.ReadIndex(QStringLiteral("temp")).isEmpty());
    QCOMPARE(p.session.Store.Read("TORVEL", p.session.CurrentUser + "\\MailBox", "Inbox", "?"),
             QStringLiteral("3"));
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
    // Their ids were recorded before the deletions went; they are dropped once the
    // messages are gone from the server.
    QCOMPARE(RecordedServerIds(p.session).size(), 3);
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY(RecordedServerIds(p.session).isEmpty());
  }

  // Mail left on the server is filed once; XUIDL.MSG holds the server's ids, one line
  // for every message stored.
  void leaveOnServerFilesOnce() {
    Program p;
    p.session.Settings.LeaveMailOnServer = QStringLiteral("True");
    QVERIFY(TestServers::Deliver(kUser, Message("first")));
    QVERIFY(TestServers::Deliver(kUser, Message("second")));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"first", "second"}));
    QVERIFY(TestServers::Deliver(kUser, Message("third")));
    p.host.notified = 0;
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.host.notified, 1);
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"first", "second", "third"}));
    QCOMPARE(TestServers::MailboxCount(kUser), 3);

    const QStringList lines = RecordedServerIds(p.session);
    QCOMPARE(lines.size(), 3);
    static const QRegularExpression lowerId(QStringLiteral("^[0-9a-z]+$"));
    for (const QString& id : lines) QVERIFY2(lowerId.match(id).hasMatch(), qPrintable(id));
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()), p.StoredIds(QStringLiteral("Inbox")));
    QVERIFY(ReadBytes(ServerIdFilePath(p.session)).endsWith("\r\n"));

    // A third retrieval finds nothing new: no sound, nothing filed.
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.host.notified, 1);
    QCOMPARE(p.store.ReadIndex(QStringLiteral("Inbox")).size(), 3);
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
  }

  // "check" counts and asks; No downloads nothing and closes the connection.
  void checkAnsweredNo() {
    Program p;
    for (const char* s : {"a", "b", "c"}) QVERIFY(TestServers::Deliver(kUser, Message(s)));
    p.prompts.ExpectMsg(QStringLiteral("There are  3 message(s) to download.\r\n"
                                       "Do you want to download them now ?"),
                        QStringLiteral("TORVEL"), Answer::No);
    p.retrieval.RetrieveMail(QStringLiteral("check"));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    QCOMPARE(p.prompts.lastIcon, Icon::Question);
    QCOMPARE(p.prompts.lastButtons, Buttons::YesNo);
    QCOMPARE(p.status.Codes(), (QStringList{"602", "601", "610"}));
    QVERIFY(!p.retrieval.Client().IsConnected());
    QVERIFY(p.host.calls.isEmpty());
    QCOMPARE(p.TempFiles(), 0);
    QVERIFY(p.store.ReadIndex(QStringLiteral("Inbox")).isEmpty());
    QCOMPARE(TestServers::MailboxCount(kUser), 3);

    // Yes downloads them.
    p.prompts.ExpectMsg(QString(), QStringLiteral("TORVEL"), Answer::Yes);
    p.retrieval.RetrieveMail(QStringLiteral("check"));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"a", "b", "c"}));
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
  }

  // No mail: the statuses in order, no dialog, the folder selection left alone; "check"
  // says so in a box.
  void noMail() {
    Program p;
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.status.Codes(), (QStringList{"602", "601", "604", "607", "610"}));
    QVERIFY(p.host.calls.isEmpty());
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));

    p.status.shown.clear();
    p.prompts.ExpectMsg(QStringLiteral("There are no message on the server."), QStringLiteral("TORVEL"));
    p.retrieval.RetrieveMail(QStringLiteral("check"));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    QCOMPARE(p.prompts.lastIcon, Icon::Question);
    QCOMPARE(p.status.Codes(), (QStringList{"602", "601", "610"}));
    QVERIFY(p.host.calls.isEmpty());
  }

  // A failed log-on: the reason in the status panel. Only the server refusing the
  // password clears "Authenticate"; no server, a name that does not resolve or a
  // certificate that is not trusted leave it as it was, so stored mail stays readable.
  void failedLogOn_data() {
    QTest::addColumn<QString>("server");  // empty: the test server
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("authenticated");
    QTest::newRow("wrong password") << "" << "not the password" << "False";
    QTest::newRow("no server listening") << "127.0.0.1:1" << "" << "True";
    QTest::newRow("name does not resolve") << "no-such-host.invalid" << "" << "True";
    QTest::newRow("certificate not trusted") << "untrusted" << "" << "True";
  }
  void failedLogOn() {
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, authenticated);
    Program p;
    if (server == QLatin1String("untrusted")) {
      qputenv("TORVEL_CA_FILE", QByteArray());
      server = TestServers::Pop3sServer();
    }
    if (!server.isEmpty()) p.session.Settings.POP3 = server;
    if (!password.isEmpty()) p.session.CurrentPassword = password;
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    TestServers::UseCa();
    QCOMPARE(p.status.Codes(), QStringList{"602"});
    QVERIFY(p.status.shown.size() >= 2);  // the reason follows the code
    QCOMPARE(p.session.Authenticated, authenticated);
    QCOMPARE(p.session.Store.Read("TORVEL", p.session.CurrentUser + "\\USER INFO", "Authenticate", "?"),
             authenticated == QLatin1String("False") ? QStringLiteral("False") : QStringLiteral("?"));
  }

  // The connection drops while message 2 of 5 comes in: message 1 is filed, all five
  // stay on the server (deletions count only at QUIT), the status panel says what went
  // wrong, and the next retrieval files 2 to 5 without filing 1 again.
  void connectionDropsDuringMessage2() {
    Program p;
    QVERIFY(TestServers::Deliver(kUser, Message("m1")));
    QByteArray big;
    for (int i = 0; i < 6000; ++i) big += "A long line of message two, number " + QByteArray::number(i) + ".\r\n";
    QVERIFY(TestServers::Deliver(kUser, Message("m2", QByteArray(), "Tue, 10 Dec 1996 14:22:33 +1000", big)));
    for (const char* s : {"m3", "m4", "m5"}) QVERIFY(TestServers::Deliver(kUser, Message(s)));

    CuttingProxy proxy(QHostAddress(TestServers::Get("POP3_HOST")), TestServers::Get("POP3S_PORT").toUShort(),
                       100 * 1024);
    QVERIFY(proxy.Listen());
    p.session.Settings.POP3 = QStringLiteral("pop3s://127.0.0.1:%1").arg(proxy.Port());
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY(proxy.Cut());
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));

    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), QStringList{"m1"});
    QCOMPARE(TestServers::MailboxCount(kUser), 5);
    QVERIFY(p.ErrorLog().contains(QStringLiteral("mail_get_server_message")));
    // 610 closes the download, then 607; the failed close is the last word.
    const QStringList codes = p.status.Codes();
    QCOMPARE(codes.mid(codes.size() - 2), (QStringList{"610", "607"}));
    QVERIFY2(!p.status.shown.last().startsWith(QLatin1String("code ")), qPrintable(p.status.shown.last()));
    QVERIFY(!p.status.text.isEmpty());

    p.session.Settings.POP3 = TestServers::Pop3Server();
    p.status.shown.clear();
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"m1", "m2", "m3", "m4", "m5"}));
    QCOMPARE(p.status.Codes().last(), QStringLiteral("610"));
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
    for (const IndexRecord& r : p.store.ReadIndex(QStringLiteral("Inbox")))
      if (r.Subject == QLatin1String("m2"))
        QVERIFY(ReadBytes(p.store.MessagePath(QStringLiteral("Inbox"), r.MsgNumber)).contains("number 5999."));
  }

  // Dovecot offers PIPELINING: the RETRs go ahead of their answers, and messages of
  // mixed sizes, one larger than the whole window, come intact and in the server's
  // order (its ids rise with its message numbers).
  void pipelinedMessagesComeWholeAndInOrder() {
    Program p;
    p.Trace();
    p.session.Settings.LeaveMailOnServer = QStringLiteral("False");
    QHash<QString, QByteArray> sent;
    for (int i = 1; i <= 40; ++i) {
      const int lines = i == 12 ? int(transport::CurlSession::kPipelineWindow / 40) : i % 7 == 0 ? 900 : 20 + i;
      QByteArray body;
      for (int l = 0; l < lines; ++l) body += "Line " + QByteArray::number(l) + " of a message, with some text.\r\n";
      body += ".a line that starts with a dot\r\n";
      const QString subject = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
      sent.insert(subject, Message(subject, QByteArray(), "Tue, 10 Dec 1996 14:22:33 +1000", body));
      QVERIFY(TestServers::Deliver(kUser, sent.value(subject)));
    }
    QVERIFY(sent.value(QStringLiteral("p12")).size() > transport::CurlSession::kPipelineWindow);
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));

    const QList<QByteArray> files = p.InboxFiles();
    QCOMPARE(files.size(), 40);
    QString lastId;
    QSet<QString> subjects;
    for (const QByteArray& file : files) {
      const QString id = ServerIdOf(QString::fromLatin1(file.left(200)));
      QVERIFY2(id > lastId, qPrintable(id + QStringLiteral(" after ") + lastId));
      lastId = id;
      const QString subject = QString::fromLatin1(file.mid(file.indexOf("Subject: ") + 9, 3));
      subjects.insert(subject);
      QCOMPARE(file, "X-UIDL: " + id.toLatin1() + "\r\n" + sent.value(subject));
    }
    QCOMPARE(subjects.size(), 40);
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
    // RETR 2 went before the answer to RETR 1 was read.
    const qsizetype retr2 = p.trace.indexOf(QStringLiteral("C: RETR 2"));
    const qsizetype answer1 = p.Find(QStringLiteral("S: +OK"), p.Find(QStringLiteral("C: RETR 1")));
    QVERIFY(retr2 >= 0 && retr2 < answer1);
  }

  // Dovecot refuses one RETR in the middle of a window (its file cannot be read):
  // only that message stays on the server, the others are stored and deleted, and the
  // next retrieval brings it.
  void refusedRetrInAWindowSkipsOnlyItsMessage() {
    Program p;
    p.Trace();
    p.session.Settings.LeaveMailOnServer = QStringLiteral("False");
    QByteArray body;
    for (int l = 0; l < 400; ++l) body += "A line of some fifty bytes of text in the message.\r\n";
    for (int i = 1; i <= 30; ++i)
      QVERIFY(TestServers::Deliver(kUser, Message(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), QByteArray(),
                                                  "Tue, 10 Dec 1996 14:22:33 +1000", body)));
    {
      // A session that lists them first: Dovecot then knows every size and opens a
      // file only when it is asked for.
      Pop3Client lister;
      lister.ServerHost = TestServers::Pop3Server();
      lister.AccountName = TestServers::User(kUser);
      lister.AccountPassword = TestServers::Password(kUser);
      lister.Connect();
      QCOMPARE(lister.MessageCount(), 30);
      lister.Disconnect();
    }
    QString unreadable;
    for (const char* sub : {"/cur", "/new"}) {
      QDirIterator it(TestServers::Maildir(kUser) + QLatin1String(sub), QDir::Files);
      while (it.hasNext()) {
        const QString path = it.next();
        if (ReadBytes(path).contains("Subject: r05\r\n")) unreadable = path;
      }
    }
    QVERIFY(!unreadable.isEmpty());
    QVERIFY(QFile::setPermissions(unreadable, QFileDevice::Permissions()));

    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY(QFile::setPermissions(unreadable, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    // The refusal came while RETRs after it were on their way.
    QVERIFY(p.Find(QStringLiteral("S: -ERR")) > p.Find(QStringLiteral("C: RETR 6")));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")).size(), 29);
    QVERIFY(!p.Subjects(QStringLiteral("Inbox")).contains(QStringLiteral("r05")));
    QCOMPARE(TestServers::MailboxCount(kUser), 1);
    QVERIFY(p.ErrorLog().contains(QStringLiteral("mail_get_server_message")));

    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QStringList all;
    for (int i = 1; i <= 30; ++i) all << QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), all);
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
  }

  // The user stops while the RETRs run ahead and a batch's DELEs have gone within
  // them: no QUIT, so nothing leaves the server; what was stored stays stored with its
  // id, and the next retrieval fetches only the rest and files each message once.
  void stopMidPipelineLosesNothing() {
    Program p;
    p.Trace();
    p.session.Settings.LeaveMailOnServer = QStringLiteral("False");
    constexpr int kCount = 600;
    for (int i = 1; i <= kCount; ++i)
      QVERIFY(TestServers::Deliver(kUser, Message(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')))));
    p.host.onLabel = [&](const QString& text) {
      // The DELEs of the batches stored so far go within the retrieval.
      if (!text.contains(QLatin1String("message 560 of"))) return;
      QVERIFY(QTest::qWaitFor([&] { return p.Find(QStringLiteral("C: DELE")) > 0; }, 30000));
      p.retrieval.Stop();
    };
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY(p.Find(QStringLiteral("C: DELE")) > 0);
    QCOMPARE(p.Find(QStringLiteral("C: QUIT")), -1);
    QCOMPARE(TestServers::MailboxCount(kUser), kCount);
    const QStringList stored = p.Subjects(QStringLiteral("Inbox"));
    QCOMPARE(stored.size(), 559);
    QCOMPARE(RecordedServerIds(p.session).size(), 559);

    p.host.onLabel = nullptr;
    p.trace.clear();
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.trace.filter(QRegularExpression(QStringLiteral("^C: RETR "))).size(), kCount - 559);
    const QStringList all = p.Subjects(QStringLiteral("Inbox"));
    QCOMPARE(all.size(), kCount);
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), kCount);
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
  }

  // A message that cannot be stored stays on the server, is not remembered as seen,
  // and is filed by a later retrieval.
  void storingFailureLeavesMessageOnServer_data() {
    QTest::addColumn<QString>("leave");
    QTest::newRow("deleting") << "False";
    QTest::newRow("leaving") << "True";
  }
  void storingFailureLeavesMessageOnServer() {
    QFETCH(QString, leave);
    Program p;
    p.session.Settings.LeaveMailOnServer = leave;
    const QString temp = p.store.FolderDir(QStringLiteral("temp"));
    QVERIFY(QDir(temp).removeRecursively());
    QVERIFY(WriteBytes(temp, "not a folder"));  // no directory can be made there
    QVERIFY(TestServers::Deliver(kUser, Message("kept 1")));
    QVERIFY(TestServers::Deliver(kUser, Message("kept 2")));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.status.Codes().count(QStringLiteral("612")), 2);
    QCOMPARE(p.status.Codes().last(), QStringLiteral("610"));
    QCOMPARE(p.ErrorLog().count(QStringLiteral("mail_get_server_message")), 2);
    QCOMPARE(TestServers::MailboxCount(kUser), 2);
    QVERIFY(RecordedServerIds(p.session).isEmpty());
    QVERIFY(p.store.ReadIndex(QStringLiteral("Inbox")).isEmpty());

    QVERIFY(QFile::remove(temp));
    QVERIFY(QDir().mkdir(temp));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"kept 1", "kept 2"}));
    QCOMPARE(TestServers::MailboxCount(kUser), leave == QLatin1String("True") ? 2 : 0);
  }

  // Filter rules route by From, To, CC and Subject; the first match wins.
  void rulesRouteMessages() {
    Program p;
    p.session.Settings.ApplyRules = QStringLiteral("True");
    for (const char* f : {"Family", "Lists", "Work", "Urgent"}) QDir(p.Root()).mkdir(QLatin1String(f));
    QDir(p.Root()).mkpath(QStringLiteral("Inbox/Club"));
    auto rule = [](const char* name, const char* from, const char* to, const char* cc,
                   const char* subject, const char* folder) {
      RuleRecord r;
      r.RuleName = QLatin1String(name);
      r.RuleFrom = QLatin1String(from);
      r.RuleTo = QLatin1String(to);
      r.RuleCc = QLatin1String(cc);
      r.RuleSubject = QLatin1String(subject);
      r.RuleFolder = QLatin1String(folder);
      return r;
    };
    for (const RuleRecord& r : {rule("family", "Jones", "", "", "", "Family"),
                                rule("lists", "", "list@lists.test", "", "", "Lists"),
                                rule("work", "", "", "boss@work.test", "", "Work"),
                                rule("urgent", "", "", "", "[urgent]", "Urgent"),
                                rule("club", "", "", "", "club", "Inbox\\Club")})
      QVERIFY(AppendRule(p.session, r));

    auto msg = [](const QByteArray& subject, const QByteArray& from, const QByteArray& to,
                  const QByteArray& cc) {
      QByteArray m = "From: " + from + "\r\nTo: " + to + "\r\n";
      if (!cc.isEmpty()) m += "Cc: " + cc + "\r\n";
      return m + "Subject: " + subject + "\r\nDate: Mon, 2 Jan 2006 15:04:05 -0700\r\n\r\nbody\r\n";
    };
    QVERIFY(TestServers::Deliver(kUser, msg("hello mum", "Bob Jones <bob@jones.test>", "me@x", "")));
    QVERIFY(TestServers::Deliver(kUser, msg("digest", "robot@x", "list@lists.test", "")));
    QVERIFY(TestServers::Deliver(kUser, msg("minutes", "ann@x", "me@x", "boss@work.test")));
    QVERIFY(TestServers::Deliver(kUser, msg("[urgent] call", "ann@x", "me@x", "")));
    QVERIFY(TestServers::Deliver(kUser, msg("[urgent] from Jones", "Jim Jones <j@x>", "me@x", "")));
    QVERIFY(TestServers::Deliver(kUser, msg("club news", "club@x", "me@x", "")));
    QVERIFY(TestServers::Deliver(kUser, msg("nothing", "jones@x", "me@x", "")));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));

    QCOMPARE(p.Subjects(QStringLiteral("Family")), (QStringList{"[urgent] from Jones", "hello mum"}));
    QCOMPARE(p.Subjects(QStringLiteral("Lists")), QStringList{"digest"});
    QCOMPARE(p.Subjects(QStringLiteral("Work")), QStringList{"minutes"});
    QCOMPARE(p.Subjects(QStringLiteral("Urgent")), QStringList{"[urgent] call"});
    QCOMPARE(p.Subjects(QStringLiteral("Inbox\\Club")), QStringList{"club news"});
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), QStringList{"nothing"});
    QCOMPARE(p.TempFiles(), 0);
    QVERIFY(p.host.calls.contains(QStringLiteral("MarkFolderUnread Inbox\\Club")));
    QVERIFY(p.ErrorLog().isEmpty());
  }

  // Rules on, but no rules file: logged, and everything goes to the Inbox.
  void missingRulesFile() {
    Program p;
    p.session.Settings.ApplyRules = QStringLiteral("True");
    QVERIFY(TestServers::Deliver(kUser, Message("one")));
    QVERIFY(TestServers::Deliver(kUser, Message("two")));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(p.Subjects(QStringLiteral("Inbox")), (QStringList{"one", "two"}));
    QCOMPARE(p.ErrorLog().count(QStringLiteral("search_for_rules")), 2);
    QVERIFY(!p.ErrorLog().contains(QStringLiteral("Message Dump")));
  }

  // The date forms real mail carries never ask; a date nothing can read asks once;
  // a message without a date takes the time it was retrieved.
  void dates() {
    Program p;
    const QList<QPair<QByteArray, QDateTime>> cases = {
        {"Mon, 2 Jan 2006 15:04:05 -0700 (MST)", QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5))},
        {"2 Jan 06 15:04 EST", QDateTime(QDate(2006, 1, 2), QTime(15, 4))},
        {"Mon Jan  2 15:04:05 2006", QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5))},
        {"", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))},
        {"sometime soon", QDateTime(QDate(1996, 12, 10), QTime(14, 22))},
    };
    for (int i = 0; i < cases.size(); ++i)
      QVERIFY(TestServers::Deliver(kUser, Message(QStringLiteral("d%1").arg(i), QByteArray(), cases[i].first)));
    p.prompts.ExpectInput(QStringLiteral("Enter Correct Date"), QStringLiteral("TORVEL Date Error"),
                          QStringLiteral("10 Dec 1996 14:22"));
    p.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    QCOMPARE(p.prompts.lastDefault, QStringLiteral("sometime soon"));
    const QList<IndexRecord> inbox = p.store.ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(inbox.size(), cases.size());
    for (const IndexRecord& r : inbox) {
      const int i = r.Subject.mid(1).toInt();
      QCOMPARE(FromDateSerial(r.MsgDate), cases[i].second);
    }
  }
};

TORVEL_TEST_MAIN(TestRetrieval)
#include "tst_retrieval.moc"
