#pragma once
#include <QObject>

#include "mainwindow/fMailBox.h"
#include "retrieval/windows/RuleWindows.h"
#include "shell/Startup.h"
#include "store/windows/Folders.h"

class QTreeWidgetItem;

namespace torvel {

class DebugLog;
class MailBoxReading;
class MailBoxRetrieval;
class MailStore;
class ShellWindows;
class fProgress;

// How the program ends. main() passes none: the event loop ends
// (QCoreApplication::exit(0)); the test harness counts the ends instead.
class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  virtual void EndProgram() = 0;
};

// The main window's own wiring: it is the host of the start-up and log-in logic
// (MainWindowHost) and of the folder commands (FolderHost), and serves what the window
// asks for (MailBoxActions). It connects the folder tree's clicks, the File menu's
// folder, trash and log-in items, the Mail menu's retrieval items, the Tools, Debug and
// Help items served by the start-up windows and the load timer. It gives the rule
// windows the folders (RuleFolders).
class MainWindowWiring : public QObject,
                         public MainWindowHost,
                         public FolderHost,
                         public MailBoxActions,
                         public RuleFolders {
  Q_OBJECT
 public:
  MainWindowWiring(Session& session, UserPrompts& prompts, ShellWindows& windows, MailStore& store,
                   fMailBox& window, fProgress& progress, DebugLog& debugLog, ProgramEnd* end,
                   QObject* parent = nullptr);
  ~MainWindowWiring() override;

  // The parts that list messages and retrieve mail, once they are made.
  void Connect(MailBoxReading& reading, MailBoxRetrieval& retrieval);

  // Ends the program without the closing steps (the log-in cancelled).
  void EndAtOnce();

  // ---- MainWindowHost ----
  void ProcessEvents() override;
  void SendToBackRaiseSplash() override;
  void CloseSplash() override;
  void ShowTrayIcon() override;
  void ApplyGeometry(const WindowGeometry& g) override;
  WindowGeometry CurrentGeometry() const override;
  bool IsMinimised() const override;
  StatusPanel& Status() override;
  void BuildFolderTree() override;
  void ClearFolderTree() override;
  void SelectFolder(const QString& folder) override;
  bool EnsureAuthenticated() override;
  void ShowNotAuthenticated() override;
  void FillMessageList(const QString& folder) override;
  void ClearMessageList() override;
  void ClearHeaderAndViewer() override;
  int ViewerWidthTwips() const override;
  void SetViewerRightMargin(int twips) override;
  void SetCheckTimer(bool on) override;
  void StopLoadTimer() override;
  void RetrieveMail(const QString& mode) override;
  void EmptyTrash() override;
  void RepairStore() override;

  // ---- FolderHost ----
  QTreeWidget* FolderTree() override;
  void SetCaption(const QString& caption) override;
  void ClearViewer() override;
  void SetListHeadings() override;
  void SetBusy(bool busy) override;
  void TrayToPlain() override;

  // ---- MailBoxActions ----
  void RetrieveByUser(const QString& mode) override;
  void Closing() override;
  void EndProgram() override;
  void AttachmentPanelClicked() override;

  // ---- RuleFolders: the folders on disk; "New Folder…" is File, New Folder ----
  QStringList FolderPaths() override;
  bool CanMakeFolder() override { return true; }
  QString MakeFolder() override;

 Q_SIGNALS:
  // File "Log In" has logged a user in.
  void LoggedIn();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FolderClicked(QTreeWidgetItem* item);
  void ShowAbout();

  Session& session_;
  UserPrompts& prompts_;
  ShellWindows& windows_;
  MailStore& store_;
  fMailBox& window_;
  fProgress& progress_;
  DebugLog& debugLog_;
  ProgramEnd* end_;
  MailBoxReading* reading_ = nullptr;
  MailBoxRetrieval* retrieval_ = nullptr;
  QTreeWidgetItem* pressedCurrent_ = nullptr;
  bool busy_ = false;
};

}  // namespace torvel
