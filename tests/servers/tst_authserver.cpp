// The tests' authorization server (common/TestAuthServer.h) refuses what a real one
// refuses, so the sign-in's tests cannot pass against a lenient stand-in. Its tokens
// logging on to the mail servers is tst_oauthwire's part.
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>

#include "common/TestAuthServer.h"
#include "common/TestMain.h"

using namespace torvel::test;

namespace {

// The one verifier behind each good request: Authorize sends its hash and Redeem the verifier
// itself, so the two must use the same constant.
const QByteArray kVerifier = QByteArray(50, 'x');

// The S256 form of a PKCE challenge: the 32-byte digest as URL-safe base64 without padding, which
// gives 43 characters.
QString Challenge(const QByteArray& verifier) {
  return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// What the tests look at in a reply. Without an HTTP status, a Location header or a JSON object in
// the body, the matching field stays 0 or empty.
struct Answer {
  int status = 0;
  QUrl location;
  QJsonObject json;
};

// Plays the application's side of the sign-in. Authorize asks for a code, Code takes it out of the
// redirect, Redeem builds the fields that exchange it and Token posts them. Each request blocks
// until its reply has finished. The server is held by reference, so it must outlive the client.
class Client {
 public:
  // No proxy, so that a proxy set up on the machine cannot get between the test and the loopback
  // server.
  explicit Client(TestAuthServer& auth) : auth_(auth) { net_.setProxy(QNetworkProxy::NoProxy); }

  // GET /authorize with the fields of a good request, changed by changes (an empty
  // value drops the field).
  Answer Authorize(const QList<std::pair<QString, QString>>& changes = {}) {
    QList<std::pair<QString, QString>> fields = {{"response_type", "code"},
                                                 {"client_id", auth_.ClientId},
                                                 {"redirect_uri", Redirect()},
                                                 {"scope", "mail"},
                                                 {"state", "s1"},
                                                 {"code_challenge", Challenge(kVerifier)},
                                                 {"code_challenge_method", "S256"}};
    // Each change first removes the field and then adds it again unless the value is empty:
    // {"state", ""} sends no state at all, not a blank one.
    for (const auto& [k, v] : changes) {
      fields.removeIf([&](const auto& f) { return f.first == k; });
      if (!v.isEmpty()) fields.append({k, v});
    }
    QUrl url = auth_.AuthorizeUrl();
    url.setQuery(Query(fields));
    QNetworkRequest request(url);
    // The redirect itself is the result under test. If it were followed, the request would go on
    // to Redirect() and the Location with its code or error would be lost.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return Wait(net_.get(request));
  }
  Answer Token(const QList<std::pair<QString, QString>>& fields) {
    QNetworkRequest request(auth_.TokenUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    return Wait(net_.post(request, Query(fields).query(QUrl::FullyEncoded).toLatin1()));
  }
  // A code for a good request, and the token answer for it.
  QString Code() {
    // Each call makes a new authorization request. If that is refused, there is no code in the
    // redirect and the result is empty.
    return QUrlQuery(Authorize().location).queryItemValue(QStringLiteral("code"));
  }
  // Only builds the fields, so a test can alter them before Token sends them. The redirect address
  // repeats the one given to Authorize.
  QList<std::pair<QString, QString>> Redeem(const QString& code) {
    return {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", Redirect()},
            {"client_id", auth_.ClientId}, {"code_verifier", QString::fromLatin1(kVerifier)}};
  }
  // Nothing has to listen on this port, because Authorize does not follow the redirect.
  static QString Redirect() { return QStringLiteral("http://127.0.0.1:4711/done"); }

 private:
  static QUrlQuery Query(const QList<std::pair<QString, QString>>& fields) {
    QUrlQuery q;
    // Values are percent-encoded first because QUrlQuery leaves a plus sign as it is, and form
    // decoding would read that as a blank.
    for (const auto& [k, v] : fields) q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    return q;
  }
  Answer Wait(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, its signal will not come again and the loop would never
    // end.
    if (!reply->isFinished()) loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.location = QUrl::fromEncoded(reply->rawHeader("Location"));
    a.json = QJsonDocument::fromJson(reply->readAll()).object();
    // The caller owns a reply from QNetworkAccessManager. It is released only after everything has
    // been read out of it.
    reply->deleteLater();
    return a;
  }
  TestAuthServer& auth_;
  QNetworkAccessManager net_;
};

using Fields = QList<std::pair<QString, QString>>;

}  // namespace

// Test columns and QFETCH carry Fields as a meta-type. The macro specialises a global template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fields)

class TestAuthServerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Two kinds of refusal: with a known client and an accepted redirect address the error travels
  // back in a 302, but when either of those is wrong the answer is a plain 400 without a Location,
  // so nobody is sent to an address that was not accepted.
  void authorize_data() {
    QTest::addColumn<Fields>("changes");
    QTest::addColumn<bool>("deny");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");  // of the redirect; empty: a code
    QTest::newRow("good") << Fields{} << false << 302 << "";
    QTest::newRow("denied") << Fields{} << true << 302 << "access_denied";
    // Both PKCE fields are dropped here; the next row keeps the challenge and changes only the
    // method, so each way of avoiding S256 is tried.
    QTest::newRow("no PKCE") << Fields{{"code_challenge", ""}, {"code_challenge_method", ""}} << false << 302
                             << "invalid_request";
    QTest::newRow("PKCE plain") << Fields{{"code_challenge_method", "plain"}} << false << 302 << "invalid_request";
    QTest::newRow("no state") << Fields{{"state", ""}} << false << 302 << "invalid_request";
    QTest::newRow("implicit flow") << Fields{{"response_type", "token"}} << false << 302
                                   << "unsupported_response_type";
    QTest::newRow("unknown client") << Fields{{"client_id", "someone"}} << false << 400 << "";
    QTest::newRow("redirect not loopback") << Fields{{"redirect_uri", "http://example.com:4711/"}} << false << 400
                                           << "";
    QTest::newRow("redirect https") << Fields{{"redirect_uri", "https://127.0.0.1:4711/"}} << false << 400 << "";
  }
  void authorize() {
    QFETCH(Fields, changes);
    QFETCH(bool, deny);
    QFETCH(int, status);
    QFETCH(QString, error);
    TestAuthServer auth;
    QVERIFY(auth.Start());
    auth.DenyAuthorization = deny;
    Client client(auth);
    const Answer a = client.Authorize(changes);
    QCOMPARE(a.status, status);
    if (status != 302) {
      QVERIFY(a.location.isEmpty());
      return;
    }
    // The query is taken off before comparing, since it carries the code or error and the state
    // that are checked next.
    QCOMPARE(a.location.adjusted(QUrl::RemoveQuery), QUrl(Client::Redirect()));
    const QUrlQuery q(a.location);
    QCOMPARE(q.queryItemValue(QStringLiteral("error")), error);
    QCOMPARE(q.hasQueryItem(QStringLiteral("code")), error.isEmpty());
    // False only for the "no state" row. Its value was written as "", which compares equal to the
    // null QString() used here.
    const bool stated = !changes.contains(std::pair<QString, QString>(QStringLiteral("state"), QString()));
    QCOMPARE(q.queryItemValue(QStringLiteral("state")), stated ? QStringLiteral("s1") : QString());
    // A denied or faulty request must not use up a code, even though it is answered with a
    // redirect.
    QCOMPARE(auth.CodesIssued(), error.isEmpty() ? 1 : 0);
  }

  void token_refusals_data() {
    QTest::addColumn<Fields>("changes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // As long as the real verifier, so only the content can be the reason for the refusal.
    QTest::newRow("wrong verifier") << Fields{{"code_verifier", QString(50, 'y')}} << 400 << "invalid_grant";
    QTest::newRow("no verifier") << Fields{{"code_verifier", ""}} << 400 << "invalid_grant";
    QTest::newRow("other redirect") << Fields{{"redirect_uri", "http://127.0.0.1:4712/done"}} << 400
                                    << "invalid_grant";
    QTest::newRow("unknown code") << Fields{{"code", "made-up"}} << 400 << "invalid_grant";
    QTest::newRow("other client") << Fields{{"client_id", "someone"}} << 401 << "invalid_client";
    QTest::newRow("unknown grant") << Fields{{"grant_type", "password"}} << 400 << "unsupported_grant_type";
  }
  void token_refusals() {
    QFETCH(Fields, changes);
    QFETCH(int, status);
    QFETCH(QString, error);
    TestAuthServer auth;
    QVERIFY(auth.Start());
    Client client(auth);
    // The code comes from a good authorization and the changes touch only the token request, so
    // each row differs from a valid exchange in one field.
    Fields fields = client.Redeem(client.Code());
    for (const auto& [k, v] : changes) {
      fields.removeIf([&](const auto& f) { return f.first == k; });
      if (!v.isEmpty()) fields.append({k, v});
    }
    const Answer a = client.Token(fields);
    QCOMPARE(a.status, status);
    QCOMPARE(a.json.value(QStringLiteral("error")).toString(), error);
    QCOMPARE(auth.CodesRedeemed(), 0);
  }

  void codes_expire_and_refresh_tokens_rotate() {
    TestAuthServer auth;
    // A negative lifetime makes a code expired as soon as it is issued, so the test need not wait.
    auth.CodeLifetimeSeconds = -1;
    QVERIFY(auth.Start());
    Client client(auth);
    QCOMPARE(client.Token(client.Redeem(client.Code())).json.value(QStringLiteral("error")).toString(),
             QStringLiteral("invalid_grant"));

    // The same server goes on with new settings; they are set before Code() runs again, so the
    // next code is issued under them.
    auth.CodeLifetimeSeconds = 60;
    auth.RotateRefreshTokens = true;
    auth.AccessLifetimeSeconds = 5;
    const Answer first = client.Token(client.Redeem(client.Code()));
    QCOMPARE(first.status, 200);
    QCOMPARE(first.json.value(QStringLiteral("expires_in")).toInt(), 5);
    const QString refresh = first.json.value(QStringLiteral("refresh_token")).toString();
    // Built once and sent twice. The first use brings a new refresh token, after which the old one
    // must be refused.
    const Fields again = {{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", auth.ClientId}};
    const Answer second = client.Token(again);
    QCOMPARE(second.status, 200);
    QVERIFY(second.json.value(QStringLiteral("refresh_token")).toString() != refresh);
    QCOMPARE(client.Token(again).json.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
    // Exchanging a code is not counted as a refresh, and the expired code above is not counted as
    // a refused one, so both counters stand at 1.
    QCOMPARE(auth.RefreshesGranted(), 1);
    QCOMPARE(auth.RefreshesRefused(), 1);
  }

  // A sign-in that never answers holds the browser; a browser the user closed only
  // notes the address.
  void browser_that_gets_nowhere() {
    TestAuthServer auth;
    QVERIFY(auth.Start());
    auth.NeverAnswerAuthorization = true;
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which is then put into the redirect address.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QUrl url = auth.AuthorizeUrl();
    url.setQuery(QStringLiteral("response_type=code&client_id=%1&redirect_uri=http://127.0.0.1:%2/&state=s"
                                "&code_challenge=%3&code_challenge_method=S256")
                     .arg(auth.ClientId)
                     .arg(listener.serverPort())
                     .arg(Challenge(kVerifier)));
    auth.FollowAsBrowser(url);
    // Runs the event loop long enough for the request to reach the server. The checks below then
    // find the browser still busy, with no status received.
    QTest::qWait(300);
    QVERIFY(auth.BrowserBusy());
    QCOMPARE(auth.BrowserLastStatus(), 0);
    // A connection here would mean that the browser had been redirected; the size of ScopesAsked()
    // shows that the request did arrive.
    QVERIFY(!listener.hasPendingConnections());
    QCOMPARE(auth.ScopesAsked().size(), 1);

    TestAuthServer closed;
    QVERIFY(closed.Start());
    closed.BrowserFollows = false;
    // The address still points at the first server. That does not matter, since with
    // BrowserFollows off it is only recorded as opened and not visited.
    closed.FollowAsBrowser(url);
    QCOMPARE(closed.BrowserOpened(), QList<QUrl>{url});
    QVERIFY(closed.BrowserVisited().isEmpty());
  }
};

TORVEL_TEST_MAIN(TestAuthServerTest)
#include "tst_authserver.moc"
