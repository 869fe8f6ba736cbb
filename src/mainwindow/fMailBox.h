#pragma once
#include <QMainWindow>
#include <array>
#include <memory>

#include "shell/SettingsIO.h"

class QAbstractItemModel;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPrinter;
class QSplitter;
class QSplitterHandle;
class QStandardItemModel;
class QStatusBar;
class QSystemTrayIcon;
class QTableView;
class QTextEdit;
class QTimer;
class QToolBar;
class QTreeWidget;

namespace torvel {

class Session;
class StatusController;
class UserPrompts;
class fMenu;

// What the main window asks of the program it belongs to (the wiring implements it).
class MailBoxActions {
 public:
  virtual ~MailBoxActions() = default;
  // Runs a retrieval the user started, in the mode "check" or "retreive" (its
  // failure stays in the status panel until the user's next action).
  virtual void RetrieveByUser(const QString& mode) = 0;
  // The closing steps: load timer off, geometry stored unless minimised, Trash emptied
  // when the user wants it.
  virtual void Closing() = 0;
  // Ends the program.
  virtual void EndProgram() = 0;
  // A click on the Attachment panel (the attachment menu).
  virtual void AttachmentPanelClicked() = 0;
};

// The main window: toolbar, folder tree, message list, header box, message viewer and
// status bar, separated by three splitters, with the menus from which the program's
// commands start. Every menu item and toolbar button is a public QAction; the code
// that serves a command connects to its triggered() signal. Toolbar buttons dispatch
// to the menu item of the same command, so a command is served in one place.
class fMailBox : public QMainWindow {
  Q_OBJECT
 public:
  fMailBox(Session& session, UserPrompts& prompts, QWidget* parent = nullptr);
  ~fMailBox() override;

  Session& session() { return session_; }
  UserPrompts& prompts() { return prompts_; }

  // ---- panes ----
  QToolBar* mbToolBar = nullptr;
  QTreeWidget* mbFolders = nullptr;  // folder tree
  QTableView* mbBranchs = nullptr;   // message list, six columns
  QTextEdit* mbMisc = nullptr;       // header box (read-only, grey, bold 8.25 pt)
  QTextEdit* mbText = nullptr;       // message viewer
  // The attachments of the message shown (name and size), above the viewer and below
  // the header box; hidden when it has none. Activating an entry saves it.
  QListWidget* mbAttachments = nullptr;
  QWidget* ViewerPane = nullptr;     // mbAttachments over mbText
  QStatusBar* StatusBar1 = nullptr;

  // The three splitter bars (handles of the splitters below) and their splitters:
  // MainSplit (vertical) holds TopSplit and LowerSplit, cmdHSplit between them;
  // TopSplit (horizontal) holds mbFolders | mbBranchs, cmdVSplit between them;
  // LowerSplit (vertical) holds mbMisc and mbText, cmdHSplit1 between them.
  QSplitter* MainSplit = nullptr;
  QSplitter* TopSplit = nullptr;
  QSplitter* LowerSplit = nullptr;
  QSplitterHandle* cmdVSplit = nullptr;
  QSplitterHandle* cmdHSplit = nullptr;
  QSplitterHandle* cmdHSplit1 = nullptr;

  // Status bar panels, left to right: Attachment (paper clip, hidden unless the shown
  // message has attachments), Status (the status text), CAPS, NUM, INS, date, time.
  QLabel* Attachment = nullptr;
  QLabel* Status = nullptr;
  QLabel* panelCaps = nullptr;
  QLabel* panelNum = nullptr;
  QLabel* panelIns = nullptr;
  QLabel* panelDate = nullptr;
  QLabel* panelTime = nullptr;

