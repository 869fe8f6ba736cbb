#pragma once
#include <QPointer>

#include "shell/ShellWindows.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "shell/windows/fSplash.h"

namespace torvel {

class MainWindowHost;

// ShellWindows with the real windows. RunOptions opens the Options dialog, over the
// main window and with it as the dialog's host once the program has given it one
// (SetMainWindow); before that (a new account's last question) over no window.
class AppShellWindows : public ShellWindows {
 public:
  AppShellWindows(Session& session, UserPrompts& prompts) : s_(session), prompts_(prompts) {}
  ~AppShellWindows() override;

  void ShowSplash() override;
  void CloseSplash() override;
  void ProcessEvents() override;
  bool RunLogin() override;
  void RunSetupWizard() override;
  void RunOptions() override;

  void SetMainWindow(MainWindowHost* host, QWidget* window);
  fSplash* Splash() const { return splash_; }

 private:
  Session& s_;
  UserPrompts& prompts_;
  QPointer<fSplash> splash_;
  MainWindowHost* host_ = nullptr;
  QPointer<QWidget> window_;
};

}  // namespace torvel
