// Log-on with an OAuth2 access token: POP3 and SMTP against the test servers, which
// check the token themselves (Dovecot's oauth2 passdb, Postfix through Dovecot),
// and against scripted servers that offer no token log-on.
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QDesktopServices>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/TestAuthServer.h"
#include "common/TestMain.h"
#include "common/TestServers.h"
#include "transport/FakeServer.h"
#include "transport/TransportTestUtil.h"
#include "transport/MimeMessage.h"
#include "transport/WireClient.h"

using torvel::Envelope;
using torvel::kNoOAuthLogOn;
using torvel::kTokenRefused;
using torvel::MailError;
using torvel::Pop3Client;
using torvel::SmtpClient;
using torvel::WireClient;
using namespace torvel::test;

namespace {

// The forms a token could take on the wire or in a text: itself, its base64, and the
// base64 of both SASL payloads around it (OAUTHBEARER's names the server dialled).
QStringList TokenForms(const QString& token, const QString& user, const QString& server) {
  const QByteArray t = token.toUtf8(), u = user.toUtf8();
  const QStringList hostPort = server.section(QStringLiteral("://"), -1).split(QLatin1Char(':'));
  // In the payloads "\x01" stands as a literal of its own, because a hex escape takes every hex
  // digit that follows: written together with "auth", the "a" would become part of the number.
  return {token, QString::fromLatin1(t.toBase64()),
          QString::fromLatin1(("user=" + u + "\x01" "auth=Bearer " + t + "\x01\x01").toBase64()),
          QString::fromLatin1(("n,a=" + u + ",\x01" "host=" + hostPort.value(0).toUtf8() + "\x01" "port=" +
                               hostPort.value(1).toUtf8() + "\x01" "auth=Bearer " + t + "\x01\x01")
                                  .toBase64()),
          // the signature alone: what is left if a mask cut the token short
          token.section(QLatin1Char('.'), 2)};
}

// The token must have three parts divided by dots. With fewer, the last form would be empty, and
// as every text contains the empty string the check would always fail. A failure here ends this
// helper only; the calling test runs on but counts as failed.
void VerifyNoToken(const QString& text, const QString& token, const QString& user, const QString& server) {
  for (const QString& form : TokenForms(token, user, server))
    QVERIFY2(!text.contains(form), qPrintable(QStringLiteral("a token in: ") + text.left(300)));
}

// Everything a client traces.
struct Trace {
  QStringList lines;
  // Call it before Connect, or the log-on is missing from the lines. The connection keeps this
  // object's address, so the Trace must stay where it is for as long as the client can emit.
  void Follow(WireClient& client) {
    client.TraceEnabled = true;
    QObject::connect(&client, &WireClient::TraceLine, [this](const QString& line) { lines << line; });
  }
  QString All() const { return lines.join(QLatin1Char('\n')); }
};

// A scripted server that offers log-on mechanisms, never a token one; it notes every
// line it is sent.
struct Offer {
  bool smtp = false;
  // Names separated by spaces, sent on as they are: "PLAIN LOGIN" becomes "250-AUTH PLAIN LOGIN"
  // for SMTP and "SASL PLAIN LOGIN" for POP3.
  QByteArray mechanisms;  // empty: no log-on offered at all
};

FakeServer::Handler ScriptedServer(Offer offer, QMutex* mutex, QList<QByteArray>* seen) {
  // Copies the offer and the two pointers, so the mutex and the list have to outlive the server;
  // the tests declare them first.
  return [=](FakeServer::Connection& c) {
    c.Send(offer.smtp ? "220 fake ESMTP\r\n" : "+OK fake POP3\r\n");
    for (;;) {
      const QByteArray line = c.ReadLine();
      if (line.isEmpty()) return;
      {
        // The block releases the lock before the answer is sent, so a test reading the list never
        // waits for the network.
        QMutexLocker lock(mutex);
        seen->append(line);
      }
      const QByteArray verb = line.split(' ').value(0).toUpper();
      if (offer.smtp) {
        // In an SMTP answer "250-" announces more lines and "250 " is the last one. The AUTH line
        // therefore goes in the middle, and leaving it out still gives a complete answer. STARTTLS
        // isn't offered.
        if (verb == "EHLO")
          c.Send("250-fake\r\n" + (offer.mechanisms.isEmpty() ? QByteArray() : "250-AUTH " + offer.mechanisms + "\r\n") +
                 "250 8BITMIME\r\n");
        else if (verb == "QUIT")
          return c.Send("221 bye\r\n");
        else
          c.Send(verb == "AUTH" ? "535 no\r\n" : "250 ok\r\n");
      } else {
        // The list always names USER, even with no SASL line. A client with a token must not take
        // that as an invitation to fall back to its password.
        if (verb == "CAPA")
          c.Send("+OK\r\nUSER\r\nUIDL\r\n" +
                 (offer.mechanisms.isEmpty() ? QByteArray() : "SASL " + offer.mechanisms + "\r\n") + ".\r\n");
        else if (verb == "QUIT")
          return c.Send("+OK bye\r\n");
        else
          c.Send(verb == "AUTH" || verb == "USER" || verb == "PASS" ? "-ERR no\r\n" : "+OK\r\n");
      }
    }
  };
}

QByteArray Base64Url(const QByteArray& bytes) {
  // The form PKCE asks for: "-" and "_" in place of "+" and "/", and no "=" at the end, so the
  // text can go into a URL unchanged.
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

// Most tests run the same steps for POP3 and SMTP, with a bool column choosing the client. Nothing
// empties the mailboxes between tests, so a test that counts messages has to clear them itself.
class TestOAuthWire : public QObject {
  Q_OBJECT

  // The four ways to the test servers: protocol, server text, the mechanism used.
  static void AddServers() {
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("mechanism");
    QTest::newRow("POP3 STARTTLS") << false << TestServers::Pop3Server() << "OAUTHBEARER";
    QTest::newRow("POP3 implicit TLS") << false << TestServers::Pop3sServer() << "OAUTHBEARER";
    QTest::newRow("SMTP STARTTLS") << true << TestServers::SmtpServer() << "OAUTHBEARER";
    // The mechanism column is what the trace must show. As this row expects XOAUTH2 and the others
    // OAUTHBEARER, both ways of sending a token are tried.
    QTest::newRow("SMTP implicit TLS") << true << TestServers::SmtpsServer() << "XOAUTH2";
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("the test mail servers are not running");
    TestServers::UseCa();
    // Running servers without a key count as a failure, not as a reason to skip: the token tests
    // would otherwise go unnoticed.
    QVERIFY(!TestServers::OAuthKey().isEmpty());
  }

  void good_token_logs_on_data() { AddServers(); }
  void good_token_logs_on() {
    QFETCH(bool, smtp);
    QFETCH(QString, server);
    QFETCH(QString, mechanism);
    // Leftovers from other tests would upset the message count on the POP3 side and the wait for
    // one message on the SMTP side.
    TestServers::ClearMailbox(1);
    TestServers::ClearMailbox(2);
    const QString token = TestAuthServer::IssueAccessToken(TestServers::Address(1), 300);
    Trace trace;
    if (smtp) {
      SmtpClient t;
      trace.Follow(t);
      t.ServerHost = server;
      t.AccountName = TestServers::User(1);
      t.AccountPassword = QStringLiteral("not-the-password");  // a token in hand: never sent
      t.AccessToken = token;
      t.Connect();
      const QString from = TestServers::Address(1), to = TestServers::Address(2);
      t.SendMessage(Envelope::Of(from, to, QString(), QString()), TextMessage(from, to, QString(), QStringLiteral("by token"), QStringLiteral("token mail")));
      t.Disconnect();
      QVERIFY(TestServers::WaitForMail(2, 1));
      QVERIFY(TestServers::MailboxMessages(2).value(0).contains("by token"));
    } else {
      QVERIFY(TestServers::Deliver(1, "Subject: waiting\r\n\r\nfor user1\r\n"));
      Pop3Client t;
      trace.Follow(t);
      t.ServerHost = server;
      // The full address names the same user as the login name does.
      t.AccountName = TestServers::Address(1);
      t.AccountPassword = QStringLiteral("not-the-password");
      t.AccessToken = token;
      t.Connect();
      QCOMPARE(t.MessageCount(), 1);
      QVERIFY(t.RetrieveMessage(1).contains("for user1"));
      t.Disconnect();
    }
    const QString all = trace.All();
    // The list is searched for a whole line, so this also shows that the mechanism stands alone,
    // with no payload behind it.
    QVERIFY2(trace.lines.contains(QStringLiteral("C: AUTH ") + mechanism), qPrintable(all));
    // Both spellings of the user are tried because the SASL payload contains the account name, and
    // SMTP logs on with the short one while POP3 uses the full address.
    VerifyNoToken(all, token, TestServers::User(1), server);
    VerifyNoToken(all, token, TestServers::Address(1), server);
    QVERIFY(!all.contains(QStringLiteral("not-the-password")));
  }

  // Tokens the servers refuse, each as kTokenRefused, which is not the refused
  // password's number; nothing of the token in the trace or the error text.
  void refused_tokens_data() {
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("token");
    const QString user = TestServers::Address(1);
    // Each token has one thing wrong with it and is otherwise like the good one: a lifetime of -60
    // that is already over, the audience, the signing key, or the user. The last is valid in
    // itself but belongs to user 2, while the log-on is for user 1.
    const QList<std::pair<QString, QString>> tokens = {
        {QStringLiteral("expired"), TestAuthServer::IssueAccessToken(user, -60)},
        {QStringLiteral("wrong audience"), TestAuthServer::IssueAccessToken(user, 300, true)},
        {QStringLiteral("wrong key"), TestAuthServer::IssueAccessToken(user, 300, false, QByteArray(32, 'k'))},
        {QStringLiteral("another user's"), TestAuthServer::IssueAccessToken(TestServers::Address(2), 300)},
    };
    const QList<std::tuple<QString, bool, QString>> servers = {
        {QStringLiteral("POP3"), false, TestServers::Pop3Server()},
        {QStringLiteral("POP3S"), false, TestServers::Pop3sServer()},
        {QStringLiteral("SMTP"), true, TestServers::SmtpServer()},
        {QStringLiteral("SMTPS"), true, TestServers::SmtpsServer()}};
    // Every token goes to every server: 4 servers times 4 tokens give 16 rows, named like "POP3
    // expired".
    for (const auto& [name, smtp, server] : servers)
      for (const auto& [what, token] : tokens)
        QTest::newRow(qPrintable(name + QLatin1Char(' ') + what)) << smtp << server << token;
  }
  void refused_tokens() {
    QFETCH(bool, smtp);
    QFETCH(QString, server);
    QFETCH(QString, token);
    Pop3Client pop3;
    SmtpClient smtpClient;
    WireClient& t = smtp ? static_cast<WireClient&>(smtpClient) : pop3;
    Trace trace;
    trace.Follow(t);
    t.ServerHost = server;
    t.AccountName = TestServers::User(1);
    t.AccountPassword = TestServers::Password(1);  // would log on: must not be tried
    t.AccessToken = token;
    QString text;
    // A number of its own lets the caller tell a stale token, which can be renewed, from a wrong
    // password, which has to be asked for.
    QCOMPARE(ErrorNumber([&] { t.Connect(); }, &text), kTokenRefused);
    QVERIFY(!t.IsConnected());
    QVERIFY2(text.contains(QStringLiteral("refused the sign-in token")), qPrintable(text));
    VerifyNoToken(text, token, TestServers::User(1), server);
    const QString all = trace.All();
    VerifyNoToken(all, token, TestServers::User(1), server);
    // The account's real password is set, so falling back to it would succeed and hide the
    // refusal. None of the password log-ons may even be started.
    QVERIFY2(!all.contains(QStringLiteral("C: AUTH PLAIN")) && !all.contains(QStringLiteral("C: AUTH LOGIN")) &&
                 !all.contains(QStringLiteral("C: USER")),
             qPrintable(all));
  }

  // A server without XOAUTH2 and OAUTHBEARER: the log-on stops there and says so,
  // and neither the password nor the token goes out.
  void server_without_token_log_on_data() {
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<QByteArray>("mechanisms");
    QTest::newRow("POP3 with PLAIN LOGIN") << false << QByteArray("PLAIN LOGIN");
    // No SASL line at all, which a client has to treat like a list without a token mechanism.
    QTest::newRow("POP3 without SASL") << false << QByteArray();
    QTest::newRow("SMTP with PLAIN LOGIN CRAM-MD5") << true << QByteArray("PLAIN LOGIN CRAM-MD5");
    QTest::newRow("SMTP without AUTH") << true << QByteArray();
  }
  void server_without_token_log_on() {
    QFETCH(bool, smtp);
    QFETCH(QByteArray, mechanisms);
    QMutex mutex;
    QList<QByteArray> seen;
    FakeServer server(ScriptedServer(Offer{smtp, mechanisms}, &mutex, &seen));
    Pop3Client pop3;
    SmtpClient smtpClient;
    WireClient& t = smtp ? static_cast<WireClient&>(smtpClient) : pop3;
    t.ServerHost = QStringLiteral("plain://127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.AccountPassword = QStringLiteral("s3cret-pass");
    t.AccessToken = QStringLiteral("tok3n-for-bob");
    t.TimeoutSeconds = 10;
    QString text;
    QCOMPARE(ErrorNumber([&] { t.Connect(); }, &text), kNoOAuthLogOn);
    QVERIFY2(text.contains(QStringLiteral("OAuth2")), qPrintable(text));
    QVERIFY(!t.IsConnected());
    QMutexLocker lock(&mutex);
    // MAIL is on the list too: an SMTP client must not go on to send without having logged on.
    for (const QByteArray& line : seen)
      QVERIFY2(!line.startsWith("AUTH") && !line.startsWith("USER") && !line.startsWith("PASS") &&
                   !line.startsWith("MAIL"),
               line.constData());
  }

  // A server that does not offer STARTTLS gets no token, as it gets no password.
  void token_never_sent_without_tls_data() {
    QTest::addColumn<bool>("smtp");
    QTest::newRow("POP3") << false;
    QTest::newRow("SMTP") << true;
  }
  void token_never_sent_without_tls() {
    QFETCH(bool, smtp);
    QMutex mutex;
    QList<QByteArray> seen;
    // Here the server does offer both token mechanisms, so the lack of STARTTLS is the only thing
    // that can stop the client.
    FakeServer server(ScriptedServer(Offer{smtp, "XOAUTH2 OAUTHBEARER"}, &mutex, &seen));
    Pop3Client pop3;
    SmtpClient smtpClient;
    WireClient& t = smtp ? static_cast<WireClient&>(smtpClient) : pop3;
    t.ServerHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    t.AccountName = QStringLiteral("bob");
    t.AccessToken = QStringLiteral("tok3n-for-bob");
    t.TimeoutSeconds = 10;
    QString text;
    QCOMPARE(ErrorNumber([&] { t.Connect(); }, &text), 38);
    QVERIFY2(text.contains(QStringLiteral("no sign-in token was sent")), qPrintable(text));
    QMutexLocker lock(&mutex);
    for (const QByteArray& line : seen) QVERIFY2(!line.startsWith("AUTH") && !line.contains("tok3n"), line.constData());
  }

  // The scripted authorization server's tokens log on for real: the code flow as the
  // desktop's browser runs it, a refresh, and a revoked grant.
  void authorization_server_tokens_log_on() {
    TestAuthServer auth;
    QVERIFY(auth.Start());
    TestAuthServer::BrowserGuard browser(auth);

    // Where the browser lands at the end: a loopback listener, as a desktop client has.
    QTcpServer listener;
    // Port 0 lets the system pick a free one, so the redirect address can only be put together
    // after listen.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QUrl landed;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
      QTcpSocket* s = listener.nextPendingConnection();
      // The pointer s is captured by value, since the variable is gone by the time data arrives.
      // As s is also the context object, the connection ends with the socket.
      connect(s, &QTcpSocket::readyRead, s, [&, s] {
        const QByteArray request = s->readAll();
        // The second word of "GET /?code=...&state=st-1 HTTP/1.1" is the path with the query. The
        // host is put in front only to make it a complete URL that can be taken apart.
        landed = QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(request.split(' ').value(1)));
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone");
        s->disconnectFromHost();
      });
    });
    // 48 bytes give 64 characters, within the 43 to 128 that PKCE allows for a verifier. A fixed
    // value will do here, as nothing has to be unguessable.
    const QByteArray verifier = Base64Url(QByteArray(48, 'v'));
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort());
    QUrl url = auth.AuthorizeUrl();
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("client_id"), auth.ClientId);
    q.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    q.addQueryItem(QStringLiteral("scope"), QStringLiteral("mail offline"));
    q.addQueryItem(QStringLiteral("state"), QStringLiteral("st-1"));
    // Only the SHA-256 of the verifier goes out now, 43 characters long. The verifier itself
    // follows with the code, which proves that both requests come from the same client.
    q.addQueryItem(QStringLiteral("code_challenge"),
                   QString::fromLatin1(Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256))));
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(q);
    QVERIFY(QDesktopServices::openUrl(url));
    // The listener works through this thread's event loop, so the wait has to keep that loop
    // running; a plain QVERIFY would look too early.
    QTRY_VERIFY(landed.isValid());
    const QUrlQuery back(landed);
    QCOMPARE(back.queryItemValue(QStringLiteral("state")), QStringLiteral("st-1"));
    QCOMPARE(auth.ScopesAsked(), QStringList{QStringLiteral("mail offline")});

    QNetworkAccessManager net;
    // A proxy set up on the machine could otherwise catch requests meant for the local server.
    net.setProxy(QNetworkProxy::NoProxy);
    auto post = [&](const QList<std::pair<QString, QString>>& fields, int* status) {
      QUrlQuery form;
      for (const auto& [k, v] : fields) form.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
      QNetworkRequest request(auth.TokenUrl());
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
      QNetworkReply* reply = net.post(request, form.query(QUrl::FullyEncoded).toLatin1());
      QEventLoop loop;
      connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
      // If the reply is already finished, its signal has gone by and the loop would never be told
      // to quit. Without an HTTP answer the status becomes 0, which no check below accepts.
      if (!reply->isFinished()) loop.exec();
      *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
      reply->deleteLater();
      return answer;
    };
    const QString code = back.queryItemValue(QStringLiteral("code"));
    int status = 0;
    QJsonObject tokens = post({{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirect},
                               {"client_id", auth.ClientId}, {"code_verifier", QString::fromLatin1(verifier)}},
                              &status);
    QCOMPARE(status, 200);
    QCOMPARE(tokens.value(QStringLiteral("token_type")).toString(), QStringLiteral("Bearer"));
    // Kept apart because tokens is overwritten by the later answers, while this token is needed
    // twice more.
    const QString refresh = tokens.value(QStringLiteral("refresh_token")).toString();
    // A fresh client for each token and no password set, so the token alone can get it in. The
    // result is 0 when both Connect and Disconnect go through.
    auto logOn = [](const QString& token) {
      Pop3Client t;
      t.ServerHost = TestServers::Pop3Server();
      t.AccountName = TestServers::User(1);
      t.AccessToken = token;
      return ErrorNumber([&] {
        t.Connect();
        t.Disconnect();
      });
    };
    QCOMPARE(logOn(tokens.value(QStringLiteral("access_token")).toString()), 0);

    // A code is good once.
    post({{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirect},
          {"client_id", auth.ClientId}, {"code_verifier", QString::fromLatin1(verifier)}},
         &status);
    QCOMPARE(status, 400);
    // Exactly one entry: the second use of the code was refused, and the first exchange left no
    // error behind.
    QCOMPARE(auth.TokenErrors(), QStringList{QStringLiteral("invalid_grant")});

    tokens = post({{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", auth.ClientId}}, &status);
    QCOMPARE(status, 200);
    QCOMPARE(auth.RefreshesGranted(), 1);
    // The refreshed access token is tried on the real mail server too, since a status of 200
    // doesn't show that the server accepts it.
    QCOMPARE(logOn(tokens.value(QStringLiteral("access_token")).toString()), 0);

    auth.RevokeRefreshTokens();
    // The same refresh token that worked a moment ago now fails with invalid_grant, which tells a
    // client that only a new sign-in will help.
    tokens = post({{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", auth.ClientId}}, &status);
    QCOMPARE(status, 400);
    QCOMPARE(tokens.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
  }
};

TORVEL_TEST_MAIN(TestOAuthWire)
#include "tst_oauthwire.moc"
