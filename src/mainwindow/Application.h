#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "shell/InstanceLink.h"
#include "shell/Startup.h"
#include "store/windows/Folders.h"

class QTreeWidgetItem;

namespace torvel {

class AutoMail;
class Composer;
class ComposeAddressHost;
class ComposeWiring;
class AddressBookHost;
class DebugLog;
class fAddressBook;
class MailBoxNotification;
class MailBoxReading;
class MailBoxRetrieval;
class MailBoxTools;
class MailStore;
class MailTransport;
class fMailBox;
class fProgress;
class fNewMail;

// The program's wiring: the start-up sequence, the main window with its load steps,
// and the connections between the main window's menus, toolbar, timers and tray and
// the parts that serve them. main() builds one; tests build one with scripted prompts
// and stand-in windows.
//
// It is the main window's host for the start-up and log-in logic (MainWindowHost) and
// for the folder commands (FolderHost).
class Application : public QObject, public MainWindowHost, public FolderHost {
  Q_OBJECT
 public:
  Application(Session& session, UserPrompts& prompts, ShellWindows& windows,
              QObject* parent = nullptr);
  ~Application() override;

  // The start-up: single instance, command line, splash, user list, log-in or first
  // start; then the main window is loaded, its load timer started and it is shown.
  // False when the program ends instead (nothing is shown then).
  bool Start(const QStringList& arguments, SingleInstance& instance);
  // Creates the main window and runs its load steps without showing it (Start does
  // this; tests may call it on their own).
  fMailBox* LoadMainWindow();

  fMailBox* MainWindow() const { return window_.get(); }

  // A mailto: link (from the command line or handed over by a later start): a compose
  // window filled from it. With no one logged in the link waits for the next Log In.
  // Null when the window was not opened (no link, or waiting).
  fNewMail* OpenMailtoLink(const QString& link);
  // The first mailto: link among the command-line words after the program name.
  static QString MailtoArgument(const QStringList& arguments);
  MailStore& Store() { return *store_; }
  fProgress* Progress() const { return progress_; }
  // Reading mail: the message list, the display and the message commands.
  MailBoxReading* Reading() const { return reading_.get(); }
  // Receiving mail: the retrieval, its menu items and timer, the filter rules.
  MailBoxRetrieval* Retrieval() const { return retrieval_.get(); }
  // Composing and sending: CurrentMessage, Send, Queue, "Send Queued Mail".
  Composer& Compose() { return *composer_; }
  // Automatic forwards and receipts.
  AutoMail& Automatic() { return *autoMail_; }
  // New-mail notification: sound, tray, the New Mail Received window.
  MailBoxNotification* Notification() const { return notification_.get(); }

  // The address book window (Mail, Address Book; the toolbar's "address"), not modal,
  // one at a time. Null until first opened.
  fAddressBook* AddressBook() const;
  void ShowAddressBook();
  // The compose window's side of the address book's Mail To (null until there is one).
  AddressBookHost* ComposeHost = nullptr;
  // Printing, search, links, forms data and secure messages.
  MailBoxTools* Tools() const { return tools_.get(); }

  // Ends the program: by default QCoreApplication::exit(0). Tests replace it.
  std::function<void()> EndProgram;

  // Hooks of parts that come later; each does nothing until set.
  std::function<void(const QString& mode)> RetrieveMailHook;     // "check" / "retreive"
  std::function<void()> AutomaticCheckHook;                       // CheckMail timer tick
  // Replaces the message list's own filling when set (tests).
  std::function<void(const QString& folder)> FillMessageListHook;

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

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Wire();
  void FolderClicked(QTreeWidgetItem* item);
  void ShowAbout();
  void EndAtOnce();

  Session& session_;
  UserPrompts& prompts_;
  ShellWindows& windows_;
  std::unique_ptr<MailStore> store_;
  std::unique_ptr<fMailBox> window_;
  std::unique_ptr<MailBoxReading> reading_;
  std::unique_ptr<MailBoxRetrieval> retrieval_;
  std::unique_ptr<MailBoxTools> tools_;
  std::unique_ptr<DebugLog> debugLog_;
  fProgress* progress_ = nullptr;
  std::unique_ptr<Composer> composer_;
  std::unique_ptr<AutoMail> autoMail_;  // automatic forwards and receipts
  std::unique_ptr<MailBoxNotification> notification_;
  std::unique_ptr<ComposeAddressHost> addressHost_;
  void WireCompose();
  std::unique_ptr<ComposeWiring> composeWiring_;  // what compose asks of the program
  QPointer<QWidget> addressBook_;  // the fAddressBook
  QTreeWidgetItem* pressedCurrent_ = nullptr;
  InstanceLink instanceLink_;     // later starts hand their mailto: links over here
  QString pendingMailto_;         // a link that waits for a log-in
  bool busy_ = false;
};

}  // namespace torvel
