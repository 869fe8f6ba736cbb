/*
 * Plays an OAuth 2.0 authorization server on a loopback port, and the browser a user would sign in
 * with. Start fixes the key and the signed-in user; after that a connection collects one request
 * in pending_, Handle routes it, and the reply closes the connection. Authorize puts a one-time
 * code into codes_, Token trades it for a grant in grants_, and refreshes find that grant by its
 * refresh token. Lists and counters record the traffic for tests to check. All of it is driven by
 * signals, so the test's event loop must run.
 */
#include "common/TestAuthServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <utility>

#include "common/TestServers.h"

namespace torvel::test {

namespace {

// The URL alphabet without "=" padding, which JWT and PKCE prescribe and which needs no escaping
// in a query.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The argument counts random bytes, not characters: 18 bytes give 24 characters, and 32 bytes give
// 43.
QString RandomText(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (char& c : raw) c = char(QRandomGenerator::global()->bounded(256));
  return QString::fromLatin1(raw.toBase64(kBase64Url));
}

// The signing key, issuer and audience the test mail servers check; without their
// env file, values of this process (tokens then log on nowhere, but the dance works).
QByteArray DefaultKey() {
  // Static, so tokens signed at different times in one process share the same key.
  static const QByteArray own = RandomText(32).toLatin1();
  const QByteArray key = TestServers::Load() ? TestServers::OAuthKey() : QByteArray();
  return key.isEmpty() ? own : key;
}

QString DefaultIssuer() {
  const QString issuer = TestServers::Load() ? TestServers::OAuthIssuer() : QString();
  return issuer.isEmpty() ? QStringLiteral("https://auth.torvel.test") : issuer;
}

QString DefaultAudience() {
  const QString audience = TestServers::Load() ? TestServers::OAuthAudience() : QString();
  return audience.isEmpty() ? QStringLiteral("torvel-test-client") : audience;
}

// Builds a JWT: header, claims and signature, joined by dots. The HMAC covers the encoded text of
// the first two parts, so a receiver checks the characters it got and need not serialise the JSON
// again.
QString SignedToken(const QJsonObject& claims, const QByteArray& key) {
  const QByteArray header =
      QJsonDocument(QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}}).toJson(QJsonDocument::Compact);
  const QByteArray input = header.toBase64(kBase64Url) + '.' +
                           QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
  const QByteArray signature = QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256);
  return QString::fromLatin1(input + '.' + signature.toBase64(kBase64Url));
}

// A negative lifetime gives a token that has already expired: at time 1000 with -60, exp is 940.
// The random jti keeps two tokens for the same user apart even when both are made within one
// second.
QString AccessToken(const QString& subject, const QString& scope, int lifetimeSeconds, bool wrongAudience,
                    const QByteArray& key) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QJsonObject claims{{"iss", DefaultIssuer()},
                     {"sub", subject},
                     {"email", subject},
                     {"aud", wrongAudience ? QStringLiteral("some-other-client") : DefaultAudience()},
                     {"iat", now},
                     {"exp", now + lifetimeSeconds},
                     {"jti", RandomText(9)}};
  if (!scope.isEmpty()) claims.insert(QStringLiteral("scope"), scope);
  return SignedToken(claims, key.isEmpty() ? DefaultKey() : key);
}

// Form bodies and queries: '+' is a space there.
QUrlQuery FormOf(const QByteArray& text) {
  QByteArray copy = text;
  // QUrlQuery leaves "+" alone, so it is turned into an encoded blank first. A real plus sign
  // arrives as %2B and is untouched: "a+b%2Bc" is read as "a b+c".
  copy.replace('+', "%20");
  return QUrlQuery(QString::fromLatin1(copy));
}

QString Value(const QUrlQuery& query, const char* name) {
  // A missing item gives an empty string, so callers treat absent and empty parameters alike.
  return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

bool LoopbackRedirect(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("http") && url.port() > 0 &&
         (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1") ||
          url.host() == QLatin1String("localhost")) &&
         url.userInfo().isEmpty() && !url.hasFragment();
}

QByteArray ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

}  // namespace

