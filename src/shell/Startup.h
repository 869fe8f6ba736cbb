#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "core/Session.h"
#include "shell/SettingsIO.h"
#include "shell/ShellWindows.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"

class QLockFile;

namespace torvel {


// One running program per user: a lock file in ProgramDir. A second program finds it
// held and leaves the first undisturbed.
class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  // True when this program now holds the lock (or already did). The data directory
  // (ProgramDir) is made first when missing (0700); one that belongs to another user or
  // that group or others can write to is not used: Acquire is false and Problem says
  // why.
  bool Acquire();
  // Why the data directory cannot be used; empty when it can.
  QString Problem() const { return problem_; }

 private:
  std::unique_ptr<QLockFile> lock_;
  bool held_ = false;
  QString problem_;
};

// The command-line words after the program name, joined by one blank: the whole
// command line as the program sees it.
QString CommandLineText(const QStringList& arguments);

enum class StartOutcome { LoadMainWindow, EndProgram };

// The start-up sequence up to loading the main window: single instance, the command
// line word debug, the splash, the user list, then the log-in window, the first-start
// dialogs or nothing. EndProgram: the program ends now (data directory not safe to use,
// second instance, first start cancelled, log-in cancelled). On LoadMainWindow the caller runs MainWindowLoad,
// starts the 500 ms load timer and shows the main window.
StartOutcome StartUp(Session& session, UserPrompts& prompts, ShellWindows& windows,
                     SingleInstance& instance, const QString& commandLine);

// What the main window offers the start-up, log-in and closing steps (the main
// window's wiring implements it): its panes, its timers and the folder tree, the
// message list and the viewer.
class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;
  virtual void ProcessEvents() = 0;
  virtual void SendToBackRaiseSplash() = 0;
  virtual void CloseSplash() = 0;
  virtual void ShowTrayIcon() = 0;      // and load the popup-menu window fMenu
  virtual void ApplyGeometry(const WindowGeometry& g) = 0;  // twips
  virtual WindowGeometry CurrentGeometry() const = 0;       // twips
  virtual bool IsMinimised() const = 0;
  virtual StatusPanel& Status() = 0;
  virtual void BuildFolderTree() = 0;
  virtual void ClearFolderTree() = 0;
  virtual void SelectFolder(const QString& folder) = 0;
  virtual bool EnsureAuthenticated() = 0;  // shows the not-authenticated message itself
  virtual void ShowNotAuthenticated() = 0; // the not-authenticated message, "TORVEL Error"
  virtual void FillMessageList(const QString& folder) = 0;
  virtual void ClearMessageList() = 0;
  virtual void ClearHeaderAndViewer() = 0;
  virtual int ViewerWidthTwips() const = 0;
  virtual void SetViewerRightMargin(int twips) = 0;  // and the hidden formatting box's
  virtual void SetCheckTimer(bool on) = 0;           // the automatic-check timer
  virtual void StopLoadTimer() = 0;
  virtual void RetrieveMail(const QString& mode) = 0;  // "retreive" or "check"
  virtual void EmptyTrash() = 0;
  // Clears what a crash left in the user's mail tree (records of moved messages,
  // scratch files) before his folders are listed.
  virtual void RepairStore() {}
};

// The main window's load steps. A failing step is skipped; outside debug mode the
// user is told in a "TORVEL Error" box.
void MainWindowLoad(Session& session, UserPrompts& prompts, MainWindowHost& host);
// The load timer fired: check mail once when "Check On Startup" is "True".
void CheckOnStartup(Session& session, MainWindowHost& host);

// File "Log In". False when the log-in window was cancelled: end the program at once.
bool LogIn(Session& session, UserPrompts& prompts, ShellWindows& windows, MainWindowHost& host);
// File "Log Out".
void LogOut(Session& session, MainWindowHost& host);
// The closing steps of the main window (File "&Exit", the close box). The tray's
// "Exit" and the log-in's "Cancel" skip them: they end the program with
// QCoreApplication::exit(), which (unlike QApplication::quit() in Qt 6) sends no close
// event to the windows.
void CloseMainWindow(Session& session, MainWindowHost& host);

}  // namespace torvel
