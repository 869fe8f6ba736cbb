/*
 * Supplies the current user's OAuth2 access token by the cheapest way that works: the one held in
 * memory, then a refresh with the kept refresh token, then a sign-in in the browser. A refresh and
 * a browser sign-in both hand their grant to TakeAccess, and Keep puts a new refresh token into
 * memory and the keyring. Memory and keyring are both looked up by s_.CurrentUser, so the user
 * must not change in the middle of a call. AccessToken and SignIn report failure by an empty
 * string or false.
 */
#include "shell/OAuthTokens.h"

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "shell/OAuthSignIn.h"
#include "shell/PasswordVault.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kTitle = QStringLiteral("TORVEL - Sign In");

}  // namespace

// For "anna" this gives "anna\OAuth2". The account's password is stored under the bare name, so
// the two entries never overwrite each other.
QString OAuthTokens::KeyringKey(const QString& account) { return account + QStringLiteral("\\OAuth2"); }

// With a margin of 60 seconds, a token that expires at 12:10:00 counts as fresh up to 12:08:59; at
// 12:09:00 the strict comparison fails and it is renewed.
bool OAuthTokens::Fresh(const Held& h) const {
  if (h.access.isEmpty()) return false;
  if (!h.expires.isValid()) return true;  // the provider did not say: until refused
  return QDateTime::currentDateTime().addSecs(RefreshMarginSeconds) < h.expires;
}

void OAuthTokens::TellKeyringMissing(bool noKeyring) {
  if (toldKeyring_) return;
  // Set before the box opens, so a call arriving while it is shown adds no second one. Both
  // reasons share the flag.
  toldKeyring_ = true;
  const QString text =
      noKeyring ? QStringLiteral("There is no keyring on this desktop to keep your sign-in in, and TORVEL keeps it "
                                 "nowhere else.") + CRLF +
                      QStringLiteral("You will sign in again in your browser each time you start TORVEL.")
                : QStringLiteral("The desktop keyring did not take your sign-in (it is locked, or access was "
                                 "refused), and TORVEL keeps it nowhere else.") + CRLF +
                      QStringLiteral("You will sign in again in your browser the next time you start TORVEL.");
  prompts_.MsgBox(text, kTitle, Buttons::OK, Icon::Information);
}

// Leaves the refresh token alone, since a grant may come without one and the old one then stays in
// use; Keep decides about that.
void OAuthTokens::TakeAccess(const OAuthGrant& grant) {
  Held& h = held_[s_.CurrentUser];
  h.access = grant.accessToken;
  h.expires = grant.expires;
  h.lifetime = grant.lifetimeSeconds;
}

QString OAuthTokens::KeptRefreshToken() {
  Held& h = held_[s_.CurrentUser];
  if (!h.refresh.isEmpty()) return h.refresh;
  QString refresh;
  switch (SessionVault(s_).Read(KeyringKey(s_.CurrentUser), &refresh)) {
    case PasswordVault::Result::Ok:
      KeepPasswordOutOfCoreDumps();
      h.refresh = refresh;
      break;
    case PasswordVault::Result::NoKeyring: TellKeyringMissing(true); break;
    case PasswordVault::Result::Unavailable: TellKeyringMissing(false); break;
    // An account that has not signed in yet is no keyring trouble, so no message.
    case PasswordVault::Result::NotFound: break;
  }
  return h.refresh;
}

void OAuthTokens::Keep(const QString& refresh) {
  Held& h = held_[s_.CurrentUser];
  // Empty means the provider sent no new refresh token, so the held one stays. An unchanged one
  // needs no keyring write.
  if (refresh.isEmpty() || refresh == h.refresh) return;
  // Held in memory before the keyring is tried, so the token serves for this run even if the write
  // fails.
  h.refresh = refresh;
  switch (SessionVault(s_).Write(KeyringKey(s_.CurrentUser), refresh)) {
    case PasswordVault::Result::Ok: break;
    case PasswordVault::Result::NoKeyring: TellKeyringMissing(true); break;
    default: TellKeyringMissing(false); break;
  }
}

