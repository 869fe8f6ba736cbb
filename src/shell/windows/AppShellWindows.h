#pragma once
#include <QPointer>
#include <functional>

#include "shell/ShellWindows.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "shell/windows/fSplash.h"

namespace torvel {

// ShellWindows with the real windows. RunOptionsHook opens the Options dialog (set by
// the application once that dialog exists; until then "Options" does nothing).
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

  std::function<void()> RunOptionsHook;
  fSplash* Splash() const { return splash_; }

 private:
  Session& s_;
  UserPrompts& prompts_;
  QPointer<fSplash> splash_;
};

}  // namespace torvel