  // ---- components that are not seen ----
  QSystemTrayIcon* TrayIcon = nullptr;  // null where the desktop has no notification area
  QTextEdit* mbTempText = nullptr;    // hidden scratch rich-text box
  QListWidget* mbSort = nullptr;      // hidden sorted list box
  QTimer* loadtimer = nullptr;        // 500 ms, one-shot: check on start-up
  QTimer* TimerError = nullptr;       // 2000 ms, one-shot: status text back to idle
  StatusController* StatusCtl = nullptr;  // the status panel's logic (owns TimerError)
  QTimer* CheckMail = nullptr;        // 60000 ms: the automatic check
  fMenu* Popups = nullptr;            // the hidden popup-menu window (objectName fMenu)
  // The printer chosen in Print Setup (created on first use), used for printing.
  QPrinter& Printer();

  // ---- menus ----
  QMenu* menu_file = nullptr;
  QAction* menu_file_new_folder = nullptr;
  QAction* menu_file_new_sub_folder = nullptr;
  QAction* menu_file_delete_folder = nullptr;
  QAction* menu_file_rename_folder = nullptr;
  QAction* menu_file_empty_trash = nullptr;  // "Empty Trash", with a question
  QAction* menu_file_print = nullptr;  // "Print Message", Ctrl+P
  QAction* menu_file_print_setup = nullptr;
  QAction* menu_file_log_in = nullptr;
  QAction* menu_file_log_out = nullptr;
  QAction* menu_file_exit = nullptr;  // "&Exit", Ctrl+F4

  QMenu* menu_edit = nullptr;
  QAction* menu_edit_mark_folder_read = nullptr;
  QAction* menu_edit_mark_folder_unread = nullptr;
  QAction* menu_edit_mark_all_read = nullptr;
  QAction* menu_edit_change_subject = nullptr;
  QAction* menu_edit_delete = nullptr;  // "Delete Message"

  QMenu* menu_mail = nullptr;
  QAction* menu_mail_check = nullptr;     // "Check Mail"
  QAction* menu_mail_retreive = nullptr;  // "Retreive Mail", Ctrl+R
  QAction* menu_mail_send = nullptr;      // "Send Queued Mail", Ctrl+S
  QAction* menu_mail_view_recieved = nullptr;
  QAction* menu_mail_view_source = nullptr;
  QAction* menu_mail_new = nullptr;       // "Create New Message"
  QAction* menu_mail_reply = nullptr;     // "Reply to Message"
  QAction* menu_mail_replyall = nullptr;  // "Reply to All"
  QAction* menu_mail_forward = nullptr;   // "Forward Message"
  QAction* menu_mail_address = nullptr;   // "Address Book", Ctrl+A

  QMenu* menu_tools = nullptr;
  QAction* menu_tools_find = nullptr;           // Ctrl+F
  QAction* menu_tools_encrypt = nullptr;        // "Encrypt/Decrypt saved message"
  QAction* menu_tools_reindex = nullptr;        // "Re-Index Folders"
  QAction* menu_tools_convert_forms = nullptr;  // "Convert HTML Forms data"
  QAction* menu_tools_message_info = nullptr;   // "Message Information"
  QAction* menu_tools_options = nullptr;        // "&Options"
  QAction* menu_tools_rules = nullptr;          // "&Filter/Rules"

  QMenu* menu_help = nullptr;
  QAction* menu_help_contents = nullptr;
  QAction* menu_help_about = nullptr;

  QMenu* menu_debug = nullptr;  // "&Debug", hidden at start
  QAction* menu_debug_capture = nullptr;  // "Capture Mail Commands", checkable
  QAction* menu_debug_options = nullptr;  // "Debug Options"

  // ---- toolbar ----
  // Each button is a QAction whose objectName and data() are its key.
  QAction* ToolbarButton(const QString& key) const;
  // Runs the command of a toolbar key, compared exactly; unknown keys do nothing.
  void DispatchToolbar(const QString& key);

  // ---- layout ----
  // The six column widths of the message list for a list width (any unit), each
  // rounded, halves to even: 48, 8, 8, 78, 40 and 1 shares of 184.
  static std::array<qint64, 6> ColumnWidths(qint64 listWidth);
  // Sets the list's column widths from its present width.
  void ApplyColumnWidths();
  // Lays out what depends on settings and size: the header box and the lower splitter
  // are shown when "Show Status Window" converts to true, hidden otherwise; then the
  // column widths. Runs on every size change.
  void ApplyLayout();
  // The message list's model. The window starts with an empty six-column model.
  void SetMessageListModel(QAbstractItemModel* model);
  QAbstractItemModel* MessageListModel() const;