TestAuthServer::TestAuthServer(QObject* parent) : QObject(parent) {}

TestAuthServer::~TestAuthServer() {
  UndoDesktopBrowser();
  // Nothing that ends here may call back into a half-destroyed server.
  if (browser_) {
    for (QNetworkReply* reply : browser_->findChildren<QNetworkReply*>()) {
      // abort emits finished, which would run the handler set in Browse, so the connection is cut
      // first.
      reply->disconnect(this);
      reply->abort();
    }
    browser_.reset();
  }
  // The list is moved out before the loop, so nothing that happens during an abort can change the
  // list being walked.
  const QList<QTcpSocket*> held = std::exchange(held_, {});
  for (QTcpSocket* socket : held) {
    socket->disconnect(this);
    socket->abort();
  }
}

// Values the test has put into ClientId or SignInAs beforehand are kept; only empty ones get
// defaults. The key used for the token endpoint's answers is fixed here too.
bool TestAuthServer::Start() {
  key_ = DefaultKey();
  issuer_ = DefaultIssuer();
  audience_ = DefaultAudience();
  if (ClientId.isEmpty()) ClientId = audience_;
  if (SignInAs.isEmpty()) {
    SignInAs = TestServers::Load() ? TestServers::Address(1) : QString();
    if (SignInAs.isEmpty()) SignInAs = QStringLiteral("user1@torvel.test");
  }
  server_ = std::make_unique<QTcpServer>();
  connect(server_.get(), &QTcpServer::newConnection, this, &TestAuthServer::OnConnection);
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. Port
  // and the two URLs are useful only after this.
  return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 TestAuthServer::Port() const {
  return server_ ? server_->serverPort() : 0;
}

QUrl TestAuthServer::AuthorizeUrl() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1/authorize").arg(Port()));
}

QUrl TestAuthServer::TokenUrl() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(Port()));
}

void TestAuthServer::RevokeRefreshTokens() {
  // Marks the grants present now. Access tokens already handed out stay valid until they expire,
  // and grants made later are not affected.
  for (Grant& grant : grants_) grant.revoked = true;
}

QString TestAuthServer::IssueAccessToken(const QString& subject, int lifetimeSeconds, bool wrongAudience,
                                         const QByteArray& key) {
  // An empty key means the default one; passing a different key gives a token whose signature the
  // mail servers will not accept.
  return AccessToken(subject, QString(), lifetimeSeconds, wrongAudience, key);
}

// ---- the HTTP side ----

void TestAuthServer::OnConnection() {
  // One newConnection signal can stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    // An entry in pending_ means the request is still being read; OnReadable relies on that to
    // ignore later bytes.
    pending_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      pending_.remove(socket);
      held_.removeAll(socket);
      socket->deleteLater();
    });
  }
}

