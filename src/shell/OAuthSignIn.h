#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace torvel {

struct UserSettings;

// Where and as whom an OAuth2 account signs in: from the provider list's entry named by
// "OAuth2 Provider", each address, the scopes and the client id replaced by the
// account's own setting where it has one.
struct OAuthAccount {
  QString providerId;
  QString providerName;  // shown to the user (plain text)
  QUrl authorization, token;
  QStringList scopes;
  QString clientId, clientSecret;
};
// The account's sign-in, or nullopt with the reason in *problem (no provider, no
// address, no client id) in words.
std::optional<OAuthAccount> OAuthAccountOf(const UserSettings& settings, QString* problem);

// What a sign-in or a refresh gives.
struct OAuthGrant {
  QString accessToken;
  QString refreshToken;  // empty: the provider gave none (the user signs in again)
  QDateTime expires;     // invalid: the provider did not say
  int lifetimeSeconds = 0;
};

class OAuthSignIn;

// The small window that waits while the user signs in in the browser, with Cancel
// (OAuthSignIn::Cancel). The program's own is shell/windows/fSignIn.
class SignInView {
 public:
  virtual ~SignInView() = default;
  virtual void ShowWaiting(const QString& providerName, OAuthSignIn& signIn) = 0;
  virtual void CloseWaiting() = 0;
};

// One browser sign-in (authorization code with PKCE, RFC 7636, and a loopback
// redirect, RFC 8252): listens on 127.0.0.1 on a free port, opens the provider's
// sign-in page in the desktop's browser (QDesktopServices::openUrl), checks the answer's
// state and trades the code for the tokens. Waits in a local event loop.
class OAuthSignIn : public QObject {
  Q_OBJECT
 public:
  enum class Outcome { SignedIn, Cancelled, TimedOut, Denied, Failed };
  explicit OAuthSignIn(QObject* parent = nullptr) : QObject(parent) {}

  // Runs the sign-in, at most timeoutMs. *error: the text for the user when not
  // SignedIn.
  Outcome Run(const OAuthAccount& account, int timeoutMs, SignInView* view, OAuthGrant* grant, QString* error);
  // The user's Cancel: Run returns Cancelled.
  void Cancel();

 Q_SIGNALS:
  void CancelRequested();
};

// A refresh of the access token with refreshToken (grant_type=refresh_token).
enum class RefreshOutcome { Refreshed, Revoked, Failed };
RefreshOutcome RefreshAccessToken(const OAuthAccount& account, const QString& refreshToken, int timeoutMs,
                                  OAuthGrant* grant, QString* error);

// The texts a user sees for each way a sign-in ends.
QString SignInCancelledText(const QString& provider);
QString SignInTimedOutText(const QString& provider);
QString GrantRevokedText(const QString& provider);

}  // namespace torvel
