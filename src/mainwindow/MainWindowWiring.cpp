/*
 * Connects the main window's menus, folder tree and timers to the program's actions, and gives
 * those actions their access to the window. Menu handlers call free functions such as NewFolder or
 * LogOut with this object as host, and these call back through its methods to change the tree,
 * list, viewer, cursor or tray. The reading and retrieval parts arrive later through Connect, so
 * methods that use them test for null and then do nothing or work on the bare widgets. The object
 * registers itself as the window's Actions and as a filter on the tree's viewport, and its
 * destructor takes both back.
 */
#include "mainwindow/MainWindowWiring.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "core/DebugLog.h"
#include "core/Session.h"
#include "core/Status.h"
#include "core/UserPrompts.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxRetrieval.h"
#include "mainwindow/fMenu.h"
#include "reading/windows/MessageDisplay.h"
#include "shell/ShellWindows.h"
#include "shell/windows/AppShellWindows.h"
#include "shell/windows/fAbout.h"
#include "shell/windows/fProgress.h"
#include "shell/windows/fSplash.h"
#include "store/FolderList.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"

namespace torvel {

MainWindowWiring::MainWindowWiring(Session& session, UserPrompts& prompts, ShellWindows& windows,
                                   MailStore& store, fMailBox& window, fProgress& progress,
                                   DebugLog& debugLog, ProgramEnd* end, QObject* parent)
    : QObject(parent),
      session_(session),
      prompts_(prompts),
      windows_(windows),
      store_(store),
      window_(window),
      progress_(progress),
      debugLog_(debugLog),
      end_(end) {
  fMailBox* w = &window_;
  // From here on the window can call this object, although reading_ and retrieval_ are not set
  // until Connect.
  w->Actions = this;

  connect(w->loadtimer, &QTimer::timeout, this, [this] { CheckOnStartup(session_, *this); });

  // File menu.
  connect(w->menu_file_new_folder, &QAction::triggered, this, [this] { NewFolder(store_, *this); });
  connect(w->menu_file_new_sub_folder, &QAction::triggered, this,
          [this] { NewSubFolder(store_, *this); });
  connect(w->menu_file_delete_folder, &QAction::triggered, this,
          [this] { DeleteFolder(store_, *this); });
  connect(w->menu_file_rename_folder, &QAction::triggered, this,
          [this] { RenameFolder(store_, *this); });
  // "Empty Trash": the File menu and Trash's popup in the folder tree.
  connect(w->menu_file_empty_trash, &QAction::triggered, this,
          [this] { EmptyTrashNow(store_, *this); });
  connect(w->Popups->menu_trash_empty, &QAction::triggered, this,
          [this] { EmptyTrashNow(store_, *this); });
  // Qt emits customContextMenuRequested only under this policy.
  w->mbFolders->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(w->mbFolders, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QTreeWidget* tree = window_.mbFolders;
    const QTreeWidgetItem* item = tree->itemAt(pos);
    // itemAt gives null for a point below the last folder, and folders other than Trash have no
    // popup here. The position is in viewport coordinates, hence the mapping through the viewport.
    if (item && FolderPath(item) == QLatin1String("Trash"))
      window_.Popups->Trash->popup(tree->viewport()->mapToGlobal(pos));
  });
  connect(w->menu_file_log_in, &QAction::triggered, this, [this] {
    // A login that does not succeed ends the program; LoggedIn is emitted only after one that
    // does.
    if (!LogIn(session_, prompts_, windows_, *this)) EndAtOnce();
    else Q_EMIT LoggedIn();
  });
  connect(w->menu_file_log_out, &QAction::triggered, this, [this] { LogOut(session_, *this); });

  // Mail menu: retrieval (the tray's two items are served by the window itself).
  connect(w->menu_mail_check, &QAction::triggered, this, [this] {
    // Before Connect the menu item does nothing.
    if (retrieval_) retrieval_->RetrieveFromMenu(QStringLiteral("check"));
  });
  connect(w->menu_mail_retreive, &QAction::triggered, this, [this] {
    if (retrieval_) retrieval_->RetrieveFromMenu(QStringLiteral("retreive"));
  });

  // Tools, Debug and Help menus.
  connect(w->menu_tools_options, &QAction::triggered, this, [this] { windows_.RunOptions(); });
  connect(w->menu_tools_reindex, &QAction::triggered, this, [this] { ReindexFolders(store_, *this); });
  connect(w->menu_debug_options, &QAction::triggered, this, [this] { DebugOptions(store_, this); });
  connect(w->menu_help_about, &QAction::triggered, this, &MainWindowWiring::ShowAbout);

