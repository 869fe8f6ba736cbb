// The disk fails under the program: fault_driver runs one piece of work (a retrieval
// of 50 messages from the test Dovecot, a batch move, an index rewrite, a settings
// save, a send with its Sent copy through the test Postfix) with the fault injector
// preloaded, which makes the n-th open, write, fsync or rename below the data roots
// fail with ENOSPC, EIO or EACCES. After each faulted run: no message lost (each one
// on the server or stored exactly once), no index record without its file, the user
// told what failed in words when the work did not complete; then a run with the
// fault lifted completes the work.
//
// By default a fixed sample of n: for each kind of operation the first one on each
// kind of file and the last one (the errno taking turns). TORVEL_FAULTS_ALL=1 runs
// every n with every errno.
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "common/TestServers.h"
#include "store/IndexRecord.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 1;
constexpr int kRetrieved = 50;
constexpr int kMessages = 8;  // the driver's move and markread scenarios
const QStringList kKinds = {"open", "write", "fsync", "rename"};
const QStringList kErrnos = {"ENOSPC", "EIO", "EACCES"};
// The words each errno is told in (strerror).
const QStringList kWords = {"No space left on device", "Input/output error", "Permission denied"};

struct Fault {
  QString kind;
  long n = 0;
  QString err;
  bool sticky = false;
};

struct Outcome {
  int exitCode = -1;
  QString output;     // what the driver printed
  QString report;     // the injector's report
  QStringList trace;  // "<kind> <n> <path>" (count runs)
};

QString Driver() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fault_driver"); }

void CopyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QString dest = to + it.filePath().mid(from.size());
    if (it.fileInfo().isDir()) QDir().mkpath(dest);
    else QFile::copy(it.filePath(), dest);
  }
}

// One installation: TORVEL_HOME and the settings location below one directory.
struct Install {
  QString dir;
  QString Home() const { return dir + QStringLiteral("/home"); }
  QString Config() const { return dir + QStringLiteral("/config"); }
  QString MailDir() const { return Home() + QStringLiteral("/Mail/") + TestServers::User(kUser); }
  QString ErrorLog() const { return QString::fromUtf8(ReadBytes(Home() + QStringLiteral("/Error.Log"))); }

