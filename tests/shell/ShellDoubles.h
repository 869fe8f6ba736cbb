/*
 * Implements the shell's interfaces in memory, so that its logic runs without a keyring, real
 * windows or a desktop. A test sets public fields and callbacks to choose the answers, runs the
 * logic, and then compares the recorded calls in their order. The window doubles write down their
 * calls as text, but leave out ProcessEvents, so expected lists do not depend on how often events
 * are handled. The host double borrows a status panel from the test, which must outlive it.
 */
#pragma once
// Doubles for the shell's outside services and windows.
#include <QHash>
#include <QStringList>
#include <functional>

#include "shell/PasswordVault.h"
#include "shell/ShellWindows.h"
#include "shell/Startup.h"

namespace torvel::test {

// A keyring in memory; reachable = false makes it behave like no keyring at all, locked
// = true like a keyring that is there but gives and takes nothing (locked, declined).
class MemoryVault : public PasswordVault {
 public:
  bool reachable = true;
  bool locked = false;
  // Counts successful writes; a refused one changes neither this nor the entries.
  int writes = 0;
  QHash<QString, QString> entries;
  // Reachability is tested before the lock, so a vault that is both unreachable and locked answers
  // NoKeyring. A second write for the same key replaces the first.
  Result Write(const QString& a, const QString& p) override {
    if (!reachable) return Result::NoKeyring;
    if (locked) return Result::Unavailable;
    ++writes;
    entries[a] = p;
    return Result::Ok;
  }
  Result Read(const QString& a, QString* p) override {
    if (!reachable) return Result::NoKeyring;
    if (locked) return Result::Unavailable;
    // Asking for the key first keeps an absent entry apart from a stored empty password. The
    // caller's string is written on Ok alone and otherwise keeps its old content.
    if (!entries.contains(a)) return Result::NotFound;
    *p = entries.value(a);
    return Result::Ok;
  }
  Result Remove(const QString& a) override {
    if (!reachable) return Result::NoKeyring;
    if (locked) return Result::Unavailable;
    // Removing an entry twice gives Ok and then NotFound.
    return entries.remove(a) ? Result::Ok : Result::NotFound;
  }
};

// Records what the logic opened; the log-in and wizard do what the test says.
class FakeWindows : public ShellWindows {
 public:
  QStringList calls;
  std::function<bool()> onLogin = [] { return true; };
  std::function<void()> onWizard = [] {};
  void ShowSplash() override { calls << QStringLiteral("ShowSplash"); }
  void CloseSplash() override { calls << QStringLiteral("CloseSplash"); }
  void ProcessEvents() override {}
  bool RunLogin() override {
    // The call is recorded before the callback runs, so the callback already finds it in the list.
    calls << QStringLiteral("RunLogin");
    return onLogin();
  }
  void RunSetupWizard() override {
    calls << QStringLiteral("RunSetupWizard");
    onWizard();
  }
  void RunOptions() override { calls << QStringLiteral("RunOptions"); }
};

// The main window as the start-up steps see it.
class FakeHost : public MainWindowHost {
 public:
  explicit FakeHost(StatusPanel& status) : status_(status) {}
  QStringList calls;
  WindowGeometry applied, current;
  bool minimised = false;
  bool authenticatedAnswer = true;
  // Stays at -1 until a margin is set. SetViewerRightMargin adds nothing to the calls, so tests
  // read this field instead.
  int margin = -1;
  int viewerWidth = 9435;
  bool checkTimer = false;

  void ProcessEvents() override {}
  void SendToBackRaiseSplash() override { calls << QStringLiteral("SendToBack"); }
  void CloseSplash() override { calls << QStringLiteral("CloseSplash"); }
  void ShowTrayIcon() override { calls << QStringLiteral("ShowTrayIcon"); }
  void ApplyGeometry(const WindowGeometry& g) override { applied = g; calls << QStringLiteral("ApplyGeometry"); }
  WindowGeometry CurrentGeometry() const override { return current; }
  bool IsMinimised() const override { return minimised; }
  StatusPanel& Status() override { return status_; }
  void BuildFolderTree() override { calls << QStringLiteral("BuildFolderTree"); }
  void ClearFolderTree() override { calls << QStringLiteral("ClearFolderTree"); }
  void SelectFolder(const QString& f) override { calls << QStringLiteral("SelectFolder ") + f; }
  bool EnsureAuthenticated() override { calls << QStringLiteral("EnsureAuthenticated"); return authenticatedAnswer; }
  void ShowNotAuthenticated() override { calls << QStringLiteral("ShowNotAuthenticated"); }
  void FillMessageList(const QString& f) override { calls << QStringLiteral("FillMessageList ") + f; }
  void ClearMessageList() override { calls << QStringLiteral("ClearMessageList"); }
  void ClearHeaderAndViewer() override { calls << QStringLiteral("ClearHeaderAndViewer"); }
  int ViewerWidthTwips() const override { return viewerWidth; }
  void SetViewerRightMargin(int t) override { margin = t; }
  // The flag becomes part of the entry, so switching on and switching off compare as different
  // calls.
  void SetCheckTimer(bool on) override { checkTimer = on; calls << QStringLiteral("SetCheckTimer %1").arg(on); }
  void StopLoadTimer() override { calls << QStringLiteral("StopLoadTimer"); }
  void RetrieveMail(const QString& mode) override { calls << QStringLiteral("RetrieveMail ") + mode; }
  void EmptyTrash() override { calls << QStringLiteral("EmptyTrash"); }

 private:
  StatusPanel& status_;
};

// A status panel that only remembers its text.
class TextPanel : public StatusPanel {
 public:
  QString text;
  // The history of what was shown. SetText changes the current text without adding to it, while a
  // status code is added here and leaves the current text alone.
  QStringList shown;
  void ShowStatusCode(int code) override { shown << QString::number(code); }
  void ShowStatusText(const QString& t) override { text = t; shown << t; }
  void SetText(const QString& t) override { text = t; }
  QString Text() const override { return text; }
};

}  // namespace torvel::test