  // The tray menu's items served by the start-up windows.
  connect(w->Popups->menu_tray_options, &QAction::triggered, this, [this] { windows_.RunOptions(); });
  connect(w->Popups->menu_tray_about, &QAction::triggered, this, &MainWindowWiring::ShowAbout);

  // A click on a folder lists it; so does a click on the folder already selected.
  QTreeWidget* tree = w->mbFolders;
  // The two signals share the work so that one click lists a folder once. With A current, a press
  // on B leaves pressedCurrent_ null, currentItemChanged lists B, and itemClicked adds nothing. A
  // press on A changes no current item, but pressedCurrent_ is A, so itemClicked lists it again.
  connect(tree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { FolderClicked(item); });
  connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item == pressedCurrent_) FolderClicked(item);
    // Forgotten after each click, so the pointer cannot match a later click by accident.
    pressedCurrent_ = nullptr;
  });
  // Mouse presses are delivered to the viewport, not to the tree widget itself, so the filter has
  // to sit there.
  tree->viewport()->installEventFilter(this);
}

MainWindowWiring::~MainWindowWiring() {
  // Qt keeps override cursors on a stack; a wait cursor still set by SetBusy would otherwise
  // outlive this object.
  if (busy_) QApplication::restoreOverrideCursor();
  // Keeps the window from calling into a destroyed object.
  window_.Actions = nullptr;
  window_.mbFolders->viewport()->removeEventFilter(this);
}

// A separate step because the retrieval's constructor itself takes a MainWindowWiring. Only the
// addresses are kept, so both objects must stay alive while this one can still be called.
void MainWindowWiring::Connect(MailBoxReading& reading, MailBoxRetrieval& retrieval) {
  reading_ = &reading;
  retrieval_ = &retrieval;
}

// Notes whether a press landed on the folder that is already current. The filter runs before the
// tree handles the press, so currentItem is still the old one; after the tree's own handling the
// pressed item would nearly always look current. The event is passed on unchanged.
bool MainWindowWiring::eventFilter(QObject* watched, QEvent* e) {
  if (watched == window_.mbFolders->viewport() && e->type() == QEvent::MouseButtonPress) {
    QTreeWidget* tree = window_.mbFolders;
    QTreeWidgetItem* at = tree->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    pressedCurrent_ = at && at == tree->currentItem() ? at : nullptr;
  }
  return QObject::eventFilter(watched, e);
}

void MainWindowWiring::FolderClicked(QTreeWidgetItem* item) {
  // Qt reports a null item when the tree is left without a current one.
  if (!item) return;
  ShowFolder(store_, *this, FolderPath(item));
}

void MainWindowWiring::ShowAbout() {
  fAbout about(&window_);
  about.exec();
}

void MainWindowWiring::EndAtOnce() { window_.EndProgramAtOnce(); }

// ---- MailBoxActions ----

void MainWindowWiring::RetrieveByUser(const QString& mode) {
  if (retrieval_) retrieval_->RetrieveByUser(mode);
}

void MainWindowWiring::Closing() { CloseMainWindow(session_, *this); }

void MainWindowWiring::EndProgram() {
  // Without a ProgramEnd the event loop is simply left with exit code 0.
  if (end_) end_->EndProgram();
  else QCoreApplication::exit(0);
}

void MainWindowWiring::AttachmentPanelClicked() {
  if (reading_) reading_->ShowAttachmentsMenu(QCursor::pos());
}

// ---- RuleFolders ----

QStringList MainWindowWiring::FolderPaths() { return ListFolders(session_); }

QString MainWindowWiring::MakeFolder() {
  // The same question as File, New Folder, the folder made and the tree rebuilt.
  const QStringList before = ListFolders(session_);
  // NewFolder returns nothing used here, so the new folder is found by comparing the lists before
  // and after. With Inbox and Trash before and Inbox, Trash and Work after, the result is "Work";
  // if several paths are new, the first in list order is returned.
  NewFolder(store_, *this);
  for (const QString& path : ListFolders(session_))
    if (!before.contains(path)) return path;
  // No new path appeared, so the caller gets an empty string.
  return QString();
}

// ---- MainWindowHost ----

void MainWindowWiring::ProcessEvents() { windows_.ProcessEvents(); }

void MainWindowWiring::SendToBackRaiseSplash() {
  window_.lower();
  // The splash is reachable only through AppShellWindows; with any other ShellWindows the main
  // window is just lowered.
  if (auto* shell = dynamic_cast<AppShellWindows*>(&windows_))
    if (fSplash* splash = shell->Splash()) splash->raise();
}

void MainWindowWiring::CloseSplash() { windows_.CloseSplash(); }

void MainWindowWiring::ShowTrayIcon() {
  // The popup-menu window fMenu is loaded with the main window.
  window_.SetTrayState(fMailBox::TrayState::Visible);
}