  // The window's and the splitters' place, in twips (window top and left, its inner
  // height and width; the tops of cmdHSplit and cmdHSplit1 and the left of cmdVSplit
  // in the window's inner coordinates). SetPlace works before and after the window is
  // shown: the splitters take their places once the window is laid out.
  WindowGeometry Place() const;
  void SetPlace(const WindowGeometry& place);
  // The place of a first start (no stored geometry yet): a comfortable share of the
  // screen's free area, centred; the tree a fifth of the width, the list about two
  // fifths of the height, the header box tall enough for its five lines.
  WindowGeometry FirstStartPlace() const;
  // True for the geometry read when none has been stored.
  static bool IsUnstoredPlace(const WindowGeometry& place);

  // The right margin (wrap width) of the viewer and of mbTempText, in twips.
  void SetRightMarginTwips(qint64 twips);
  qint64 ViewerWidthTwips() const;

  // Status panel text (the second panel), without touching the error timer.
  void SetStatusText(const QString& text);
  QString StatusPanelText() const;

  // Shows or hides the "&Debug" menu in the menu bar.
  void SetDebugMenuVisible(bool visible);
  bool DebugMenuVisible() const;

  // Shows the paper clip of the Attachment panel, or hides it.
  void SetAttachmentPanelVisible(bool visible);

  // The tray icon's two states: Visible (plain icon, tool tip "TORVEL") and Notify
  // (new-mail icon, tool tip "New mail"). Nothing happens where there is no tray.
  enum class TrayState { Visible, Notify };
  void SetTrayState(TrayState state);
  TrayState CurrentTrayState() const { return trayState_; }
  // Brings a minimised or hidden window back, in its normal state, to the front.
  void RestoreFromTray();

  // ---- wiring ----
  // What the window's closing, tray retrieval and Attachment panel ask for. Until it
  // is set a close only stops the load timer and ends with QCoreApplication::exit(0).
  MailBoxActions* Actions = nullptr;

  // ---- commands served here ----
  // The tray menu's "Check Mail" and "Retreive Mail": the automatic-check timer off,
  // Actions' RetrieveByUser (mode), the timer on again whether or not it was on before.
  void TrayRetrieve(const QString& mode);
  // Help "Contents": the help file TORVEL.HLP in the program's directory.
  void ShowHelpContents();
  // File "Print Setup": the printer-setup dialog for Printer().
  void ShowPrintSetup();

  // ---- closing ----
  // Closing the window (close box or File "&Exit") runs the closing steps (Actions'
  // Closing) and then ends the program (Actions' EndProgram). EndProgramAtOnce skips
  // the closing steps (the tray's "Exit").
  void EndProgramAtOnce();
  bool Ending() const { return ending_; }

  // A mouse press on the status bar: Ctrl with the right button toggles the "&Debug"
  // menu.
  void StatusBarPressed(Qt::MouseButton button, Qt::KeyboardModifiers mods);

 Q_SIGNALS:
  void Resized();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildPanes();
  void BuildStatusBar();
  void BuildTray();
  void UpdateClock();
  void ApplyPendingSplitters();
  void EndProgram();

  Session& session_;
  UserPrompts& prompts_;
  std::unique_ptr<QPrinter> printer_;
  int h1Twips_ = 3020;
  // The viewer's right margin as last set (-1: never), and whether it follows the viewer.
  qint64 rightMarginTwips_ = -1;
  bool marginFollowsViewer_ = false;
  void ApplyRightMargin();
  QStandardItemModel* defaultModel_ = nullptr;
  QTimer* clock_ = nullptr;
  TrayState trayState_ = TrayState::Visible;
  bool ending_ = false;
  bool splittersPending_ = false;
  WindowGeometry placed_;  // the last place given to SetPlace
};

}  // namespace torvel
