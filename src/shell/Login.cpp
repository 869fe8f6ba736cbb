#include "shell/Login.h"

#include "core/AccessTokens.h"
#include "core/SettingsTable.h"

#include "shell/Accounts.h"
#include "shell/PasswordVault.h"
#include "shell/SettingsIO.h"
#include "util/VbText.h"

namespace torvel {

bool LoginLogic::InitialCheckOnStartup() const {
  return IsYes(s_.Settings.CheckOnStartup);
}

LoginLogic::NameOutcome LoginLogic::NameLeft(const QString& typed) {
  if (IsPrefill()) return NameOutcome::Nothing;
  const QString name = ListedAccountName(s_, typed.trimmed());
  if (name.isEmpty()) return NameOutcome::Nothing;
  LoadUserSettings(s_, prompts_, name);
  // An account that signs in through its provider (OAuth2) has no password here: it
  // logs on by its name, as with a remembered password.
  if (UsesOAuth(s_.Settings)) return NameOutcome::RememberedLogIn;
  if (!IsYes(s_.Settings.RememberPassword) || s_.CurrentPassword.trimmed().isEmpty())
    return NameOutcome::FocusPassword;
  return NameOutcome::RememberedLogIn;
}

bool LoginLogic::Ok(const QString& typedName, const QString& typedPassword, bool checkOnStartup,
                    bool remembered) {
  QString name = typedName.trimmed();
  // One account whatever the letter case it is typed in.
  const QString listed = ListedAccountName(s_, name);
  if (!listed.isEmpty()) name = listed;
  // The name becomes a directory below the mail tree and a settings section: refuse
  // one that cannot be a single directory name before anything uses it.
  const QString problem = UserNameProblem(name);
  if (!problem.isEmpty()) {
    prompts_.MsgBox(problem + CRLF + QStringLiteral("Please enter a valid user name."),
                    QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Stop);
    return false;
  }
  const bool create = listed.isEmpty() && !UserDirExists(name);
  if (create) {
    // A name that a directory or settings section holds in another letter case is not
    // taken over: the user is told and the window stays open.
    const QString taken = AccountNameTaken(s_, name);
    if (!taken.isEmpty()) {
      prompts_.MsgBox(taken, QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Stop);
      return false;
    }
  }
  s_.CurrentUser = name;
  s_.ScrambledPasswordAnswer = {};  // a new log-on asks anew
  KeepPasswordOutOfCoreDumps();
  s_.CurrentPassword = remembered ? s_.CurrentPassword.trimmed() : typedPassword.trimmed();
  if (create) {
    CreateAccount(s_, prompts_, windows_, name);
    s_.CurrentPassword = typedPassword.trimmed();
  }
  s_.Settings.CheckOnStartup = YesNoText(checkOnStartup);
  UserSettings account;
  account.LogOn = ReadUserSetting(s_, name, &UserSettings::LogOn);
  if (UsesOAuth(account)) {
    // No password is typed, kept or compared: the grant the provider gave (kept in the
    // keyring) stands for the proof a matching password gives. Without one the account
    // is authenticated by its first log-on to the server, as a new account is.
    s_.CurrentPassword.clear();
    s_.Authenticated = YesNoText(s_.Tokens && s_.Tokens->HasGrant());
  } else {
    bool known = true;
    const QString stored = ReadStoredPassword(s_, prompts_, &known);
    s_.Authenticated = YesNoText(known && stored.trimmed() == s_.CurrentPassword);
    if (s_.LoginFlags & AccountCreated) StoreUserPassword(s_, prompts_, s_.CurrentPassword);
  }
  s_.Store.Write(QStringLiteral("TORVEL"), s_.CurrentUser + QStringLiteral("\\USER INFO"),
                 QStringLiteral("Authenticate"), s_.Authenticated);
  s_.Store.Write(QStringLiteral("TORVEL"), s_.CurrentUser + QStringLiteral("\\SERVER"),
                 QStringLiteral("Check On Startup"), s_.Settings.CheckOnStartup);
  return true;
}

}  // namespace torvel