  Outcome Run(const QString& scenario, const QString& phase, const std::optional<Fault>& fault = {},
              bool trace = false) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TORVEL_HOME"), Home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
    const QString report = dir + QStringLiteral("/fault-report");
    const QString traceFile = dir + QStringLiteral("/fault-trace");
    QFile::remove(report);
    QFile::remove(traceFile);
    if (fault || trace) {
      env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TORVEL_FAULT_LIB));
      env.insert(QStringLiteral("TORVEL_FAULT_ROOTS"), Home() + QLatin1Char(':') + Config());
      env.insert(QStringLiteral("TORVEL_FAULT_REPORT"), report);
    }
    if (trace) env.insert(QStringLiteral("TORVEL_FAULT_TRACE"), traceFile);
    if (fault) {
      env.insert(QStringLiteral("TORVEL_FAULT_OP"), fault->kind);
      env.insert(QStringLiteral("TORVEL_FAULT_N"), QString::number(fault->n));
      env.insert(QStringLiteral("TORVEL_FAULT_ERRNO"), fault->err);
      if (fault->sticky) env.insert(QStringLiteral("TORVEL_FAULT_STICKY"), QStringLiteral("1"));
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(Driver(), {scenario, phase});
    Outcome o;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      o.output = QStringLiteral("(timed out)");
      return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.output = QString::fromUtf8(p.readAllStandardOutput());
    o.report = QString::fromUtf8(ReadBytes(report));
    o.trace = QString::fromUtf8(ReadBytes(traceFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return o;
  }
};

// The records of a folder that have their file, by subject; records without a file
// go to *missing.
QStringList StoredSubjects(const QString& mailDir, const QString& folder, QStringList* missing) {
  QStringList out;
  const QString dir = mailDir + QLatin1Char('/') + folder;
  const QByteArray index = ReadBytes(dir + QStringLiteral("/contents.tbl"));
  QList<IndexRecord> records = ReadIndexFile(dir + QStringLiteral("/contents.tbl"));
  Q_UNUSED(index);
  for (const IndexRecord& r : records) {
    const QString file = dir + QLatin1Char('/') + MessageFileName(r.MsgNumber);
    if (QFileInfo::exists(file)) out << r.Subject.trimmed();
    else *missing << folder + QLatin1Char(' ') + r.Subject.trimmed();
  }
  return out;
}

QStringList AllFolders(const QString& mailDir) {
  QStringList folders;
  QDirIterator it(mailDir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) folders << it.next().mid(mailDir.size() + 1);
  return folders;
}

QString Subject(const QByteArray& message) {
  static const QRegularExpression re(QStringLiteral("(?m)^Subject: ([^\\r\\n]*)"));
  return re.match(QString::fromLatin1(message)).captured(1).trimmed();
}

bool ToldInWords(const Outcome& o, const Install& in) {
  const QString told = o.output + in.ErrorLog();
  for (const QString& w : kWords)
    if (told.contains(w)) return true;
  return false;
}

bool Fired(const Outcome& o) { return o.report.contains(QLatin1String("failed ")); }

// Which n of each kind the sample fails: the first operation on each kind of file
// (its path with the numbers taken out) and the last one.
QList<Fault> Sample(const QStringList& trace) {
  QList<Fault> faults;
  QHash<QString, long> last;
  QSet<QString> classes;
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  static const QRegularExpression scratch(QStringLiteral("\\.[A-Za-z0-9]{6}$"));  // QTemporaryFile
  int turn = 0;
  for (const QString& line : trace) {
    const QString kind = line.section(QLatin1Char(' '), 0, 0);
    const long n = line.section(QLatin1Char(' '), 1, 1).toLong();
    QString path = line.section(QLatin1Char(' '), 2);
    path.replace(scratch, QString()).replace(digits, QStringLiteral("#"));
    last[kind] = n;
    if (classes.contains(kind + path)) continue;
    classes.insert(kind + path);
    faults << Fault{kind, n, kErrnos[turn++ % kErrnos.size()]};
  }
  for (auto it = last.cbegin(); it != last.cend(); ++it) {
    bool have = false;
    for (const Fault& f : faults) have = have || (f.kind == it.key() && f.n == it.value());
    if (!have) faults << Fault{it.key(), it.value(), kErrnos[turn++ % kErrnos.size()]};
  }
  return faults;
}

QList<Fault> Every(const Outcome& counted) {
  QList<Fault> faults;
  for (const QString& line : counted.report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString kind = line.section(QLatin1Char(' '), 0, 0);
    if (!kKinds.contains(kind)) continue;
    const long count = line.section(QLatin1Char(' '), 1, 1).toLong();
    for (long n = 1; n <= count; ++n)
      for (const QString& err : kErrnos) faults << Fault{kind, n, err};
  }
  return faults;
}

QString Name(const Fault& f) { return QStringLiteral("%1 #%2 %3").arg(f.kind).arg(f.n).arg(f.err); }

QByteArray Mail(int k) {
  QByteArray body;
  for (int i = 0; i < (k % 5) * 30; ++i) body += "A line of text to give the message some size.\r\n";
  return "From: Ann <ann@example.com>\r\nTo: " + TestServers::Address(kUser).toUtf8() +
         "\r\nSubject: fault " + QByteArray::number(k) +
         "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n\r\n" + body + "end\r\n";
}

}  // namespace