void TestAuthServer::OnReadable(QTcpSocket* socket) {
  if (!pending_.contains(socket)) {
    socket->readAll();  // answered (or held): nothing more is read
    return;
  }
  // A request may arrive in pieces, so the bytes gather here until the blank line that ends the
  // headers is in.
  QByteArray& in = pending_[socket];
  in += socket->readAll();
  const qsizetype end = in.indexOf("\r\n\r\n");
  if (end < 0) return;
  const QList<QByteArray> lines = in.left(end).split('\n');
  QHash<QByteArray, QByteArray> headers;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  const qsizetype length = headers.value("content-length", "0").toLongLong();
  // The 4 is the length of the blank-line mark: with the headers ending at 100 and a body of 20,
  // at least 124 bytes are needed.
  if (in.size() < end + 4 + length) return;
  const QByteArray body = in.mid(end + 4, length);
  const QList<QByteArray> request = lines.first().trimmed().split(' ');
  // This ends the life of the buffer that in refers to, so the body and request line had to be
  // copied out before.
  pending_.remove(socket);

  Reply reply;
  if (request.size() != 3) {
    reply.status = 400;
  } else {
    // The request line carries only path and query, so a host is put in front to make a complete
    // URL.
    const QUrl target(QStringLiteral("http://127.0.0.1:%1").arg(Port()) + QString::fromLatin1(request[1]));
    reply = Handle(request[0], target, headers, body);
  }
  // The socket stays open without a byte sent, so the client waits until it gives up or the server
  // is destroyed.
  if (reply.hold) {
    held_.append(socket);
    return;
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                   (reply.reason.isEmpty() ? ReasonOf(reply.status) : reply.reason) + "\r\n";
  if (!reply.location.isEmpty()) out += "Location: " + reply.location + "\r\n";
  out += "Content-Type: " + (reply.contentType.isEmpty() ? QByteArray("text/plain") : reply.contentType) + "\r\n";
  out += "Cache-Control: no-store\r\nPragma: no-cache\r\n";
  out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += reply.body;
  socket->write(out);
  // Closes only after the written bytes have gone out, where abort would drop them.
  socket->disconnectFromHost();
}

TestAuthServer::Reply TestAuthServer::Handle(const QByteArray& method, const QUrl& target,
                                             const QHash<QByteArray, QByteArray>& headers,
                                             const QByteArray& body) {
  Reply reply;
  if (target.path() == QLatin1String("/authorize")) {
    if (method == "GET") return Authorize(target);
    reply.status = 405;
  } else if (target.path() == QLatin1String("/token")) {
    if (method == "POST") return Token(headers, body);
    reply.status = 405;
  } else {
    reply.status = 404;
  }
  reply.body = "no such thing here\n";
  return reply;
}

TestAuthServer::Reply TestAuthServer::Authorize(const QUrl& target) {
  authorizeRequests_.append(target);
  const QUrlQuery query = FormOf(target.query(QUrl::FullyEncoded).toLatin1());
  Reply reply;
  // Strict parsing makes a malformed address invalid, and LoopbackRedirect then refuses it.
  const QUrl redirect(Value(query, "redirect_uri"), QUrl::StrictMode);
  if (Value(query, "client_id") != ClientId || !LoopbackRedirect(redirect)) {
    // Never redirect to where the client cannot be trusted to be.
    reply.status = 400;
    reply.body = "unknown client or redirect address\n";
    return reply;
  }
  // Recorded once the client is accepted, so requests that are later held or refused count as
  // well.
  scopes_.append(Value(query, "scope"));
  if (NeverAnswerAuthorization) {
    reply.hold = true;
    return reply;
  }
  // Starts from the redirect address's own query, so "/cb?x=1" comes back with x=1 followed by the
  // answer.
  QUrlQuery answer(redirect);
  const QString state = Value(query, "state");
  // The redirect address has been checked by now, so errors from here on travel to the client as
  // query items instead of a 400 page.
  auto refuse = [&](const char* error, const char* description) {
    answer.addQueryItem(QStringLiteral("error"), QString::fromLatin1(error));
    answer.addQueryItem(QStringLiteral("error_description"), QString::fromLatin1(description));
  };
  if (Value(query, "response_type") != QLatin1String("code")) {
    refuse("unsupported_response_type", "only the code flow");
  } else if (state.isEmpty()) {
    refuse("invalid_request", "state missing");
  } else if (Value(query, "code_challenge").isEmpty() ||
             Value(query, "code_challenge_method") != QLatin1String("S256")) {
    refuse("invalid_request", "PKCE with S256 required");
  } else if (DenyAuthorization) {
    refuse("access_denied", "the user said no");
  } else {
    const QString code = RandomText(18);
    // The challenge, redirect address and scope are kept with the code, because the token request
    // is checked against them later. The expiry is an absolute time in seconds.
    codes_.insert(code, Code{ClientId, redirect.toString(QUrl::FullyEncoded), Value(query, "code_challenge"),
                             Value(query, "scope"), SignInAs,
                             QDateTime::currentSecsSinceEpoch() + CodeLifetimeSeconds});
    ++codesIssued_;
    answer.addQueryItem(QStringLiteral("code"), code);
  }
  // Sent back with errors as well as codes, so the client can match either to its request.
  if (!state.isEmpty()) answer.addQueryItem(QStringLiteral("state"), state);
  QUrl to = redirect;
  to.setQuery(answer);
  reply.status = 302;
  reply.location = to.toEncoded();
  reply.contentType = "text/html";
  reply.body = "<html><body>Redirecting</body></html>\n";
  return reply;
}

TestAuthServer::Reply TestAuthServer::TokenError(const QString& error, const QString& description, int status) {
  // Token sends its refusals through here, so this list holds them in order.
  tokenErrors_.append(error);
  Reply reply;
  reply.status = status;
  reply.contentType = "application/json;charset=UTF-8";
  reply.body = QJsonDocument(QJsonObject{{"error", error}, {"error_description", description}})
                   .toJson(QJsonDocument::Compact);
  return reply;
}

TestAuthServer::Reply TestAuthServer::Tokens(const QString& subject, const QString& scope,
                                             const QString& refreshToken) {
  // Signed with the key taken in Start. The refresh token is part of the answer even when it has
  // not changed.
  lastAccess_ = AccessToken(subject, scope, AccessLifetimeSeconds, WrongAudience, key_);
  lastRefresh_ = refreshToken;
  Reply reply;
  reply.contentType = "application/json;charset=UTF-8";
  QJsonObject answer{{"access_token", lastAccess_},
                     {"token_type", "Bearer"},
                     {"expires_in", AccessLifetimeSeconds},
                     {"refresh_token", refreshToken}};
  if (!scope.isEmpty()) answer.insert(QStringLiteral("scope"), scope);
  reply.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
  return reply;
}

TestAuthServer::Reply TestAuthServer::Token(const QHash<QByteArray, QByteArray>& headers,
                                            const QByteArray& body) {
  const QUrlQuery form = FormOf(body);
  if (!headers.value("content-type").toLower().startsWith("application/x-www-form-urlencoded"))
    return TokenError(QStringLiteral("invalid_request"), QStringLiteral("a form is expected"));
  // The client: in the form, or as HTTP Basic (id:secret, each form-encoded).
  QString clientId = Value(form, "client_id");
  QString secret = Value(form, "client_secret");
  const QByteArray authorization = headers.value("authorization");
  // A readable id:secret pair in the header replaces the form's values; without a colon in it the
  // form's values stand.
  if (authorization.toLower().startsWith("basic ")) {
    const QByteArray pair = QByteArray::fromBase64(authorization.mid(6).trimmed());
    const qsizetype colon = pair.indexOf(':');
    if (colon > 0) {
      // The "+" is replaced before percent decoding, so an encoded plus sign survives.
      clientId = QUrl::fromPercentEncoding(pair.left(colon).replace('+', ' '));
      secret = QUrl::fromPercentEncoding(pair.mid(colon + 1).replace('+', ' '));
    }
  }
  // With an empty ClientSecret the client is a public one, and whatever secret it sends is
  // ignored.
  if (clientId != ClientId || (!ClientSecret.isEmpty() && secret != ClientSecret))
    return TokenError(QStringLiteral("invalid_client"), QStringLiteral("unknown client"), 401);

  const QString grantType = Value(form, "grant_type");
  if (grantType == QLatin1String("authorization_code")) {
    const QString codeText = Value(form, "code");
    const auto found = codes_.constFind(codeText);
    if (found == codes_.constEnd())
      return TokenError(QStringLiteral("invalid_grant"), QStringLiteral("unknown or used code"));
    // A copy, because removing the entry makes the iterator invalid.
    const Code code = *found;
    codes_.remove(codeText);  // good once, whatever follows
    // The last second still counts: a code expiring at 1000 is accepted at 1000 and refused at
    // 1001.
    if (code.expires < QDateTime::currentSecsSinceEpoch())
      return TokenError(QStringLiteral("invalid_grant"), QStringLiteral("the code has expired"));
    if (code.clientId != clientId)
      return TokenError(QStringLiteral("invalid_grant"), QStringLiteral("the code is another client's"));
    if (QUrl(Value(form, "redirect_uri")).toString(QUrl::FullyEncoded) != code.redirectUri)
      return TokenError(QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri differs"));
    const QByteArray verifier = Value(form, "code_verifier").toLatin1();
    // PKCE allows verifiers of 43 to 128 characters. The SHA-256 of the verifier, encoded like the
    // challenge, must equal the one sent to Authorize, which shows that the same client is asking.
    if (verifier.size() < 43 || verifier.size() > 128 ||
        QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kBase64Url)) !=
            code.challenge)
      return TokenError(QStringLiteral("invalid_grant"), QStringLiteral("code_verifier does not match"));
    ++codesRedeemed_;
    const QString refresh = RandomText(24);
    grants_.insert(refresh, Grant{code.subject, code.scope, false});
    return Tokens(code.subject, code.scope, refresh);
  }
  if (grantType == QLatin1String("refresh_token")) {
    const QString refresh = Value(form, "refresh_token");
    const auto found = grants_.constFind(refresh);
    // Revoked and unknown tokens get the same answer, so the client has to sign in again in both
    // cases.
    if (found == grants_.constEnd() || found->revoked) {
      ++refreshesRefused_;
      return TokenError(QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
    }
    const Grant grant = *found;
    QString next = refresh;
    // With rotation the old token is gone at once, so using it a second time is refused as
    // unknown. Without it the same token keeps working.
    if (RotateRefreshTokens) {
      grants_.remove(refresh);
      next = RandomText(24);
      grants_.insert(next, grant);
    }
    ++refreshesGranted_;
    return Tokens(grant.subject, grant.scope, next);
  }
  return TokenError(QStringLiteral("unsupported_grant_type"), QStringLiteral("unknown grant_type"));
}

// ---- the browser ----

void TestAuthServer::FollowAsBrowser(const QUrl& url) {
  // Noted even when BrowserFollows is off, so a test can inspect the address and answer it itself.
  browserOpened_.append(url);
  if (!BrowserFollows) return;
  if (!browser_) {
    browser_ = std::make_unique<QNetworkAccessManager>();
    // The addresses are on this machine, and a system proxy could not reach them.
    browser_->setProxy(QNetworkProxy::NoProxy);
  }
  Browse(url, 0);
}

void TestAuthServer::Browse(const QUrl& url, int hops) {
  browserVisited_.append(url);
  QNetworkRequest request(url);
  // Redirects are followed by hand, so every hop passes through Browse and is listed in
  // browserVisited_.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("TorvelTestBrowser/1.0"));
  ++browserBusy_;
  QNetworkReply* reply = browser_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply, url, hops] {
    reply->deleteLater();
    // Lowered before a redirect is followed, and the next Browse raises it again within the same
    // handler, so code outside sees zero only when the chain has ended.
    --browserBusy_;
    browserStatus_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    browserPage_ = reply->readAll();
    const QByteArray location = reply->rawHeader("Location");
    // The first request has hops 0, so a redirect loop stops after 11 requests. A relative
    // Location such as "/done" is resolved against the page that sent it.
    if (browserStatus_ >= 300 && browserStatus_ < 400 && !location.isEmpty() && hops < 10)
      Browse(url.resolved(QUrl::fromEncoded(location)), hops + 1);
  });
}

void TestAuthServer::UseAsDesktopBrowser() {
  // Qt calls the handler by name, so FollowAsBrowser must stay a slot taking one QUrl. The handler
  // holds for the whole process until UndoDesktopBrowser removes it.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "FollowAsBrowser");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "FollowAsBrowser");
  desktopBrowser_ = true;
}

void TestAuthServer::UndoDesktopBrowser() {
  // Without this check, a server that never took over the browser would remove a handler set by
  // someone else.
  if (!desktopBrowser_) return;
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  desktopBrowser_ = false;
}

}  // namespace torvel::test
