#pragma once

namespace torvel {

// The windows the start-up and log-in logic opens. The application implements them
// with the real windows (fSplash, fLogin, fSetup, the Options dialog); tests with
// doubles.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  virtual void ShowSplash() = 0;   // not modal
  virtual void CloseSplash() = 0;
  virtual void ProcessEvents() = 0;  // lets pending window events run
  // Shows the log-in window fLogin modally. False when the user chose "Cancel":
  // the program must end at once.
  virtual bool RunLogin() = 0;
  // Shows the new-user wizard fSetup modally.
  virtual void RunSetupWizard() = 0;
  // Shows the Options dialog modally.
  virtual void RunOptions() = 0;
};

}  // namespace torvel
