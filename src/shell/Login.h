#pragma once
#include <QString>

#include "core/Session.h"
#include "shell/ShellWindows.h"
#include "core/UserPrompts.h"

namespace torvel {

// The logic of the log-in window fLogin; the window forwards its events here.
class LoginLogic {
 public:
  LoginLogic(Session& session, UserPrompts& prompts, ShellWindows& windows)
      : s_(session), prompts_(prompts), windows_(windows) {}

  // When the window loads: the check box's state (ticked when "Check On Startup"
  // in memory reads "True").
  bool InitialCheckOnStartup() const;
  // On activation: the name to prefill (CurrentUser) when LoginFlags holds
  // PrefillUser, else nothing; the focus then goes to the password box.
  bool IsPrefill() const { return (s_.LoginFlags & LoginFlag::PrefillUser) != 0; }
  QString PrefillName() const { return s_.CurrentUser; }

  enum class NameOutcome { Nothing, FocusPassword, RememberedLogIn };
  // The user name box lost the focus with typed in it. RememberedLogIn: the window
  // empties the password label, hides the password box and performs OK at once
  // (Ok() with remembered = true).
  NameOutcome NameLeft(const QString& typed);

  // "OK": sets the log-in state and stores what the log-in stores. remembered is
  // true for the log-in with the remembered password. False when the name cannot be
  // an account (the user was told): the window stays open.
  bool Ok(const QString& typedName, const QString& typedPassword, bool checkOnStartup,
          bool remembered);

 private:
  Session& s_;
  UserPrompts& prompts_;
  ShellWindows& windows_;
};

}  // namespace torvel
