#pragma once
#include <QDateTime>
#include <QHash>
#include <QString>

#include "core/AccessTokens.h"

namespace torvel {

class Session;
class SignInView;
struct OAuthGrant;
class UserPrompts;

// The program's sign-in tokens (AccessTokens): the refresh token of each account in the
// desktop keyring (Session::Vault, under "<account>\OAuth2"), and while the program runs
// in memory; the access token in memory only, refreshed when less than a margin of its
// life is left. Without a keyring the grant lasts as long as the program runs: the user
// is told so, once per run, and signs in again at the next run.
class OAuthTokens : public AccessTokens {
 public:
  OAuthTokens(Session& session, UserPrompts& prompts, SignInView* view = nullptr)
      : s_(session), prompts_(prompts), view_(view) {}

  // How long the browser sign-in may take before it is given up.
  int SignInTimeoutMs = 5 * 60 * 1000;
  // An access token is refreshed when less than this is left of its life.
  int RefreshMarginSeconds = 60;
  // How long a refresh may take.
  int RequestTimeoutMs = 30000;

  void SetView(SignInView* view) { view_ = view; }

  QString AccessToken(Need need, QString* error) override;
  bool SignIn(const UserSettings& settings, QString* error) override;
  bool HasGrant() override;
  void Forget() override;

  // The keyring's key of an account's refresh token.
  static QString KeyringKey(const QString& account);

 private:
  struct Held {
    QString access, refresh;
    QDateTime expires;
    int lifetime = 0;
  };
  bool Fresh(const Held& h) const;
  // The access token of grant, held for the current user.
  void TakeAccess(const OAuthGrant& grant);
  QString KeptRefreshToken();
  void Keep(const QString& refresh);
  void TellKeyringMissing(bool noKeyring);

  Session& s_;
  UserPrompts& prompts_;
  SignInView* view_;
  QHash<QString, Held> held_;  // by account
  bool toldKeyring_ = false;   // once per run
  bool signingIn_ = false;
};

}  // namespace torvel
