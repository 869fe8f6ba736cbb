/*
 * Reads the test mail servers' settings from a KEY=value file and works on their mailboxes
 * directly as Maildir directories on disk. The file is named by an environment variable and is
 * read on first use; the values then stay in one process-wide table behind every lookup. Tests can
 * drop a message into a mailbox, wait for mail to arrive, read it back oldest first, or empty the
 * mailbox. Emptying first waits for the Postfix queue to drain. An unknown user has no Maildir
 * path, so delivery fails and counting gives 0.
 */
#include "common/TestServers.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace torvel::test {

namespace {

// The table shared by Load and Get. While it is empty, Get takes the settings as not yet loaded.
QHash<QString, QString>& Values() {
  static QHash<QString, QString> values;
  return values;
}

// Builds the numbered setting names: "USER" and 2 give "USER2".
QString Key(const char* prefix, int n) {
  return QString::fromLatin1(prefix) + QString::number(n);
}

// Messages of one Maildir: new/ and cur/, oldest first. Maildir names begin with
// the delivery time in seconds; ties fall back to the modification time and name.
QList<QFileInfo> MessageFiles(int user) {
  QList<QFileInfo> files;
  const QString root = TestServers::Maildir(user);
  if (root.isEmpty()) return files;
  for (const char* sub : {"new", "cur"})
    files += QDir(root + QLatin1Char('/') + QLatin1String(sub))
                 .entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  // The number before the first dot: "1700000000.M5P9Q1.host" gives 1700000000. A name without a
  // leading number gives 0 and sorts first.
  auto stamp = [](const QFileInfo& f) {
    return f.fileName().section(QLatin1Char('.'), 0, 0).toLongLong();
  };
  std::sort(files.begin(), files.end(), [&](const QFileInfo& a, const QFileInfo& b) {
    if (stamp(a) != stamp(b)) return stamp(a) < stamp(b);
    if (a.lastModified() != b.lastModified()) return a.lastModified() < b.lastModified();
    return a.fileName() < b.fileName();
  });
  return files;
}

}  // namespace

bool TestServers::Load() {
  const QString path = qEnvironmentVariable("TORVEL_TEST_SERVERS_ENV");
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  // Filled apart from the shared table, so a failed load leaves earlier values as they were.
  QHash<QString, QString> values;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Only the first '=' splits, so "A=b=c" gives A the value "b=c". A line with no '=' (-1) or
    // with an empty name (0) is skipped.
    if (line.startsWith(QLatin1Char('#')) || eq <= 0) continue;
    values.insert(line.left(eq), line.mid(eq + 1));
  }
  if (!values.contains(QStringLiteral("POP3_PORT"))) return false;
  Values() = values;
  return true;
}

// A missing key gives an empty string, which callers test for. After a failed load the table is
// still empty, so the next call tries again.
QString TestServers::Get(const char* key) {
  if (Values().isEmpty()) Load();
  return Values().value(QString::fromLatin1(key));
}

QString TestServers::Pop3Server() {
  return Get("POP3_HOST") + QLatin1Char(':') + Get("POP3_PORT");
}

QString TestServers::Pop3sServer() {
  return QStringLiteral("pop3s://") + Get("POP3_HOST") + QLatin1Char(':') + Get("POP3S_PORT");
}

QString TestServers::SmtpServer() {
  return Get("SMTP_HOST") + QLatin1Char(':') + Get("SMTP_PORT");
}

QString TestServers::SmtpsServer() {
  return QStringLiteral("smtps://") + Get("SMTP_HOST") + QLatin1Char(':') + Get("SMTPS_PORT");
}

QString TestServers::User(int n) {
  return Get(Key("USER", n).toLatin1().constData());
}

QString TestServers::Password(int n) {
  return Get(Key("PASS", n).toLatin1().constData());
}

QString TestServers::Address(int n) {
  const QString user = User(n);
  // Without this test an unknown user would give "@" and the domain, which looks like an address.
  return user.isEmpty() ? QString() : user + QLatin1Char('@') + Get("MAIL_DOMAIN");
}

QString TestServers::Maildir(int n) {
  return Get(Key("MAILDIR_USER", n).toLatin1().constData());
}

