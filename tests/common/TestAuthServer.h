#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QTcpServer;
class QTcpSocket;

// An OAuth2 authorization server for the tests, on 127.0.0.1, and a user agent that
// plays the desktop's browser. Its access tokens are the JWTs the test mail servers
// accept (TestServers::OAuthKey, OAuthIssuer, OAuthAudience), so a token it grants
// logs on to Dovecot and Postfix for real.
//
//   TestAuthServer auth;
//   QVERIFY(auth.Start());
//   provider.AuthorizationUrl = auth.AuthorizeUrl();   // http://127.0.0.1:PORT/authorize
//   provider.TokenUrl = auth.TokenUrl();               // http://127.0.0.1:PORT/token
//   provider.ClientId = auth.ClientId;
//   TestAuthServer::BrowserGuard browser(auth);        // QDesktopServices::openUrl -> auth
//
// /authorize (GET): response_type=code, client_id, a loopback redirect_uri
//   (http://127.0.0.1:PORT/..., http://[::1]:PORT/... or http://localhost:PORT/...),
//   a state, and PKCE: code_challenge with code_challenge_method=S256 (no other
//   method, and not without). The user (SignInAs) signs in at once and consents:
//   302 to redirect_uri?code=...&state=... . A wrong client_id or redirect_uri gets
//   a 400 page (no redirect, as a real server does); the other faults redirect with
//   error=invalid_request (or unsupported_response_type) and the state.
// /token (POST, form): grant_type=authorization_code (code, redirect_uri, client_id
//   and code_verifier checked against the challenge; a code is good once, and for
//   CodeLifetimeSeconds) or grant_type=refresh_token (refresh_token, client_id).
//   Answers JSON {access_token, token_type: "Bearer", expires_in, refresh_token,
//   scope}; faults answer RFC 6749 JSON {error, error_description}, HTTP 400
//   (invalid_client: 401).
// When ClientSecret is set, /token requires it (client_secret in the form or HTTP
// Basic); when empty the client is a public one and a secret sent is ignored.
namespace torvel::test {

class TestAuthServer : public QObject {
  Q_OBJECT
 public:
  explicit TestAuthServer(QObject* parent = nullptr);
  ~TestAuthServer() override;

  // Listens on 127.0.0.1, on a free port. Reads the test servers' env file for the
  // signing key, issuer and audience (a key of its own when there is none).
  bool Start();
  quint16 Port() const;
  QUrl AuthorizeUrl() const;
  QUrl TokenUrl() const;

  // ---- knobs ----
  QString ClientId;                 // default: TestServers::OAuthAudience() (tokens' "aud" stays that)
  QString ClientSecret;             // empty: a public client
  QString SignInAs;                 // the user who signs in: default TestServers::Address(1)
  int AccessLifetimeSeconds = 3600; // expires_in, and the token's "exp"
  int CodeLifetimeSeconds = 60;
  bool WrongAudience = false;       // access tokens name another audience
  bool RotateRefreshTokens = false; // a refresh answers a new refresh token; the old one dies
  bool DenyAuthorization = false;   // /authorize: 302 with error=access_denied
  bool NeverAnswerAuthorization = false;  // /authorize: the connection is held, no answer
  // Every refresh token granted so far is revoked: a refresh answers invalid_grant.
  void RevokeRefreshTokens();

  // ---- what happened ----
  int CodesIssued() const { return codesIssued_; }        // /authorize redirects with a code
  int CodesRedeemed() const { return codesRedeemed_; }    // codes exchanged for tokens
  int RefreshesGranted() const { return refreshesGranted_; }
  int RefreshesRefused() const { return refreshesRefused_; }
  QStringList ScopesAsked() const { return scopes_; }     // the scope of each /authorize
  QList<QUrl> AuthorizeRequests() const { return authorizeRequests_; }
  QStringList TokenErrors() const { return tokenErrors_; }  // the "error" of each refusal
  QString LastAccessToken() const { return lastAccess_; }
  QString LastRefreshToken() const { return lastRefresh_; }

  // ---- tokens without the dance ----
  // An access token for subject (an address: its "email" and "sub"), valid for
  // lifetimeSeconds from now (negative: already expired), with the test servers'
  // audience or another one; signed with the test servers' key, or with key.
  static QString IssueAccessToken(const QString& subject, int lifetimeSeconds,
                                  bool wrongAudience = false, const QByteArray& key = {});

  // ---- the browser ----
  // Does what a browser does with the URL: GETs it and follows every redirect, the
  // last one to the program's loopback listener included. Returns at once; the
  // requests run in the event loop.
  Q_INVOKABLE void FollowAsBrowser(const QUrl& url);
  // While false, the browser only notes the URLs it is given (a user who closed it).
  bool BrowserFollows = true;
  QList<QUrl> BrowserOpened() const { return browserOpened_; }   // URLs given to it
  QList<QUrl> BrowserVisited() const { return browserVisited_; } // every URL requested
  int BrowserLastStatus() const { return browserStatus_; }       // of the last answer (0: none)
  QByteArray BrowserLastPage() const { return browserPage_; }
  bool BrowserBusy() const { return browserBusy_ > 0; }

  // Makes this the desktop's browser for http and https URLs through
  // QDesktopServices::setUrlHandler, so the program's own QDesktopServices::openUrl
  // reaches FollowAsBrowser; the guard's end (or UndoDesktopBrowser) gives it back.
  void UseAsDesktopBrowser();
  void UndoDesktopBrowser();
  class BrowserGuard {
   public:
    explicit BrowserGuard(TestAuthServer& server) : server_(server) { server_.UseAsDesktopBrowser(); }
    ~BrowserGuard() { server_.UndoDesktopBrowser(); }
    BrowserGuard(const BrowserGuard&) = delete;
    BrowserGuard& operator=(const BrowserGuard&) = delete;

   private:
    TestAuthServer& server_;
  };

 private:
  struct Code {
    QString clientId, redirectUri, challenge, scope, subject;
    qint64 expires = 0;
  };
  struct Grant {
    QString subject, scope;
    bool revoked = false;
  };
  struct Reply {
    int status = 200;
    QByteArray reason, contentType, body, location;
    bool hold = false;
  };
  void OnConnection();
  void OnReadable(QTcpSocket* socket);
  Reply Handle(const QByteArray& method, const QUrl& target, const QHash<QByteArray, QByteArray>& headers,
               const QByteArray& body);
  Reply Authorize(const QUrl& target);
  Reply Token(const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);
  Reply TokenError(const QString& error, const QString& description, int status = 400);
  Reply Tokens(const QString& subject, const QString& scope, const QString& refreshToken);
  void Browse(const QUrl& url, int hops);

  std::unique_ptr<QTcpServer> server_;
  std::unique_ptr<QNetworkAccessManager> browser_;
  QHash<QTcpSocket*, QByteArray> pending_;
  QList<QTcpSocket*> held_;
  QByteArray key_;
  QString issuer_, audience_;
  QHash<QString, Code> codes_;
  QHash<QString, Grant> grants_;
  int codesIssued_ = 0, codesRedeemed_ = 0, refreshesGranted_ = 0, refreshesRefused_ = 0;
  QStringList scopes_, tokenErrors_;
  QList<QUrl> authorizeRequests_;
  QString lastAccess_, lastRefresh_;
  QList<QUrl> browserOpened_, browserVisited_;
  int browserStatus_ = 0;
  QByteArray browserPage_;
  int browserBusy_ = 0;
  bool desktopBrowser_ = false;
};

}  // namespace torvel::test
