// Proves the test mail servers: what a message dropped into a Maildir looks like
// through POP3, that SMTP submission delivers into the Maildir Dovecot serves, and
// that both servers refuse what a real server refuses.
#include <QProcess>

#include "common/TestMain.h"
#include "common/TestServers.h"

using torvel::test::TestServers;

namespace {

// Keeps what one curl run left behind. The exit code starts at -1, which curl itself does not
// return, so a run that never started or ended abnormally matches no expected code. With -v the
// protocol dialogue lands in err, and the tests look there for server replies behind curl's "< "
// mark.
struct CurlResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs curl to its end before returning. The 30 seconds of --max-time lie below the 60 seconds
// waited further down, so a stuck transfer normally ends through curl itself, with its own error
// code and text, before the kill is needed.
CurlResult Curl(const QStringList& args, const QByteArray& input = {}) {
  QProcess curl;
  curl.start(QStringLiteral("curl"),
             QStringList{QStringLiteral("-sS"), QStringLiteral("-v"),
                         QStringLiteral("--max-time"), QStringLiteral("30")} + args);
  CurlResult r;
  // Without a started process the exit code stays -1 and err carries the reason, which the callers
  // print when their check fails.
  if (!curl.waitForStarted(10000)) {
    r.err = "curl could not be started";
    return r;
  }
  // The input is queued and the channel then closed. The end of input tells curl that a message
  // uploaded from "-" is complete; left open, curl would wait for more until its time limit.
  curl.write(input);
  curl.closeWriteChannel();
  if (!curl.waitForFinished(60000)) curl.kill();
  // Collects the process after a kill; after a normal end it has nothing left to wait for. A
  // killed process reports CrashExit and so becomes -1 in the next step.
  curl.waitForFinished(5000);
  r.exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
  r.out = curl.readAllStandardOutput();
  r.err = curl.readAllStandardError();
  return r;
}

QString Login(int user) {
  return TestServers::User(user) + QLatin1Char(':') + TestServers::Password(user);
}

// "127.0.0.2:1234" or "pop3s://127.0.0.2:1234" as a curl URL.
QString Url(const QString& server, const char* scheme) {
  return server.contains(QStringLiteral("://")) ? server
                                                : QLatin1String(scheme) + QStringLiteral("://") + server;
}

// Gives the arguments for one POP3 session, with the URL last and ending in a slash, so it names
// no message. Callers put -X and a command in front to choose what is asked.
QStringList Pop3(const QString& server, int user) {
  QStringList args{QStringLiteral("--cacert"), TestServers::Get("CA_FILE"), QStringLiteral("--user"),
                   Login(user), Url(server, "pop3") + QLatin1Char('/')};
  if (!server.contains(QStringLiteral("://"))) args.prepend(QStringLiteral("--ssl-reqd"));
  return args;
}

// The message is read from standard input because of "--upload-file -", so the caller has to hand
// it to Curl as input.
QStringList Smtp(const QString& server, int from, const QString& to) {
  QStringList args{QStringLiteral("--cacert"), TestServers::Get("CA_FILE"),
                   QStringLiteral("--user"), Login(from),
                   QStringLiteral("--mail-from"), TestServers::Address(from),
                   QStringLiteral("--mail-rcpt"), to,
                   QStringLiteral("--upload-file"), QStringLiteral("-"),
                   Url(server, "smtp")};
  if (!server.contains(QStringLiteral("://"))) args.prepend(QStringLiteral("--ssl-reqd"));
  return args;
}

QByteArray Message(const QString& to, const QByteArray& subject) {
  return "From: " + TestServers::Address(1).toUtf8() + "\r\nTo: " + to.toUtf8() +
         "\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject + "@torvel.test>\r\n\r\n" +
         "Body of " + subject + ".\r\n";
}

}  // namespace

