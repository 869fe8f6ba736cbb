// POP3 and SMTP against the test servers (Dovecot and Postfix with a throwaway CA),
// and against a scripted fake server for faults a real one does not produce.
#include <QElapsedTimer>
#include <QHostInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "common/TestMain.h"
#include "common/TestServers.h"
#include "transport/Errors.h"
#include "transport/FakeServer.h"
#include "transport/MailMessage.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "transport/TransportTestUtil.h"
#include "transport/WireClient.h"

using torvel::Envelope;
using torvel::MailError;
using torvel::MailMessage;
using torvel::Pop3Client;
using torvel::SmtpClient;
using torvel::WireClient;
using namespace torvel::test;

namespace {

// An empty server means the STARTTLS address from TestServers. Only host, name and password are
// filled in, so a timeout or trace switch a test sets on the client stays as it is. The account is
// settled here, so call it before Connect.
void UsePop3(WireClient& t, int user, const QString& server = QString()) {
  t.ServerHost = server.isEmpty() ? TestServers::Pop3Server() : server;
  t.AccountName = TestServers::User(user);
  t.AccountPassword = TestServers::Password(user);
}

// Same rules as UsePop3, with the SMTP server as the default; user is the number TestServers gives
// its accounts.
void UseSmtp(WireClient& t, int user, const QString& server = QString()) {
  t.ServerHost = server.isEmpty() ? TestServers::SmtpServer() : server;
  t.AccountName = TestServers::User(user);
  t.AccountPassword = TestServers::Password(user);
}

// Message n as the retrieval takes it: the bytes with the server's id in front, parsed.
MailMessage Fetch(Pop3Client& t, int n) {
  // C++ leaves open which of the two calls runs first, so nothing may depend on the order of their
  // commands. value(n) gives an empty id when the server listed none for n.
  return MailMessage::FromBytes(torvel::WithServerId(t.RetrieveMessage(n), t.ServerMessageIds().value(n)));
}

QByteArray Sample(int n, char tag) {
  // The body is made to trip dot handling: a line with a lone dot would end a POP3 or SMTP
  // transfer if it were not stuffed, and "..two dots" would lose or gain a dot if it were done
  // wrongly. The filler makes each number a different size, with 1000 bytes for n = 1 and 3000 for
  // n = 3.
  return "From: sender@example.com\r\nTo: user@torvel.test\r\nSubject: sample " + QByteArray::number(n) +
         "\r\nMessage-ID: <s" + QByteArray::number(n) + "@example.com>\r\n\r\nLine one\r\n.\r\n..two dots\r\n" +
         QByteArray(n * 1000, tag) + "\r\nlast line\r\n";
}

// A POP3 server that speaks just enough for curl, with faults on request.
struct Pop3Script {
  bool offerStartTls = false;
  // In milliseconds, spent before the greeting; 0 skips the wait.
  int greetingDelayMs = 0;
  bool neverGreet = false;
  // The handler returns right after answering PASS or NOOP, so the client has a good log-on behind
  // it and a dead connection in front of it.
  bool closeAfterLogOn = false;
  // Sent byte for byte, without dot-stuffing and with ".\r\n" straight behind it. It must
  // therefore end in CRLF, and no line of it may begin with a dot.
  QByteArray message = "Subject: fake\r\n\r\nbody\r\n";
  bool cutMessage = false;
  // Guards seen, which the handler fills while the test runs on. Set both or neither, and declare
  // both before the FakeServer so that they outlive it.
  QMutex* mutex = nullptr;
  QList<QByteArray>* seen = nullptr;
};

// The script is copied into the handler, so changing it after the server is built has no effect.
// Only what mutex and seen point to is shared with the test. Returning from the handler ends the
// connection.
FakeServer::Handler Pop3(Pop3Script s) {
  return [s](FakeServer::Connection& c) {
    // Holding the connection open without a word is what makes a client run into its own timeout;
    // returning here would show it a closed connection instead.
    if (s.neverGreet) return c.WaitForClose();
    if (s.greetingDelayMs) QThread::msleep(s.greetingDelayMs);
    c.Send("+OK fake POP3\r\n");
    for (;;) {
      const QByteArray line = c.ReadLine();
      // An empty line is taken as the end of the conversation, which keeps the loop from spinning
      // once nothing more arrives.
      if (line.isEmpty()) return;
      if (s.seen) {
        QMutexLocker lock(s.mutex);
        s.seen->append(line);
      }
      // Only the first word decides, in any case, so "retr 1" and "RETR 7" both get the one
      // scripted message.
      const QByteArray verb = line.split(' ').value(0).toUpper();
      if (verb == "CAPA") {
        // The capability list decides how far a client gets: one that insists on TLS has to find
        // STLS here before it may log on.
        c.Send(s.offerStartTls ? "+OK\r\nUSER\r\nSTLS\r\n.\r\n" : "+OK\r\nUSER\r\nUIDL\r\n.\r\n");
      } else if (verb == "USER" || verb == "PASS") {
        c.Send("+OK\r\n");
        if (verb == "PASS" && s.closeAfterLogOn) return;
      } else if (verb == "NOOP") {
        c.Send("+OK\r\n");
        if (s.closeAfterLogOn) return;
      } else if (verb == "LIST") {
        // The size is that of the message without the closing dot line. The default message has 23
        // bytes, so the listing reads "1 23".
        c.Send("+OK\r\n1 " + QByteArray::number(s.message.size()) + "\r\n.\r\n");
      } else if (verb == "UIDL") {
        c.Send("+OK\r\n1 fake-uid-1\r\n.\r\n");
      } else if (verb == "RETR") {
        if (s.cutMessage) {
          // Half the bytes and no closing dot line, so the client can't take it for a complete
          // message. The 100018 bytes of connection_cut_mid_message stop after 50009.
          c.Send("+OK\r\n" + s.message.left(s.message.size() / 2));
          return;  // the connection drops in the middle of the message
        }
        c.Send("+OK\r\n" + s.message + ".\r\n");
      } else if (verb == "QUIT") {
        c.Send("+OK bye\r\n");
        return;
      } else {
        // Anything not scripted is refused rather than ignored, so a client that tries another
        // command gets an answer and doesn't wait for its timeout.
        c.Send("-ERR unknown\r\n");
      }
    }
  };
}

}  // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and _data.
// Tests against the real servers share the mailboxes of users 1 to 3, which init empties; tests
// against a FakeServer build their own script and share nothing.
class TestNetwork : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

 private Q_SLOTS:
  void initTestCase() {
    // A skip in initTestCase skips the whole class, so the tests that need only the scripted
    // server don't run either.
    if (!TestServers::Load()) QSKIP("the test mail servers are not running");
    TestServers::UseCa();
  }
  void init() {
    // Runs before each test and each data row. The exact mailbox counts below depend on it, and a
    // test that uses a fourth user has to widen the loop.
    for (int u = 1; u <= 3; ++u) TestServers::ClearMailbox(u);
  }

  void pop3_retrieve_and_delete_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("STARTTLS") << TestServers::Pop3Server();
    QTest::newRow("implicit TLS") << TestServers::Pop3sServer();
  }
  void pop3_retrieve_and_delete() {
    QFETCH(QString, server);
    // The message brings an X-UIDL line of its own, at the very top, where it could most easily be
    // mistaken for the one the client adds.
    const QByteArray own = "X-UIDL: my-own-id\r\n" + Sample(2, 'b');
    QVERIFY(TestServers::Deliver(1, Sample(1, 'a')));
    QVERIFY(TestServers::Deliver(1, own));
    QVERIFY(TestServers::Deliver(1, Sample(3, 'c')));

    Pop3Client t;
    UsePop3(t, 1, server);
    t.Connect();
    QVERIFY(t.IsConnected());
    QCOMPARE(t.MessageCount(), 3);
    bool supported = false;
    const QHash<int, QString> serverIds = t.ServerMessageIds(&supported);
    QVERIFY(supported);
    QCOMPARE(serverIds.size(), 3);
    QSet<QString> ids;
    for (int n = 1; n <= 3; ++n) {
      const MailMessage m = Fetch(t, n);
      // The filter finds the text anywhere in a line and in any case, so it would also catch a
      // line that was written differently or pushed aside by the added one.
      const QStringList uidl = m.HeaderText.split(QStringLiteral("\r\n")).filter(QStringLiteral("X-UIDL:"), Qt::CaseInsensitive);
      // The server's id comes first; a message's own line (maybe forged) stays after it.
      QCOMPARE(uidl.size(), n == 2 ? 2 : 1);
      QCOMPARE(uidl.first(), QStringLiteral("X-UIDL: ") + serverIds.value(n));
      if (n == 2) QCOMPARE(uidl.last(), QStringLiteral("X-UIDL: my-own-id"));
      ids << uidl.first();
      QCOMPARE(m.HeaderSubject, QStringLiteral("sample %1").arg(n));
      QVERIFY(m.BodyLines(-1).value(0).contains(QStringLiteral("\r\n.\r\n..two dots\r\n")));  // dot-stuffing undone
    }
    QVERIFY(!ids.contains(QStringLiteral("X-UIDL: my-own-id")));
    // As received behind the server's id; its own id kept.
    const QByteArray stored = torvel::WithServerId(t.RetrieveMessage(2), serverIds.value(2));
    QVERIFY(stored.startsWith("X-UIDL: "));
    // Comparing the end leaves room for header lines the delivery may add, but shows that the
    // message itself came through byte for byte, dots and own id included.
    QVERIFY(stored.endsWith("\r\n" + own));

    // DELE only marks messages; the server removes them when the session ends with QUIT. That is
    // why the count is still 3 here and falls to 1 after Disconnect.
    QVERIFY(t.DeleteMessages({1, 3}).isEmpty());
    QCOMPARE(TestServers::MailboxCount(1), 3);  // nothing goes before QUIT
    t.Disconnect();
    QVERIFY(!t.IsConnected());
    QCOMPARE(TestServers::MailboxCount(1), 1);

    // The same id comes back in the next session.
    t.Connect();
    QCOMPARE(t.MessageCount(), 1);
    // Message numbers hold for one session only. What was number 2 is now number 1, as 1 and 3 are
    // gone, while its id is unchanged. Only the id can be used to recognise a message later.
    QCOMPARE(t.ServerMessageIds().value(1), serverIds.value(2));
    QVERIFY(Fetch(t, 1).HeaderText.contains(QStringLiteral("X-UIDL: my-own-id")));
    t.Disconnect();
  }

  void pop3_without_disconnect_deletes_nothing() {
    QVERIFY(TestServers::Deliver(1, Sample(1, 'a')));
    {
      // The block ends the client's life while its session is still open. Its destructor must not
      // send QUIT, because that would carry out the deletion marked just before.
      Pop3Client t;
      UsePop3(t, 1);
      t.Connect();
      QVERIFY(t.DeleteMessages({1}).isEmpty());
    }  // the client goes away without Disconnect
    QCOMPARE(TestServers::MailboxCount(1), 1);
    // A second session makes sure that the server has really dropped the mark and not merely put
    // off the deletion.
    Pop3Client t;
    UsePop3(t, 1);
    t.Connect();
    QCOMPARE(t.MessageCount(), 1);
    t.Disconnect();
  }

  // A message sent to Postfix arrives through Dovecot with the same headers, text
  // and attachment; the BCC recipient gets it too, without a Bcc header.
  void smtp_send_and_read_back_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("encoding");
    for (const char* enc : {"base64", "quoted-printable", "x-uuencode", "mac-binhex40"})
      QTest::newRow(enc) << TestServers::SmtpServer() << enc;
    // One encoding is enough here: the row is about the way in, with TLS from the first byte, and
    // the encodings are covered by the rows above.
    QTest::newRow("smtps, base64") << TestServers::SmtpsServer() << "base64";
  }
  void smtp_send_and_read_back() {
    QFETCH(QString, server);
    QFETCH(QString, encoding);
    QByteArray attachment;
    // A repeatable pattern with NUL and 8-bit bytes, which a text-minded encoder would damage:
    // byte 0 is 0, byte 1 is 31 and byte 8 is 248 ^ 1 = 249. The length makes the encoded part
    // span many lines.
    for (int i = 0; i < 40000; ++i) attachment.append(char((i * 31) ^ (i >> 3)));
    const QString subject = QString::fromUtf8("Bericht über Grüße (%1)").arg(encoding);
    // Umlauts test the charset, the lone dot tests the SMTP stuffing. There is no CRLF at the end,
    // and the check on arrival expects exactly one to have been added.
    const QString text = QString::fromUtf8("Hallo,\r\nanbei der Bericht. Grüße aus Köln!\r\n.\r\nEnde");

    // The message, built by the transport's builder: a text part and the attachment.
    torvel::mime::Message m;
    // No space before the bracket on purpose: the address is expected back as "User One <...>", so
    // the test also covers how the name and address are put in order.
    m.from = QStringLiteral("User One<") + TestServers::Address(1) + QStringLiteral(">");
    m.replyTo = m.from;
    m.to = TestServers::Address(1);
    m.cc = QString::fromUtf8("Zweiter Empfänger <") + TestServers::Address(2) + QStringLiteral(">");
    m.bcc = TestServers::Address(3);
    m.subject = subject;
    m.date = torvel::mime::DateHeaderNow();
    m.messageId = torvel::mime::NewMessageId(m.from);
    m.extra = QStringList{QStringLiteral("X-Mailer: TORVEL Ver 1.4.0"), QStringLiteral("Priority: 3")};
    m.root.type = QStringLiteral("multipart");
    m.root.subtype = QStringLiteral("mixed");
    // The same text has to go into the Content-Type parameter and into Build below, or the reader
    // would look for separators that are not there. It must not occur inside a part.
    const QString boundary = QStringLiteral("161030302424_boundary");
    m.root.params = QStringLiteral("boundary=") + boundary;
    torvel::mime::Entity body;
    body.type = QStringLiteral("text");
    body.subtype = QStringLiteral("plain");
    body.description = QStringLiteral("Main message body");
    body.body = torvel::mime::Entity::Body::Lines;
    body.lines = QStringList{text};
    body.linesReady = true;
    torvel::mime::Entity attached;
    attached.type = QStringLiteral("application");
    attached.subtype = QStringLiteral("octet-stream");
    attached.params = QStringLiteral("name=report.bin");
    attached.disposition = QStringLiteral("attachment; filename=\"report.bin\"");
    attached.encoding = encoding;
    attached.body = torvel::mime::Entity::Body::Raw;
    // A Raw body takes bytes that are already encoded, so the encoding used here has to be the one
    // named in the header field. The file name goes along because the uuencode and BinHex formats
    // carry it inside the data.
    attached.bytes = torvel::mime::Encode(attachment, torvel::mime::EncodingFromName(encoding), false,
                                      QStringLiteral("report.bin"));
    m.parts = {body, attached};
    const QByteArray bytes = torvel::mime::Build(m, boundary, true).bytes;
    // The built message still has its Bcc line. Together with the checks on arrival this shows
    // that the line is lost on the way and wasn't simply never written.
    QVERIFY(bytes.contains("\r\nBcc: " + TestServers::Address(3).toUtf8() + "\r\n"));

    SmtpClient t;
    UseSmtp(t, 1, server);
    t.Connect();
    QList<qint64> progress;
    // Connected before SendMessage, since the signals come while that call is running.
    connect(&t, &WireClient::Progress, this, [&](qint64 done, qint64) { progress << done; });
    // The envelope names the recipients separately from the headers. This is how the BCC address
    // gets a copy although no header tells the readers about it.
    t.SendMessage(Envelope::Of(m.from, m.to, m.cc, m.bcc), bytes);
    QVERIFY(!progress.isEmpty());
    t.Disconnect();

    for (int user = 1; user <= 3; ++user) {
      // Postfix accepts a message first and delivers it afterwards, so each mailbox has to be
      // waited for. Users 1, 2 and 3 are the To, CC and BCC recipients in that order.
      QVERIFY2(TestServers::WaitForMail(user, 1), qPrintable(QStringLiteral("user%1").arg(user)));
      Pop3Client c;
      UsePop3(c, user);
      c.Connect();
      QCOMPARE(c.MessageCount(), 1);
      const MailMessage r = Fetch(c, 1);
      c.Disconnect();
      QCOMPARE(r.HeaderSubject, subject);
      QCOMPARE(r.HeaderFrom, QStringLiteral("User One <") + TestServers::Address(1) + QStringLiteral(">"));
      QCOMPARE(r.HeaderTo, TestServers::Address(1));
      QCOMPARE(r.HeaderCc, m.cc);
      QCOMPARE(r.HeaderBcc, QString());
      QVERIFY(!r.HeaderText.contains(QStringLiteral("\nBcc:"), Qt::CaseInsensitive));
      // One search text for both lines checks that the extra headers stay next to each other and
      // in the order they were given.
      QVERIFY(r.HeaderText.contains(QStringLiteral("\r\nX-Mailer: TORVEL Ver 1.4.0\r\nPriority: 3\r\n")));
      QCOMPARE(r.HeaderDate, m.date);
      QCOMPARE(r.PartCount(), 2);
      QCOMPARE(Show(r).text, text + QStringLiteral("\r\n"));
      QCOMPARE(r.PartFields(1).TransferEncoding, encoding);
      QCOMPARE(ParamName(r.PartFields(1).ContentParameters), QStringLiteral("report.bin"));
      const QString received = tmp_.filePath(QStringLiteral("received.bin"));
      // The same file is written again for each user, so it has to be compared before the loop
      // goes on.
      r.DecodeToFile(1, received);
      QCOMPARE(ReadFile(received), attachment);
    }
  }

  void refused_recipient_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<int>("number");
    // The number tells which field was at fault: 212 for To, 217 for CC. Having no recipient at
    // all is reported as a To error.
    QTest::newRow("unknown To") << "nobody@torvel.test" << "" << 212;
    QTest::newRow("unknown CC") << TestServers::Address(2) << "nobody@torvel.test" << 217;
    QTest::newRow("no recipient") << "" << "" << 212;
  }
  void refused_recipient() {
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(int, number);
    SmtpClient t;
    UseSmtp(t, 1);
    t.Connect();
    const QString from = TestServers::Address(1);
    QString text;
    // ErrorNumber runs the call and hands back the number of the error it threw, with the message
    // in text. Catching it there lets the test go on with the same client.
    QCOMPARE(ErrorNumber([&] { t.SendMessage(Envelope::Of(from, to, cc, QString()),
                                              TextMessage(from, to, cc, QStringLiteral("x"))); },
                         &text),
             number);
    QVERIFY(!text.isEmpty());
    // The connection stays usable for the next message.
    const QString to2 = TestServers::Address(2);
    t.SendMessage(Envelope::Of(from, to2, QString(), QString()), TextMessage(from, to2, QString(), QStringLiteral("x")));
    QVERIFY(TestServers::WaitForMail(2, 1));
  }

  void log_on_failures_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("textHas");
    const int pop = 0, smtp = 1;
    // Nothing listens on this port, so the connection is refused at once and the row doesn't have
    // to wait for a timeout.
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(FakeServer::ClosedPort());
    QTest::newRow("POP3 wrong password") << pop << TestServers::Pop3Server() << "wrong" << true << 224 << "Invalid POP account password.";
    QTest::newRow("POP3 refused port") << pop << refused << "" << true << 61 << "refused";
    // The top-level domain "invalid" is reserved and never resolves, so this fails in the same way
    // on every machine.
    QTest::newRow("POP3 host not found") << pop << "no-such-host.invalid" << "" << true << 25 << "does not exist";
    QTest::newRow("POP3 untrusted certificate") << pop << TestServers::Pop3Server() << "" << false << 38 << "certificate is not trusted";
    QTest::newRow("POP3S untrusted certificate") << pop << TestServers::Pop3sServer() << "" << false << 38 << "certificate is not trusted";
    // A space and a slash can't be part of a host name. The error has the same number as an
    // unknown host, and its text must repeat what was typed so the user can spot it.
    QTest::newRow("POP3 server text not valid") << pop << "mail host/x" << "" << true << 25 << "mail host/x";
    QTest::newRow("SMTP wrong password") << smtp << TestServers::SmtpServer() << "wrong" << true << 230 << "refused the account name or password";
    QTest::newRow("SMTP untrusted certificate") << smtp << TestServers::SmtpServer() << "" << false << 38 << "certificate is not trusted";
    QTest::newRow("SMTPS refused port") << smtp << QStringLiteral("smtps://") + refused << "" << true << 61 << "refused";
  }
  void log_on_failures() {
    QFETCH(int, protocol);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, trustCa);
    QFETCH(int, number);
    QFETCH(QString, textHas);
    // Kept so that the variable can be put back; without it the client has no reason to accept the
    // throwaway CA.
    const QByteArray ca = qgetenv("TORVEL_CA_FILE");
    if (!trustCa) qunsetenv("TORVEL_CA_FILE");
    Pop3Client pop3;
    SmtpClient smtp;
    // Both clients exist, but only the one chosen is connected. The cast gives both branches the
    // common base type, so that t refers to the client itself.
    WireClient& t = protocol == 1 ? static_cast<WireClient&>(smtp) : pop3;
    t.ServerHost = server;
    t.AccountName = TestServers::User(1);
    // An empty password in a row means the right one, so rows about the network or the certificate
    // can't fail for a wrong password.
    t.AccountPassword = password.isEmpty() ? TestServers::Password(1) : password;
    t.TimeoutSeconds = 10;
    QString text;
    const int got = ErrorNumber([&] { t.Connect(); }, &text);
    // Restored before the first check: a failing QCOMPARE leaves the function at once, and every
    // later test would then run without the CA.
    qputenv("TORVEL_CA_FILE", ca);
    QCOMPARE(got, number);
    QVERIFY2(text.contains(textHas), qPrintable(text));
    // A refused secure connection says what failed, not the socket table's text.
    if (number == 38) QVERIFY2(!text.contains(QStringLiteral("Invalid socket")), qPrintable(text));
    QVERIFY(!t.IsConnected());
  }

  // A certificate made out for other names than the one dialled is refused as such.
  void certificate_for_another_host_name() {
    const QString name = QHostInfo::localHostName();
    const QHostInfo info = QHostInfo::fromName(name);
    const QString smtp = TestServers::SmtpServer();
    const QString host = smtp.left(smtp.lastIndexOf(QLatin1Char(':')));
    // The test needs a second name for the very same server. If the machine's name is empty, is
    // localhost or resolves to other addresses, dialling it would show something else than a name
    // mismatch.
    if (name.isEmpty() || name == QLatin1String("localhost") || !info.addresses().contains(QHostAddress(host)))
      QSKIP("the machine's name does not lead to the test mail server");
    SmtpClient t;
    t.ServerHost = name + smtp.mid(smtp.lastIndexOf(QLatin1Char(':')));
    t.AccountName = TestServers::User(1);
    t.AccountPassword = TestServers::Password(1);
    t.TimeoutSeconds = 10;
    QString text;
    // Server, CA and account are the ones that work elsewhere; only the dialled name differs, so
    // the error can come from nothing but the name check.
    QCOMPARE(ErrorNumber([&] { t.Connect(); }, &text), 38);
    QVERIFY2(text.contains(QStringLiteral("another host name")) && !text.contains(QStringLiteral("Invalid socket")),
             qPrintable(text));
  }

  // What the TLS library reports, as the user reads it.
  void tls_refusal_texts_data() {
    QTest::addColumn<QString>("tlsText");
    QTest::addColumn<QString>("textHas");
    QTest::newRow("untrusted") << "SSL certificate problem: unable to get local issuer certificate" << "not trusted";
    QTest::newRow("self-signed") << "SSL certificate problem: self-signed certificate" << "not trusted";
    QTest::newRow("expired") << "SSL certificate problem: certificate has expired" << "has expired";
    QTest::newRow("not yet valid") << "SSL certificate problem: certificate is not yet valid" << "not valid yet";
    QTest::newRow("host name") << "SSL: no alternative certificate subject name matches target host name 'vm'"
                               << "another host name";
    // OpenSSL reports this when the answer isn't TLS at all, as from a port that speaks plain
    // text. The user is told that, and not a version number.
    QTest::newRow("no TLS spoken") << "error:0A00010B:SSL routines::wrong version number"
                                   << "No secure (TLS) connection";
  }
  void tls_refusal_texts() {
    QFETCH(QString, tlsText);
    QFETCH(QString, textHas);
    const MailError e = torvel::transport::TlsRefusal(tlsText, QStringLiteral("(host:995)"));
    QCOMPARE(e.Number(), 38);
    // Each text has three parts to keep: the plain explanation, the library's own words for
    // whoever looks into it, and the server at the end.
    QVERIFY2(e.Text().contains(textHas) && e.Text().contains(tlsText) && e.Text().endsWith(QStringLiteral("(host:995)")),
             qPrintable(e.Text()));
  }

  void trace_holds_commands_but_no_secrets() {
    QVERIFY(TestServers::Deliver(1, Sample(1, 'a')));
    // Declared before the clients, so it is still there when they are destroyed and can't be
    // written to after its end.
    QStringList trace;
    Pop3Client t;
    SmtpClient s;
    for (WireClient* c : {static_cast<WireClient*>(&t), static_cast<WireClient*>(&s)}) {
      c->TraceEnabled = true;
      // With this as the context object, Qt runs the lambda in the test's own thread, so the list
      // needs no lock. A failing QCOMPARE inside only leaves the lambda, though the test still
      // counts as failed.
      connect(c, &WireClient::TraceLine, this, [&](const QString& line) {
        QCOMPARE(QThread::currentThread(), qApp->thread());
        trace << line;
      });
    }
    UsePop3(t, 1);
    t.Connect();
    // The result doesn't matter: the call is there to put a listing into the trace, as Fetch is
    // for RETR and UIDL.
    t.MessageCount();
    Fetch(t, 1);
    t.DeleteMessages({1});
    t.Disconnect();
    UseSmtp(s, 1);
    s.Connect();
    const QString from = TestServers::Address(1), to = TestServers::Address(2);
    s.SendMessage(Envelope::Of(from, to, QString(), QString()), TextMessage(from, to, QString(), QStringLiteral("traced")));
    s.Disconnect();

    const QString all = trace.join(QLatin1Char('\n'));
    for (const char* expected : {"C: CAPA", "C: STLS", "C: AUTH ", "S: +OK", "C: LIST", "C: UIDL", "C: RETR 1",
                                 "C: DELE 1", "C: QUIT", "C: EHLO", "C: STARTTLS", "C: MAIL FROM:<",
                                 "C: RCPT TO:<", "C: DATA", "S: 250"})
      QVERIFY2(all.contains(QLatin1String(expected)), expected);
    const QByteArray user = TestServers::User(1).toUtf8(), password = TestServers::Password(1).toUtf8();
    for (const QByteArray& secret : {password, password.toBase64(), ("\0" + user + "\0" + password).toBase64(),
                                     (user + "\0" + user + "\0" + password).toBase64()})
      QVERIFY2(!all.contains(QString::fromLatin1(secret)), "a secret in the trace");
    QVERIFY(!all.contains(QStringLiteral("traced")));  // message text is not traced
  }

  // ---- faults from the scripted server

  void user_pass_log_on_is_masked() {
    QMutex mutex;
    QList<QByteArray> seen;
    Pop3Script script;
    script.mutex = &mutex;
    script.seen = &seen;
    FakeServer server(Pop3(script));
    Pop3Client t;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.AccountPassword = QStringLiteral("s3cret-pass");
    t.TraceEnabled = true;
    QStringList trace;
    connect(&t, &WireClient::TraceLine, this, [&](const QString& line) { trace << line; });
    t.Connect();
    t.Disconnect();
    QVERIFY(trace.contains(QStringLiteral("C: USER bob")));
    // The mask is always four stars here although the password has eleven characters, so not even
    // its length shows.
    QVERIFY(trace.contains(QStringLiteral("C: PASS ****")));
    QVERIFY(!trace.join(QString()).contains(QStringLiteral("s3cret")));
    // The handler may still be writing to seen at this point; the lock is held until the test
    // returns.
    QMutexLocker lock(&mutex);
    QVERIFY(seen.contains("PASS s3cret-pass"));  // plain:// was asked for
  }

  void password_never_sent_without_tls() {
    QMutex mutex;
    QList<QByteArray> seen;
    Pop3Script script;  // offers no STLS
    script.mutex = &mutex;
    script.seen = &seen;
    FakeServer server(Pop3(script));
    Pop3Client t;
    // Without a prefix the client demands STARTTLS. The script's CAPA answer doesn't list it, so
    // Connect has to give up before any log-on command.
    t.ServerHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.AccountPassword = QStringLiteral("s3cret-pass");
    QString text;
    QCOMPARE(ErrorNumber([&] { t.Connect(); }, &text), 38);
    QVERIFY2(text.contains(QStringLiteral("STARTTLS")), qPrintable(text));
    QMutexLocker lock(&mutex);
    // The account name is held back as well: not even USER may reach the server.
    for (const QByteArray& line : seen) QVERIFY2(!line.contains("s3cret") && !line.startsWith("USER"), line.constData());
  }

  void silent_server_times_out() {
    Pop3Script script;
    script.neverGreet = true;
    FakeServer server(Pop3(script));
    Pop3Client t;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    // Short, because the test lasts as long as the timeout. No password is set, since the log-on
    // is never reached.
    t.TimeoutSeconds = 2;
    QCOMPARE(ErrorNumber([&] { t.Connect(); }), 60);
  }

  // A fetched message is stored with the server's id in front; one without a header
  // block gets the empty line that ends the headers too, so its first lines stay body.
  void server_id_put_before_the_message_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("body");
    QTest::newRow("headers") << QByteArray("Subject: fake\r\n\r\nbody\r\n") << "body";
    QTest::newRow("no header block") << QByteArray("Hello there\r\nHow are you\r\n") << "Hello there\r\nHow are you";
    // The hardest case: an indented line straight behind the X-UIDL line would be read as its
    // continuation and vanish from the body. Only the empty line in between prevents that.
    QTest::newRow("no header block, indented first line")
        << QByteArray("  indented\r\nHow are you\r\n") << "  indented\r\nHow are you";
    // The message already starts with the line that ends the headers, so no second one may be
    // added; it would show up as an empty first body line.
    QTest::newRow("empty header block") << QByteArray("\r\nJust the body\r\n") << "Just the body";
  }
  void server_id_put_before_the_message() {
    QFETCH(QByteArray, message);
    QFETCH(QString, body);
    Pop3Script script;
    script.message = message;
    FakeServer server(Pop3(script));
    Pop3Client t;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.TimeoutSeconds = 5;
    t.Connect();
    const MailMessage m = Fetch(t, 1);
    QCOMPARE(m.BodyLines(-1).join(QStringLiteral("\r\n")), body);
    QVERIFY2(m.HeaderText.contains(QStringLiteral("X-UIDL: fake-uid-1")), qPrintable(m.HeaderText));
    t.Disconnect();
  }

  void connection_cut_mid_message() {
    Pop3Script script;
    script.message = "Subject: big\r\n\r\n" + QByteArray(100000, 'x') + "\r\n";
    script.cutMessage = true;
    FakeServer server(Pop3(script));
    Pop3Client t;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.TimeoutSeconds = 5;
    t.Connect();
    QCOMPARE(t.MessageCount(), 1);
    QString text;
    QCOMPARE(ErrorNumber([&] { t.RetrieveMessage(1); }, &text), 227);
    QVERIFY2(text.contains(QStringLiteral("The connection has been shutdown.")), qPrintable(text));
    // Half a message must not be handed over as a whole one, and the client has to count itself as
    // disconnected without being told.
    QVERIFY(!t.IsConnected());
    // Without a confirmed QUIT the deletions aren't carried out, so Disconnect reports an error
    // instead of ending quietly.
    QCOMPARE(ErrorNumber([&] { t.Disconnect(); }), 225);  // what was deleted stays
  }

  void connection_lost_between_commands_is_not_reopened() {
    Pop3Script script;
    script.closeAfterLogOn = true;
    FakeServer server(Pop3(script));
    Pop3Client t;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.TimeoutSeconds = 5;
    t.Connect();
    QString text;
    QCOMPARE(ErrorNumber([&] { t.MessageCount(); }, &text), 221);
    // Both texts are right: whether the client meets an orderly close or a reset depends on the
    // moment its command goes out.
    QVERIFY2(text.contains(QStringLiteral("The connection has been shutdown.")) ||
                 text.contains(QStringLiteral("The current socket connection has been reset.")),
             qPrintable(text));
    // A silent reconnect would be harmful: a new session may number the messages differently and
    // has lost the deletion marks. The count of 1 shows that no second connection was made.
    QCOMPARE(server.Connections(), 1);
  }

  // While a call waits for the network, the caller's events keep running, and
  // progress arrives on the caller's thread.
  void events_run_while_waiting() {
    Pop3Script script;
    // Much longer than the 50 ms of the timer below, so the timer falls due while Connect is still
    // waiting for the greeting.
    script.greetingDelayMs = 600;
    script.message = "Subject: big\r\n\r\n" + QByteArray(300000, 'y') + "\r\n";
    FakeServer server(Pop3(script));
    Pop3Client t;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    bool timerRan = false;
    QTimer::singleShot(50, this, [&] { timerRan = true; });
    t.Connect();
    // Nothing between starting the timer and this line runs an event loop except Connect. If
    // Connect blocked, the timer would still be pending.
    QVERIFY(timerRan);
    qint64 last = 0, total = 0;
    connect(&t, &WireClient::Progress, this, [&](qint64 done, qint64 all) {
      QCOMPARE(QThread::currentThread(), qApp->thread());
      last = done;
      total = all;
    });
    QCOMPARE(t.MessageCount(), 1);
    const MailMessage m = Fetch(t, 1);
    QCOMPARE(total, qint64(script.message.size()));
    // The message has 300018 bytes: 16 of header, 300000 of filler and the CRLF. A last value
    // above 300000 shows that progress was reported nearly to the end, not just at the start.
    QVERIFY(last > 300000);
    QVERIFY(m.HeaderText.startsWith(QStringLiteral("X-UIDL: fake-uid-1\r\n")));
    t.Disconnect();
  }
};

TORVEL_TEST_MAIN(TestNetwork)
#include "tst_network.moc"
