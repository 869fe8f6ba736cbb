#pragma once
#include <QString>
#include <functional>

namespace torvel {

class Session;
class WireClient;
struct UserSettings;

// The stored texts of the "Log On" setting: how the account logs on to its servers.
inline const QString kLogOnPassword = QStringLiteral("password");
inline const QString kLogOnOAuth2 = QStringLiteral("OAuth2");

// True when the account logs on with a sign-in token (OAuth2) instead of its password.
bool UsesOAuth(const UserSettings& settings);

// A log-on that could not even be tried: no sign-in token could be had (the user
// cancelled, the browser step failed or timed out, the grant was revoked and no new
// sign-in was made). Its text says why.
constexpr int kNoSignIn = 250;

// The sign-in tokens of OAuth2 accounts: the refresh token kept in the desktop keyring
// (only there), the access token in memory only. The program's own (shell/OAuthTokens)
// is set on the session by the application. Nothing of a token is ever written to a
// log, a trace or an error text.
class AccessTokens {
 public:
  virtual ~AccessTokens() = default;

  enum class Need {
    Held,         // the token held, refreshed first when it is about to expire
    Refreshed,    // the server refused the one held: a fresh one
    SignInAgain,  // a fresh one was refused too: the user is asked to sign in again
  };
  // An access token for the current user's account. Signs in (browser) when no grant is
  // kept. Empty when none could be had: *error then says why, in words.
  virtual QString AccessToken(Need need, QString* error) = 0;

  // The browser sign-in for the account settings describe (the current user's). On
  // success its grant replaces the one held and is kept; otherwise nothing changes and
  // *error says why.
  virtual bool SignIn(const UserSettings& settings, QString* error) = 0;

  // Whether a grant (refresh token) of the current user is held or kept in the keyring.
  // Opens no browser.
  virtual bool HasGrant() = 0;

  // Forgets the current user's grant, in memory and in the keyring.
  virtual void Forget() = 0;
};

// Logs on with logOn(token), which throws MailError. A token the server refuses
// (kTokenRefused) is refreshed and tried once more; refused again, the user is asked
// to sign in again and the new token is tried. Throws MailError kNoSignIn when no
// token could be had, else what logOn threw last.
void LogOnWithToken(const Session& session, const std::function<void(const QString& token)>& logOn);

// Connects client (its server and account name set) as the current user's account logs
// on: with its password, or, for an OAuth2 account, with its sign-in token as
// LogOnWithToken tries it (the password then never used). Throws MailError.
void ConnectAsAccount(const Session& session, WireClient& client);

}  // namespace torvel