// QtTest calls init before each test and each data row, so every row starts with three empty
// mailboxes and can compare exact counts. When initTestCase fails, no test runs.
class TestServersFixture : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    // Loading comes first because the users, addresses and paths checked next are read from the
    // loaded environment.
    QVERIFY2(TestServers::Load(), "no env file: run through ctest, which starts the servers");
    QVERIFY(!TestServers::User(3).isEmpty());
    QVERIFY(QFile::exists(TestServers::Get("CA_FILE")));
    QVERIFY(QDir(TestServers::Maildir(1)).exists());
  }

  void init() {
    for (int user = 1; user <= 3; ++user) TestServers::ClearMailbox(user);
  }

  // Delivered straight into the Maildir, counted by POP3 STAT; ids survive a session.
  void pop3SeesDeliveredMail_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("STARTTLS") << TestServers::Pop3Server();
    QTest::newRow("implicit TLS") << TestServers::Pop3sServer();
  }
  void pop3SeesDeliveredMail() {
    QFETCH(QString, server);
    QVERIFY(TestServers::Deliver(1, Message(TestServers::Address(1), "first")));
    QVERIFY(TestServers::Deliver(1, Message(TestServers::Address(1), "second")));
    // Expects the mailbox list in order of delivery, so index 1 is the second message.
    QCOMPARE(TestServers::MailboxCount(1), 2);
    QCOMPARE(TestServers::MailboxMessages(1).at(1), Message(TestServers::Address(1), "second"));

    // -I: a one-line answer, no listing to wait for.
    CurlResult stat = Curl(QStringList{QStringLiteral("-I"), QStringLiteral("-X"), QStringLiteral("STAT")} +
                           Pop3(server, 1));
    QVERIFY2(stat.exitCode == 0, stat.err.constData());
    // The blank after the 2 is part of the check: without it, a count of 20 would match as well.
    QVERIFY2(stat.err.contains("< +OK 2 "), stat.err.constData());

    // Two separate curl runs mean two POP3 sessions. Equal listings show that the ids belong to
    // the messages and not to the session.
    CurlResult uidl1 = Curl(QStringList{QStringLiteral("-X"), QStringLiteral("UIDL")} + Pop3(server, 1));
    CurlResult uidl2 = Curl(QStringList{QStringLiteral("-X"), QStringLiteral("UIDL")} + Pop3(server, 1));
    QCOMPARE(uidl1.exitCode, 0);
    QCOMPARE(uidl1.out.trimmed().split('\n').size(), 2);
    QCOMPARE(uidl2.out, uidl1.out);

    // The other users' mailboxes are their own.
    CurlResult other = Curl(QStringList{QStringLiteral("-I"), QStringLiteral("-X"), QStringLiteral("STAT")} +
                            Pop3(server, 3));
    // init emptied user 3's mailbox and nothing was delivered to it, so the two messages of user 1
    // must not be counted here.
    QVERIFY2(other.err.contains("< +OK 0 "), other.err.constData());
  }

  // Submission with AUTH delivers into user 2's Maildir, and POP3 hands it out.
  void smtpDeliversToMaildir_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("submission STARTTLS") << TestServers::SmtpServer();
    QTest::newRow("smtps") << TestServers::SmtpsServer();
  }
  void smtpDeliversToMaildir() {
    QFETCH(QString, server);
    // The time in milliseconds goes into the subject, and through Message into the Message-ID, so
    // the mail of one run can be told from that of another.
    const QByteArray subject = "sent-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    CurlResult sent = Curl(Smtp(server, 1, TestServers::Address(2)), Message(TestServers::Address(2), subject));
    QVERIFY2(sent.exitCode == 0, sent.err.constData());
    // The server may accept a message before it lies in the Maildir, so curl's success is not
    // enough. This check also guards the at(0) below, which needs at least one message.
    QVERIFY(TestServers::WaitForMail(2, 1, 30));
    QCOMPARE(TestServers::MailboxCount(1), 0);
    QVERIFY(TestServers::MailboxMessages(2).at(0).contains("Subject: " + subject));

    // Put together by hand because Pop3 ends its URL without a message number; "/1" asks for the
    // first message. Fetching goes over pop3s in both rows, whichever way the mail was sent.
    CurlResult fetched = Curl(QStringList{QStringLiteral("--cacert"), TestServers::Get("CA_FILE"),
                               QStringLiteral("--user"), Login(2),
                               TestServers::Pop3sServer() + QStringLiteral("/1")});
    QVERIFY2(fetched.exitCode == 0, fetched.err.constData());
    QVERIFY(fetched.out.contains("Subject: " + subject));
  }

  // Before STARTTLS the POP3 port takes no password, whichever way it comes.
  // (curl itself would not even send one there: the dialogue goes over telnet://.)
  void pop3RefusesPasswordWithoutTls() {
    // AUTH PLAIN wants NUL, user, NUL, password in base64. The NULs are added as characters, since
    // a "\0" string literal would count as empty and drop them.
    const QByteArray plain =
        ('\0' + TestServers::User(1).toUtf8() + '\0' + TestServers::Password(1).toUtf8()).toBase64();
    const QByteArray dialogue = "USER " + TestServers::User(1).toUtf8() + "\r\nPASS " +
                                TestServers::Password(1).toUtf8() + "\r\nAUTH PLAIN " + plain +
                                "\r\nSTAT\r\nQUIT\r\n";
    CurlResult r = Curl({QStringLiteral("telnet://") + TestServers::Pop3Server()}, dialogue);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QList<QByteArray> replies = r.out.split('\n');
    QCOMPARE(replies.size(), 7);  // greeting, 5 answers, empty rest
    QVERIFY(replies.at(0).startsWith("+OK"));
    // Replies 1 to 4 answer USER, PASS, AUTH PLAIN and STAT. Reply 5 belongs to QUIT, which is
    // sent so that the server ends the connection and curl returns.
    for (int i = 1; i <= 4; ++i) QVERIFY2(replies.at(i).startsWith("-ERR"), replies.at(i).constData());
    QVERIFY(replies.at(1).contains("Plaintext authentication disallowed"));
    QVERIFY(!r.out.contains("Logged in"));
  }

  // What a real server refuses, these refuse too. Exit codes are curl's:
  // 60 certificate not trusted, 67 login denied, 55 command refused (MAIL/RCPT).
  void refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reply");
    const QString ca = TestServers::Get("CA_FILE");
    const QString pop3 = QStringLiteral("pop3://") + TestServers::Pop3Server() + QLatin1Char('/');
    const QString smtp = QStringLiteral("smtp://") + TestServers::SmtpServer();
    const QString to = TestServers::Address(2);
    QTest::newRow("POP3 wrong password")
        << QStringList{QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), ca,
                       QStringLiteral("--user"), TestServers::User(1) + QStringLiteral(":wrong"), pop3}
        << 67 << QByteArray("< -ERR [AUTH]");
    // The missing --cacert is the point of this row: curl then checks against its default
    // authorities, which do not include the test CA. The login is right, so the certificate is the
    // sole reason to fail.
    QTest::newRow("POP3 certificate from an unknown CA")
        << QStringList{QStringLiteral("--ssl-reqd"), QStringLiteral("--user"), Login(1), pop3} << 60
        << QByteArray();
    QTest::newRow("SMTP mail without TLS")
        << QStringList{QStringLiteral("--mail-from"), TestServers::Address(1), QStringLiteral("--mail-rcpt"), to,
                       QStringLiteral("--upload-file"), QStringLiteral("-"), smtp}
        << 55 << QByteArray("< 530 ");
    // TLS is up and its certificate accepted, but no --user is given, so the refusal can come only
    // from the missing login.
    QTest::newRow("SMTP relay without AUTH")
        << QStringList{QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), ca,
                       QStringLiteral("--mail-from"), TestServers::Address(1), QStringLiteral("--mail-rcpt"), to,
                       QStringLiteral("--upload-file"), QStringLiteral("-"), smtp}
        << 55 << QByteArray("< 554 ");
    // Here the login and TLS are in order, which leaves the recipient's domain as the reason for
    // the refusal.
    QTest::newRow("SMTP to another domain")
        << Smtp(TestServers::SmtpServer(), 1, QStringLiteral("someone@example.com")) << 55
        << QByteArray("< 554 ");
    QTest::newRow("SMTP to an unknown user")
        << Smtp(TestServers::SmtpServer(), 1, QStringLiteral("nobody@") + TestServers::Get("MAIL_DOMAIN"))
        << 55 << QByteArray("< 550 ");
  }
  void refusals() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reply);
    // The message is offered in the POP3 rows too, where curl does not upload it. It is addressed
    // to user 2, whose mailbox is checked at the end.
    CurlResult r = Curl(args, Message(TestServers::Address(2), "refused"));
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QVERIFY2(r.err.contains(reply), r.err.constData());
    // Nothing got through, not even later.
    QTest::qWait(300);
    QCOMPARE(TestServers::MailboxCount(2), 0);
  }
};

// The moc include below is needed because a class with Q_OBJECT is declared in a .cpp file.
TORVEL_TEST_MAIN(TestServersFixture)
#include "tst_servers.moc"