QByteArray TestServers::OAuthKey() {
  QFile file(Get("OAUTH_KEY_FILE"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The file holds base64 text; trimming drops the newline at its end.
  return QByteArray::fromBase64(file.readAll().trimmed());
}

QString TestServers::OAuthIssuer() {
  return Get("OAUTH_ISSUER");
}

QString TestServers::OAuthAudience() {
  return Get("OAUTH_AUDIENCE");
}

void TestServers::UseCa() {
  qputenv("TORVEL_CA_FILE", QFile::encodeName(Get("CA_FILE")));
}

// Writes the whole message under tmp/ and then renames it into new/, so a reader of new/ does not
// find half a message.
bool TestServers::Deliver(int user, const QByteArray& rfc822) {
  static std::atomic<int> counter{0};
  const QString root = Maildir(user);
  if (root.isEmpty()) return false;
  // Seconds come first because MessageFiles sorts by them. The M part is the millisecond within
  // the second, as microseconds: 567 ms gives M567000. The process id and the counter keep names
  // apart within one millisecond.
  const QString name = QStringLiteral("%1.M%2P%3Q%4.torvel-test")
                           .arg(QDateTime::currentSecsSinceEpoch())
                           .arg(QDateTime::currentMSecsSinceEpoch() % 1000 * 1000)
                           .arg(::getpid())
                           .arg(++counter);
  const QString tmp = root + QStringLiteral("/tmp/") + name;
  const QString dest = root + QStringLiteral("/new/") + name;
  QFile file(tmp);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  const bool written = file.write(rfc822) == rfc822.size() && file.flush();
  file.close();
  const QByteArray native = QFile::encodeName(tmp);
  // The mode is set while the file still belongs to this process; chown may give it to the mail
  // user.
  bool owned = ::chmod(native.constData(), 0600) == 0 &&
               ::chown(native.constData(), Get("MAIL_UID").toUInt(), Get("MAIL_GID").toUInt()) == 0;
  // Without root the file cannot change hands; the servers then read it only when
  // they run as this user, which is what such a run would arrange.
  if (!owned && ::geteuid() != 0) owned = true;
  // The rename runs only when writing and ownership succeeded; on any failure the file in tmp/ is
  // removed.
  if (!written || !owned || ::rename(native.constData(), QFile::encodeName(dest).constData()) != 0) {
    QFile::remove(tmp);
    return false;
  }
  return true;
}

int TestServers::MailboxCount(int user) {
  return int(MessageFiles(user).size());
}

// A message gone before it can be opened is left out, so the list may be shorter than an earlier
// MailboxCount.
QList<QByteArray> TestServers::MailboxMessages(int user) {
  QList<QByteArray> messages;
  for (const QFileInfo& info : MessageFiles(user)) {
    QFile file(info.filePath());
    // Dovecot may move a message from new/ to cur/ meanwhile: look there too.
    if (!file.open(QIODevice::ReadOnly)) {
      // Flags follow a colon and may change with the move: "1700.M1P2Q3.host:2,S" is looked up by
      // "1700.M1P2Q3.host".
      const QString base = info.fileName().section(QLatin1Char(':'), 0, 0);
      const QStringList moved = QDir(Maildir(user) + QStringLiteral("/cur"))
                                    .entryList({base + QStringLiteral("*")}, QDir::Files);
      if (moved.isEmpty()) continue;
      file.setFileName(Maildir(user) + QStringLiteral("/cur/") + moved.first());
      if (!file.open(QIODevice::ReadOnly)) continue;
    }
    messages.append(file.readAll());
  }
  return messages;
}

bool TestServers::WaitForQueueEmpty(int seconds) {
  const QString config = Get("POSTFIX_CONFIG");
  // With no Postfix configured there is no queue to wait for, which counts as empty.
  if (config.isEmpty()) return true;
  QDeadlineTimer deadline{std::chrono::seconds(seconds)};
  for (;;) {
    QProcess q;
    q.start(QStringLiteral("postqueue"), {QStringLiteral("-c"), config, QStringLiteral("-p")});
    if (!q.waitForFinished(10000)) return false;
    // A queue that cannot be listed cannot be waited for.
    if (q.exitStatus() != QProcess::NormalExit || q.exitCode() != 0) return false;
    if (q.readAllStandardOutput().contains("Mail queue is empty")) return true;
    // Checked after the listing, so even 0 seconds gives the queue one look.
    if (deadline.hasExpired()) return false;
    QTest::qWait(200);
  }
}

void TestServers::ClearMailbox(int user) {
  const QString root = Maildir(user);
  if (root.isEmpty()) return;
  // Mail an earlier test sent may still be on its way: it must not arrive after the
  // mailbox was emptied and be counted by this test.
  if (!WaitForQueueEmpty()) qWarning("the test mail server's queue did not empty");
  // Includes tmp/, where an interrupted delivery may have left a file.
  for (const char* sub : {"new", "cur", "tmp"}) {
    QDir dir(root + QLatin1Char('/') + QLatin1String(sub));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
      dir.remove(name);
  }
}

// Waits for at least count messages in total, not for new ones, so mail already there counts.
bool TestServers::WaitForMail(int user, int count, int seconds) {
  QDeadlineTimer deadline{std::chrono::seconds(seconds)};
  while (MailboxCount(user) < count) {
    if (deadline.hasExpired()) return false;
    // Keeps the event loop running, so a send in progress in the test's own thread can finish.
    QTest::qWait(100);
  }
  return true;
}

}  // namespace torvel::test