class TestDiskFaults : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  int cases_ = 0;

  // A fresh copy of the scenario's installation (made once by its setup phase).
  Install Fresh(const QString& scenario) {
    const QString tmpl = root_.path() + QStringLiteral("/template-") + scenario;
    if (!QFileInfo::exists(tmpl)) {
      Install t{tmpl};
      const Outcome o = t.Run(scenario, QStringLiteral("setup"));
      if (o.exitCode != 0) qWarning("setup of %s failed: %s", qPrintable(scenario), qPrintable(o.output));
    }
    Install in{root_.path() + QStringLiteral("/case-%1").arg(++cases_)};
    CopyTree(Install{tmpl}.Home(), in.Home());
    CopyTree(Install{tmpl}.Config(), in.Config());
    return in;
  }

  void PrepareServer(const QString& scenario) {
    if (scenario == QLatin1String("retrieve")) {
      TestServers::ClearMailbox(kUser);
      for (int k = 1; k <= kRetrieved; ++k) QVERIFY(TestServers::Deliver(kUser, Mail(k)));
    }
    if (scenario == QLatin1String("send")) TestServers::ClearMailbox(2);
  }

  // The invariants after a faulted run (done false) or the run after it (done true).
  // Returns an empty text when they hold, else what is wrong.
  QString Check(const QString& scenario, const Install& in, const Outcome& o, bool done) {
    QStringList wrong;
    const QString mail = in.MailDir();
    QStringList missing;
    QHash<QString, int> stored;  // subject -> copies stored (record and file)
    QHash<QString, QStringList> where;
    for (const QString& folder : AllFolders(mail))
      for (const QString& s : StoredSubjects(mail, folder, &missing)) {
        ++stored[s];
        where[s] << folder;
      }
    if (!missing.isEmpty()) wrong << QStringLiteral("records without their file: ") + missing.join(", ");
    if (o.exitCode != 0) wrong << QStringLiteral("the program ended with %1").arg(o.exitCode);

    bool complete = false;
    if (scenario == QLatin1String("retrieve")) {
      QHash<QString, int> onServer;
      for (const QByteArray& m : TestServers::MailboxMessages(kUser)) ++onServer[Subject(m)];
      for (int k = 1; k <= kRetrieved; ++k) {
        const QString s = QStringLiteral("fault %1").arg(k);
        if (stored.value(s) > 1) wrong << s + QStringLiteral(" stored twice: ") + where.value(s).join(", ");
        if (stored.value(s) == 0 && onServer.value(s) == 0) wrong << s + QStringLiteral(" lost");
        if (done && stored.value(s) != 1) wrong << s + QStringLiteral(" not stored");
      }
      complete = onServer.isEmpty();
      for (int k = 1; k <= kRetrieved; ++k)
        complete = complete && where.value(QStringLiteral("fault %1").arg(k)) == QStringList{"Inbox"};
      if (done && !onServer.isEmpty()) wrong << QStringLiteral("%1 left on the server").arg(onServer.size());
    } else if (scenario == QLatin1String("move") || scenario == QLatin1String("markread")) {
      const bool move = scenario == QLatin1String("move");
      complete = true;
      for (int i = 0; i < kMessages; ++i) {
        const QString s = QStringLiteral("m%1").arg(i);
        if (stored.value(s) != 1) wrong << s + QStringLiteral(" stored %1 times").arg(stored.value(s));
        if (move) complete = complete && where.value(s) == QStringList{"Work"};
      }
      if (!move) {
        for (const QString& folder : {QStringLiteral("Inbox"), QStringLiteral("Work")})
          for (const IndexRecord& r : ReadIndexFile(mail + QLatin1Char('/') + folder + QStringLiteral("/contents.tbl")))
            complete = complete && r.MsgRead != 0;
      }
      if (done && !complete) wrong << QStringLiteral("the work was not done");
    } else if (scenario == QLatin1String("settings")) {
      const QByteArray ini = ReadBytes(in.Config() + QStringLiteral("/torvel/TORVEL.ini"));
      // Whatever happened, the file holds the settings whole: the old or the new.
      const QByteArray before = ReadBytes(root_.path() + QStringLiteral("/template-settings/config/torvel/TORVEL.ini"));
      if (ini != before && !ini.contains(TestServers::Pop3Server().toUtf8()))
        wrong << QStringLiteral("the settings file lost its settings");
      complete = ini.contains("Real%20Name=Changed Name") || ini.contains("Real Name=Changed Name");
      if (done && !complete) wrong << QStringLiteral("the settings were not saved");
    } else if (scenario == QLatin1String("send")) {
      if (!TestServers::WaitForQueueEmpty()) wrong << QStringLiteral("the server's queue did not empty");
      int delivered = 0;
      for (const QByteArray& m : TestServers::MailboxMessages(2)) delivered += Subject(m) == QLatin1String("Fault send");
      const int queued = stored.value(QStringLiteral("Fault send")) - where.value(QStringLiteral("Fault send")).count("Sent");
      const bool open = o.output.contains(QLatin1String("window: open | Fault send | Body of the fault send"));
      if (delivered > 1) wrong << QStringLiteral("sent %1 times").arg(delivered);
      if (delivered == 0 && queued == 0 && !open && !done) wrong << QStringLiteral("the message is gone");
      if (delivered == 1 && open) wrong << QStringLiteral("sent, and the window stays to send it again");
      complete = delivered == 1 && queued == 0 && where.value(QStringLiteral("Fault send")) == QStringList{"Sent"};
      if (done && (delivered != 1 || queued != 0)) wrong << QStringLiteral("the message was not sent once");
    }
    // Work that did not complete is explained to the user in words.
    if (!done && Fired(o) && !complete && !ToldInWords(o, in))
      wrong << QStringLiteral("the user was not told in words; told: ") + o.output.simplified();
    return wrong.join(QStringLiteral("; "));
  }

  void RunMatrix(const QString& scenario) {
    // The run without a fault: it completes, and its trace gives the range of n.
    PrepareServer(scenario);
    Install counted = Fresh(scenario);
    const Outcome base = counted.Run(scenario, QStringLiteral("run"), {}, true);
    const QString baseWrong = Check(scenario, counted, base, true);
    QVERIFY2(baseWrong.isEmpty(), qPrintable(baseWrong));
    const QList<Fault> faults = qEnvironmentVariableIntValue("TORVEL_FAULTS_ALL") ? Every(base) : Sample(base.trace);
    QVERIFY(!faults.isEmpty());
    QStringList failures;
    for (const Fault& f : faults) {
      PrepareServer(scenario);
      Install in = Fresh(scenario);
      const Outcome faulted = in.Run(scenario, QStringLiteral("run"), f);
      const QString after = Check(scenario, in, faulted, false);
      if (!after.isEmpty()) failures << Name(f) + QStringLiteral(": ") + after;
      // A message that went is not sent again: the user sends again only what the
      // window or Queued still holds.
      const bool sent = scenario == QLatin1String("send") &&
                        !faulted.output.contains(QLatin1String("window: open")) &&
                        ReadIndexFile(in.MailDir() + QStringLiteral("/Queued/contents.tbl")).isEmpty();
      const Outcome again = sent ? faulted : in.Run(scenario, QStringLiteral("run"));
      const QString done = Check(scenario, in, again, true);
      if (!done.isEmpty()) failures << Name(f) + QStringLiteral(", then without the fault: ") + done;
      if (after.isEmpty() && done.isEmpty()) QDir(in.dir).removeRecursively();
    }
    qInfo("%s: %d faults", qPrintable(scenario), int(faults.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    QVERIFY(QFileInfo(Driver()).isExecutable());
    QVERIFY(root_.isValid());
  }

  void matrix_data() {
    QTest::addColumn<QString>("scenario");
    for (const char* s : {"retrieve", "move", "markread", "settings", "send"}) QTest::newRow(s) << QString::fromLatin1(s);
  }
  void matrix() {
    QFETCH(QString, scenario);
    RunMatrix(scenario);
  }

  // A really full disk: the data root is a small tmpfs that fills in the middle of the
  // retrieval; once it has room again, the next retrieval completes the work.
  void fullFilesystem() {
    if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
    Install in{root_.path() + QStringLiteral("/full")};
    const QByteArray home = QFile::encodeName(in.Home());
    QDir().mkpath(in.Home());
    QVERIFY2(::mount("tmpfs", home.constData(), "tmpfs", 0, "size=160k,mode=0700") == 0, "cannot mount a tmpfs");
    struct Unmount {
      QByteArray path;
      ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{home};
    const QString tmpl = root_.path() + QStringLiteral("/template-retrieve");
    Fresh(QStringLiteral("retrieve"));  // the template
    CopyTree(Install{tmpl}.Home(), in.Home());
    CopyTree(Install{tmpl}.Config(), in.Config());
    PrepareServer(QStringLiteral("retrieve"));
    const Outcome full = in.Run(QStringLiteral("retrieve"), QStringLiteral("run"));
    QVERIFY2(TestServers::MailboxCount(kUser) > 0, "the disk did not fill up: make the tmpfs smaller");
    QString wrong = Check(QStringLiteral("retrieve"), in, full, false);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(full.output.contains(kWords[0]), qPrintable(full.output));
    QVERIFY(::mount("tmpfs", home.constData(), "tmpfs", MS_REMOUNT, "size=16m,mode=0700") == 0);
    const Outcome again = in.Run(QStringLiteral("retrieve"), QStringLiteral("run"));
    wrong = Check(QStringLiteral("retrieve"), in, again, true);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
  }
};

TORVEL_TEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