QString OAuthTokens::AccessToken(Need need, QString* error) {
  QString problem;
  const std::optional<OAuthAccount> account = OAuthAccountOf(s_.Settings, &problem);
  if (!account) {
    if (error) *error = problem;
    return QString();
  }
  const QString provider = account->providerName.isEmpty() ? QStringLiteral("your mail provider")
                                                            : account->providerName;
  // For an account not seen before, operator[] adds an empty entry, which Fresh turns down.
  if (need == Need::Held && Fresh(held_[s_.CurrentUser])) return held_[s_.CurrentUser].access;

  // A renewed token was refused as well, so the refresh is skipped and the user is asked before a
  // browser opens.
  if (need == Need::SignInAgain) {
    if (prompts_.MsgBox(QStringLiteral("The mail server refused the sign-in of %1, also after it was renewed.")
                                .arg(provider) + CRLF +
                            QStringLiteral("Do you want to sign in again in your browser?"),
                        kTitle, Buttons::YesNo, Icon::Question) != Answer::Yes) {
      if (error)
        *error = QStringLiteral("The mail server refused the sign-in of %1. You are not signed in.").arg(provider);
      return QString();
    }
  } else if (const QString refresh = KeptRefreshToken(); !refresh.isEmpty()) {
    OAuthGrant grant;
    QString text;
    switch (RefreshAccessToken(*account, refresh, RequestTimeoutMs, &grant, &text)) {
      case RefreshOutcome::Refreshed:
        TakeAccess(grant);
        Keep(grant.refreshToken);
        return held_[s_.CurrentUser].access;
      case RefreshOutcome::Failed:
        // No network, the provider down: signing in again would not help.
        if (error) *error = text;
        return QString();
      case RefreshOutcome::Revoked:
        // Dropped before the question, so that a No does not leave the refused token to be tried
        // again.
        Forget();
        if (prompts_.MsgBox(text + CRLF + QStringLiteral("Do you want to sign in now?"), kTitle, Buttons::YesNo,
                            Icon::Exclamation) != Answer::Yes) {
          if (error) *error = text;
          return QString();
        }
        break;
    }
  }
  // Reached after a Yes, or without any question when no refresh token is kept.
  if (!SignIn(s_.Settings, error)) return QString();
  return held_[s_.CurrentUser].access;
}

bool OAuthTokens::SignIn(const UserSettings& settings, QString* error) {
  // One sign-in at a time: a check that comes due while one waits for the browser does
  // not open a second.
  if (signingIn_) {
    if (error) *error = QStringLiteral("A sign-in is already waiting for your browser: finish it first.");
    return false;
  }
  QString problem;
  const std::optional<OAuthAccount> account = OAuthAccountOf(settings, &problem);
  if (!account) {
    if (error) *error = problem;
    return false;
  }
  OAuthSignIn signIn;
  OAuthGrant grant;
  // Run waits in a local event loop, so SignIn can be entered again before it returns; the flag
  // turns that second call away.
  signingIn_ = true;
  const OAuthSignIn::Outcome outcome = signIn.Run(*account, SignInTimeoutMs, view_, &grant, error);
  signingIn_ = false;
  // The tokens held before stay as they were when the sign-in does not succeed.
  if (outcome != OAuthSignIn::Outcome::SignedIn) return false;
  TakeAccess(grant);
  if (grant.refreshToken.isEmpty()) {
    // Nothing to renew it with: the next sign-in is in the browser again.
    held_[s_.CurrentUser].refresh.clear();
    // A token left from an earlier sign-in would otherwise be read back by KeptRefreshToken.
    SessionVault(s_).Remove(KeyringKey(s_.CurrentUser));
  } else {
    Keep(grant.refreshToken);
  }
  return true;
}

// Asks without disturbing the user: unlike KeptRefreshToken it shows no keyring message. A held
// access token counts even when expired, and a token found in the keyring is kept in memory for
// the next AccessToken.
bool OAuthTokens::HasGrant() {
  const Held h = held_.value(s_.CurrentUser);
  if (!h.refresh.isEmpty() || !h.access.isEmpty()) return true;
  QString refresh;
  if (SessionVault(s_).Read(KeyringKey(s_.CurrentUser), &refresh) != PasswordVault::Result::Ok || refresh.isEmpty())
    return false;
  KeepPasswordOutOfCoreDumps();
  held_[s_.CurrentUser].refresh = refresh;
  return true;
}

void OAuthTokens::Forget() {
  held_.remove(s_.CurrentUser);
  SessionVault(s_).Remove(KeyringKey(s_.CurrentUser));
}

}  // namespace torvel
