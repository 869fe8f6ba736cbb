/*
 * Shows the splash, log-in, setup and Options windows on demand. The modal ones live only for one
 * call, while the splash is created on first use and kept until it is closed.
 */
#include "shell/windows/AppShellWindows.h"

#include <QCoreApplication>

#include "shell/windows/fLogin.h"
#include "shell/windows/fOptions.h"
#include "shell/windows/fSetup.h"
#include "shell/windows/fSplash.h"

namespace torvel {

AppShellWindows::~AppShellWindows() { delete splash_; }

void AppShellWindows::ShowSplash() {
  if (!splash_) splash_ = new fSplash(s_.DebugMode);
  splash_->show();
  splash_->raise();
}

void AppShellWindows::CloseSplash() {
  if (splash_) splash_->deleteLater();
  // Cleared at once because deleteLater only deletes from the event loop; the next ShowSplash then
  // builds a new window.
  splash_ = nullptr;
}

void AppShellWindows::ProcessEvents() { QCoreApplication::processEvents(); }

bool AppShellWindows::RunLogin() {
  fLogin dlg(s_, prompts_, *this);
  return dlg.exec() == QDialog::Accepted;
}

void AppShellWindows::RunSetupWizard() {
  fSetup dlg(s_, prompts_);
  dlg.exec();
}

void AppShellWindows::SetMainWindow(MainWindowHost* host, QWidget* window) {
  host_ = host;
  window_ = window;
}

void AppShellWindows::RunOptions() { RunOptionsDialog(s_, prompts_, host_, window_.data()); }

}  // namespace torvel