void MainWindowWiring::ApplyGeometry(const WindowGeometry& g) {
  // Nothing stored yet (a first start): a comfortable share of the screen instead of
  // the small design size; what is stored at exit wins from then on.
  window_.SetPlace(fMailBox::IsUnstoredPlace(g) ? window_.FirstStartPlace() : g);
}

WindowGeometry MainWindowWiring::CurrentGeometry() const { return window_.Place(); }

bool MainWindowWiring::IsMinimised() const { return window_.isMinimized(); }


StatusPanel& MainWindowWiring::Status() { return *window_.StatusCtl; }

// Without the torvel:: qualifier the name would find this member, not the free function. The same
// holds for SelectFolder, EnsureAuthenticated and EmptyTrash below.
void MainWindowWiring::BuildFolderTree() { torvel::BuildFolderTree(store_, *this); }

void MainWindowWiring::ClearFolderTree() {
  // Keeps currentItemChanged from reaching FolderClicked while the items go; signals work again
  // when the blocker leaves scope.
  QSignalBlocker block(window_.mbFolders);
  window_.mbFolders->clear();
}

void MainWindowWiring::SelectFolder(const QString& folder) { torvel::SelectFolder(store_, *this, folder); }

bool MainWindowWiring::EnsureAuthenticated() { return torvel::EnsureAuthenticated(session_, prompts_); }

void MainWindowWiring::ShowNotAuthenticated() {
  prompts_.MsgBox(NotAuthenticatedText(), QStringLiteral("TORVEL Error"), Buttons::OK, Icon::None);
}

void MainWindowWiring::FillMessageList(const QString& folder) {
  if (reading_) reading_->List().FillMessageList(folder);
}

void MainWindowWiring::ClearMessageList() {
  if (reading_) {
    reading_->List().ClearMessageList();
    return;
  }
  // Before Connect there is no list object, so the rows are taken straight out of the model; the
  // count test avoids asking for the removal of zero rows.
  QAbstractItemModel* m = window_.MessageListModel();
  if (m && m->rowCount() > 0) m->removeRows(0, m->rowCount());
}

void MainWindowWiring::ClearHeaderAndViewer() {
  if (reading_) {
    reading_->Display().ClearViewer();
    return;
  }
  // The same fallback for the viewer: until reading_ is set, the two widgets are cleared directly.
  window_.mbMisc->clear();
  window_.mbText->clear();
}

int MainWindowWiring::ViewerWidthTwips() const { return int(window_.ViewerWidthTwips()); }

void MainWindowWiring::SetViewerRightMargin(int twips) { window_.SetRightMarginTwips(twips); }

void MainWindowWiring::SetCheckTimer(bool on) {
  // Starting a timer that is already running restarts its interval, so the next check is a full
  // interval away from this call.
  if (on) window_.CheckMail->start();
  else window_.CheckMail->stop();
}

void MainWindowWiring::StopLoadTimer() { window_.loadtimer->stop(); }

void MainWindowWiring::RetrieveMail(const QString& mode) {
  // Goes to Run and not to RetrieveByUser, so a failure here is neither logged nor held in the
  // panel by that method.
  if (retrieval_) retrieval_->Run(mode);
}

void MainWindowWiring::EmptyTrash() { torvel::EmptyTrash(store_); }

void MainWindowWiring::RepairStore() { store_.RepairStore(); }

// ---- FolderHost ----

QTreeWidget* MainWindowWiring::FolderTree() { return window_.mbFolders; }

void MainWindowWiring::SetCaption(const QString& caption) { window_.setWindowTitle(caption); }

void MainWindowWiring::ClearViewer() { ClearHeaderAndViewer(); }

void MainWindowWiring::SetListHeadings() {
  QAbstractItemModel* m = window_.MessageListModel();
  // A model with fewer than six columns is left untouched. The sixth heading is set to an empty
  // text, so the loop covers all six.
  if (!m || m->columnCount() < 6) return;
  const QStringList headings = {QStringLiteral("Sender"), QStringLiteral("Rd"),
                                QStringLiteral("St"),     QStringLiteral("Subject"),
                                QStringLiteral("Sent"),   QString()};
  for (int i = 0; i < 6; ++i) m->setHeaderData(i, Qt::Horizontal, headings[i]);
}

void MainWindowWiring::SetBusy(bool busy) {
  // Repeated calls with the same value change nothing, which keeps Qt's cursor stack balanced: two
  // calls with true push one wait cursor, and a single false removes it.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

void MainWindowWiring::TrayToPlain() { window_.SetTrayState(fMailBox::TrayState::Visible); }

}  // namespace torvel
