/*
 * Builds the main window and keeps its layout, leaving the mail work to others: toolbar buttons
 * trigger menu items, and what the window cannot do itself goes through the Actions interface,
 * when one is set. Places are stored in twips and applied in pixels; SetPlace takes a stored
 * place, ApplyPendingSplitters sets the splitters once the window is visible, and Place reads the
 * result back. Event filters on the viewer, the list and the status bar keep margins and columns
 * fitted and turn clicks into commands. Closing runs the closing steps once, guarded by ending_,
 * which the tray's exit sets to skip them.
 */
#include "mainwindow/fMailBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "mainwindow/Icons.h"
#include "mainwindow/fHelp.h"
#include "mainwindow/fMenu.h"
#include "core/Session.h"
#include "core/Status.h"
#include "core/UserPrompts.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

// A yes/no setting converted to a boolean the tolerant way: "True" and "False" in
// any letter case, otherwise a number that is not zero.
bool SettingToBool(const QString& text) {
  // Blanks are dropped first, so " TRUE " still matches the word. Text that is neither word goes
  // to Val, and "2" or "-1" then means yes.
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  return Val(t) != 0;
}

// The menu owns the new action. An empty key leaves the item without a shortcut, which is how
// BuildMenus passes entries that have none.
QAction* AddItem(QMenu* menu, const QString& caption, const QString& name,
                 const QKeySequence& key = QKeySequence()) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  if (!key.isEmpty()) a->setShortcut(key);
  return a;
}

QMenu* AddMenu(QMenuBar* bar, const QString& caption, const QString& name) {
  QMenu* m = bar->addMenu(caption);
  m->setObjectName(name);
  return m;
}

// One toolbar position. All three texts are Latin-1 literals, decoded in BuildToolbar.
struct ToolbarEntry {
  const char* caption;
  // Serves four ends: the action's object name, its data for ToolbarButton, the icon's name and
  // the command in DispatchToolbar. A new key needs a branch there, or its button does nothing.
  const char* key;
  const char* tip;  // empty: the button has no tool tip
};

// Left to right; a null caption is a separator.
const ToolbarEntry kToolbar[] = {
    {"Retreive", "retreive", "Receive and Send mail messages"},
    {"Send", "send", "Send Queued Mail"},
    {nullptr, nullptr, nullptr},
    {"New", "new", "Create new mail message"},
    {"Reply", "reply", "Reply to current message"},
    {"Reply All", "replyall", ""},
    {"Forward", "forward", "Forward mail message"},
    {"Address", "address", "Address Book"},
    {nullptr, nullptr, nullptr},
    {"Delete", "delete", ""},
    {nullptr, nullptr, nullptr},
    {"Print", "print", "Print current message"},
};

// Name of a dynamic property: BuildToolbar sets it on buttons without a tip, and eventFilter
// swallows the tool tip event of widgets that carry it.
const char kNoToolTip[] = "torvelNoToolTip";

}  // namespace

// The order matters. The menus exist before their items are connected, the Status label before
// StatusCtl is tied to it, Popups before BuildTray hands its menu to the tray icon, and the panes
// before SetPlace, which reaches for the splitters.
fMailBox::fMailBox(Session& session, UserPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), session_(session), prompts_(prompts) {
  setObjectName(QStringLiteral("fMailBox"));
  setWindowTitle(QStringLiteral("TORVEL"));
  setWindowIcon(ProgramIcon());

  Popups = new fMenu(this);

  BuildMenus();
  BuildToolbar();
  BuildPanes();
  BuildStatusBar();

  // Fires once, half a second after it is started. It is set up here but not started.
  loadtimer = new QTimer(this);
  loadtimer->setObjectName(QStringLiteral("loadtimer"));
  loadtimer->setInterval(500);
  loadtimer->setSingleShot(true);
  StatusCtl = new StatusController(session_, this);
  StatusCtl->setObjectName(QStringLiteral("StatusCtl"));
  TimerError = StatusCtl->TimerError();
  // The label follows the controller, so text for the status panel goes through StatusCtl and not
  // straight to the label.
  connect(StatusCtl, &StatusController::TextChanged, Status, &QLabel::setText);
  CheckMail = new QTimer(this);
  CheckMail->setObjectName(QStringLiteral("CheckMail"));
  // Ticks once a minute when running. It is not started here; TrayRetrieve pauses it around a
  // retrieval.
  CheckMail->setInterval(60000);

  BuildTray();

  connect(Popups->menu_tray_check_mail, &QAction::triggered, this,
          [this] { TrayRetrieve(QStringLiteral("check")); });
  connect(Popups->menu_tray_retreive_mail, &QAction::triggered, this,
          [this] { TrayRetrieve(QStringLiteral("retreive")); });
  // The tray's exit skips Closing(), whereas File, Exit below closes the window and so passes
  // through closeEvent with its closing steps.
  connect(Popups->menu_tray_exit, &QAction::triggered, this, &fMailBox::EndProgramAtOnce);
  connect(menu_file_exit, &QAction::triggered, this, &QWidget::close);
  connect(menu_file_print_setup, &QAction::triggered, this, &fMailBox::ShowPrintSetup);
  connect(menu_help_contents, &QAction::triggered, this, &fMailBox::ShowHelpContents);

  // "Capture Mail Commands" switches the protocol trace on and off. The item's tick
  // has already changed when triggered() arrives; the logic decides the new state.
  connect(menu_debug_capture, &QAction::triggered, this, [this](bool checkedNow) {
    // The logic gets the state before the click, !checkedNow: clicking an unticked item arrives
    // with true and passes false. setChecked emits toggled() but not triggered(), so this handler
    // does not call itself.
    menu_debug_capture->setChecked(
        ToggleCaptureMailCommands(session_, !checkedNow, *StatusCtl));
  });

  // Design size 9480 x 6105 twips; the stored geometry replaces it at load.
  SetPlace(WindowGeometry{});
}

// Defined where QPrinter is a complete type, as destroying printer_ requires. The child widgets
// and timers are deleted by their Qt parents.
fMailBox::~fMailBox() = default;

// Walks one table in order and stores each new menu or action in the member its row points to.
// Adding an item takes a row here and a member to hold it; what it does is connected elsewhere.
void fMailBox::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menubar"));

  // The menu bar top to bottom, as the toolbar's kToolbar is left to right: a menu
  // entry starts a menu, an item with no caption is a separator.
  struct MenuEntry {
    const char* caption;
    const char* name;
    // A row sets one of menu and item, or neither for a separator. The pointers are to members,
    // not to objects, so the static table can serve more than one window.
    QMenu* fMailBox::*menu;    // a menu of the bar
    QAction* fMailBox::*item;  // an item of the last menu
    // Key and modifier in one integer; 0 stands for no shortcut.
    int key;
  };
  constexpr auto ctrl = [](Qt::Key k) { return (Qt::CTRL | k).toCombined(); };
  static const MenuEntry kMenus[] = {
      {"&File", "menu_file", &fMailBox::menu_file, nullptr, 0},
      {"New Folder", "menu_file_new_folder", nullptr, &fMailBox::menu_file_new_folder, 0},
      {"New Sub-Folder", "menu_file_new_sub_folder", nullptr, &fMailBox::menu_file_new_sub_folder, 0},
      {"Delete Folder", "menu_file_delete_folder", nullptr, &fMailBox::menu_file_delete_folder, 0},
      {"Rename Folder", "menu_file_rename_folder", nullptr, &fMailBox::menu_file_rename_folder, 0},
      {"Empty Trash", "menu_file_empty_trash", nullptr, &fMailBox::menu_file_empty_trash, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Print Message", "menu_file_print", nullptr, &fMailBox::menu_file_print, ctrl(Qt::Key_P)},
      {"Print Setup", "menu_file_print_setup", nullptr, &fMailBox::menu_file_print_setup, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Log In", "menu_file_log_in", nullptr, &fMailBox::menu_file_log_in, 0},
      {"Log Out", "menu_file_log_out", nullptr, &fMailBox::menu_file_log_out, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"&Exit", "menu_file_exit", nullptr, &fMailBox::menu_file_exit, ctrl(Qt::Key_F4)},

      {"Edit", "menu_edit", &fMailBox::menu_edit, nullptr, 0},
      {"Mark Folder Read", "menu_edit_mark_folder_read", nullptr, &fMailBox::menu_edit_mark_folder_read, 0},
      {"Mark Folder Un-Read", "menu_edit_mark_folder_unread", nullptr,
       &fMailBox::menu_edit_mark_folder_unread, 0},
      {"Mark All Messages Read", "menu_edit_mark_all_read", nullptr, &fMailBox::menu_edit_mark_all_read, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Change Subject", "menu_edit_change_subject", nullptr, &fMailBox::menu_edit_change_subject, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Delete Message", "menu_edit_delete", nullptr, &fMailBox::menu_edit_delete, 0},

      {"&Mail", "menu_mail", &fMailBox::menu_mail, nullptr, 0},
      {"Check Mail", "menu_mail_check", nullptr, &fMailBox::menu_mail_check, 0},
      {"Retreive Mail", "menu_mail_retreive", nullptr, &fMailBox::menu_mail_retreive, ctrl(Qt::Key_R)},
      {"Send Queued Mail", "menu_mail_send", nullptr, &fMailBox::menu_mail_send, ctrl(Qt::Key_S)},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"View Recieved Mail", "menu_mail_view_recieved", nullptr, &fMailBox::menu_mail_view_recieved, 0},
      {"View Message Source", "menu_mail_view_source", nullptr, &fMailBox::menu_mail_view_source, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Create New Message", "menu_mail_new", nullptr, &fMailBox::menu_mail_new, ctrl(Qt::Key_N)},
      {"Reply to Message", "menu_mail_reply", nullptr, &fMailBox::menu_mail_reply, 0},
      {"Reply to All", "menu_mail_replyall", nullptr, &fMailBox::menu_mail_replyall, 0},
      {"Forward Message", "menu_mail_forward", nullptr, &fMailBox::menu_mail_forward, 0},
      {"Address Book", "menu_mail_address", nullptr, &fMailBox::menu_mail_address, ctrl(Qt::Key_A)},

      {"&Tools", "menu_tools", &fMailBox::menu_tools, nullptr, 0},
      {"Find", "menu_tools_find", nullptr, &fMailBox::menu_tools_find, ctrl(Qt::Key_F)},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Encrypt/Decrypt saved message", "menu_tools_encrypt", nullptr, &fMailBox::menu_tools_encrypt, 0},
      {"Re-Index Folders", "menu_tools_reindex", nullptr, &fMailBox::menu_tools_reindex, 0},
      {"Convert HTML Forms data", "menu_tools_convert_forms", nullptr, &fMailBox::menu_tools_convert_forms, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"Message Information", "menu_tools_message_info", nullptr, &fMailBox::menu_tools_message_info, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"&Options", "menu_tools_options", nullptr, &fMailBox::menu_tools_options, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"&Filter/Rules", "menu_tools_rules", nullptr, &fMailBox::menu_tools_rules, 0},

      {"&Help", "menu_help", &fMailBox::menu_help, nullptr, 0},
      {"Contents", "menu_help_contents", nullptr, &fMailBox::menu_help_contents, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"&About", "menu_help_about", nullptr, &fMailBox::menu_help_about, 0},

      {"&Debug", "menu_debug", &fMailBox::menu_debug, nullptr, 0},
      {"Capture Mail Commands", "menu_debug_capture", nullptr, &fMailBox::menu_debug_capture, 0},
      {"Debug Options", "menu_debug_options", nullptr, &fMailBox::menu_debug_options, 0},
  };
  // Items and separators go to the menu started last, so the table has to begin with a menu row;
  // otherwise this would still be null at first use.
  QMenu* current = nullptr;
  for (const MenuEntry& e : kMenus) {
    // Menu rows are tested first because they carry a caption too; after that a missing caption
    // can mean nothing but a separator.
    if (e.menu) {
      current = this->*e.menu =
          AddMenu(bar, QString::fromLatin1(e.caption), QString::fromLatin1(e.name));
    } else if (!e.caption) {
      current->addSeparator();
    } else {
      // QKeySequence(0) is empty, so AddItem sets no shortcut for rows whose key is 0.
      this->*e.item = AddItem(current, QString::fromLatin1(e.caption), QString::fromLatin1(e.name),
                              QKeySequence(e.key));
    }
  }
  // Being checkable makes Qt flip the tick before triggered() is sent, which the handler in the
  // constructor counts on.
  menu_debug_capture->setCheckable(true);
  SetDebugMenuVisible(false);
}

void fMailBox::BuildToolbar() {
  mbToolBar = addToolBar(QStringLiteral("Toolbar"));
  mbToolBar->setObjectName(QStringLiteral("mbToolBar"));
  mbToolBar->setMovable(false);
  mbToolBar->setFloatable(false);
  mbToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  mbToolBar->setIconSize(QSize(20, 20));
  // Hides the entry that would switch the toolbar off; with the context menu disabled below, the
  // user has no popup for hiding it either.
  mbToolBar->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  for (const ToolbarEntry& e : kToolbar) {
    if (!e.caption) {
      mbToolBar->addSeparator();
      continue;
    }
    const QString key = QString::fromLatin1(e.key);
    QAction* a = mbToolBar->addAction(ToolbarIcon(key), QString::fromLatin1(e.caption));
    a->setObjectName(key);
    a->setData(key);
    const QString tip = QString::fromLatin1(e.tip);
    a->setToolTip(tip);
    // The button exists as soon as the action has been added to the toolbar, so it can be fetched
    // here.
    QWidget* button = mbToolBar->widgetForAction(a);
    button->setObjectName(QStringLiteral("button_") + key);
    if (tip.isEmpty()) {
      // A QAction without a tool tip shows its caption; this button shows none.
      button->setProperty(kNoToolTip, true);
      // The filter is what acts on the property; without it Qt would show the caption as a tip, as
      // for "Reply All".
      button->installEventFilter(this);
    }
    // The key is captured by value, since the loop's copy is gone by the time of a click.
    connect(a, &QAction::triggered, this, [this, key] { DispatchToolbar(key); });
  }
}

// Finds an action by the key in its data, or gives null for an unknown one. Separators carry no
// data, so an empty key would match the first of them.
QAction* fMailBox::ToolbarButton(const QString& key) const {
  for (QAction* a : mbToolBar->actions())
    if (a->data().toString() == key) return a;
  return nullptr;
}

// Buttons trigger the menu item of the same command, so both run one path and a disabled item also
// silences its button. Keys without a branch are ignored.
void fMailBox::DispatchToolbar(const QString& key) {
  QAction* target = nullptr;
  if (key == QLatin1String("new")) target = menu_mail_new;
  else if (key == QLatin1String("send")) target = menu_mail_send;
  else if (key == QLatin1String("retreive")) target = menu_mail_retreive;
  else if (key == QLatin1String("address")) target = menu_mail_address;
  else if (key == QLatin1String("delete")) target = menu_edit_delete;
  else if (key == QLatin1String("reply")) target = menu_mail_reply;
  else if (key == QLatin1String("replyall")) target = menu_mail_replyall;
  else if (key == QLatin1String("forward")) target = menu_mail_forward;
  else if (key == QLatin1String("print")) target = menu_file_print;
  if (target) target->trigger();
}

// MainSplit stacks TopSplit (tree, list) over LowerSplit (header box, viewer). A child joins its
// splitter when constructed with it as parent, so the order of construction decides left to right
// and top to bottom, and the indexes used for stretch factors and handles depend on it.
void fMailBox::BuildPanes() {
  MainSplit = new QSplitter(Qt::Vertical, this);
  MainSplit->setObjectName(QStringLiteral("MainSplit"));
  MainSplit->setChildrenCollapsible(false);
  MainSplit->setHandleWidth(6);
  TopSplit = new QSplitter(Qt::Horizontal, MainSplit);
  TopSplit->setObjectName(QStringLiteral("TopSplit"));
  TopSplit->setChildrenCollapsible(false);
  TopSplit->setHandleWidth(4);
  LowerSplit = new QSplitter(Qt::Vertical, MainSplit);
  LowerSplit->setObjectName(QStringLiteral("LowerSplit"));
  LowerSplit->setChildrenCollapsible(false);
  LowerSplit->setHandleWidth(6);

  mbFolders = new QTreeWidget(TopSplit);
  mbFolders->setObjectName(QStringLiteral("mbFolders"));
  mbFolders->setHeaderHidden(true);
  mbFolders->setColumnCount(1);
  mbFolders->setRootIsDecorated(true);
  mbFolders->setIndentation(16);
  mbFolders->setMinimumWidth(20);

  mbBranchs = new QTableView(TopSplit);
  mbBranchs->setObjectName(QStringLiteral("mbBranchs"));
  mbBranchs->setSelectionBehavior(QAbstractItemView::SelectRows);
  mbBranchs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mbBranchs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  mbBranchs->verticalHeader()->hide();
  mbBranchs->verticalHeader()->setDefaultSectionSize(mbBranchs->fontMetrics().height() + 4);
  mbBranchs->horizontalHeader()->setHighlightSections(false);
  mbBranchs->horizontalHeader()->setStretchLastSection(false);
  // The sixth column gets 1 part in 184 of the width. The style's usual minimum would widen it and
  // push the columns past the list's edge.
  mbBranchs->horizontalHeader()->setMinimumSectionSize(1);
  mbBranchs->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  mbBranchs->setWordWrap(false);
  mbBranchs->setMinimumWidth(20);
  // Stands in while no message list is set, so the headings show over an empty list. Its six
  // columns match the six shares of ColumnWidths.
  defaultModel_ = new QStandardItemModel(0, 6, this);
  defaultModel_->setHorizontalHeaderLabels({QStringLiteral("Sender"), QStringLiteral("Rd"),
                                            QStringLiteral("St"), QStringLiteral("Subject"),
                                            QStringLiteral("Sent"), QString()});
  mbBranchs->setModel(defaultModel_);
  // The viewport also changes width when a splitter is dragged or a scroll bar appears, with no
  // resize of the window; the filter refits the columns then.
  mbBranchs->viewport()->installEventFilter(this);

  QFont headerFont(QStringLiteral("Sans Serif"));
  headerFont.setStyleHint(QFont::SansSerif);
  headerFont.setPointSizeF(8.25);
  headerFont.setBold(true);
  mbMisc = new QTextEdit(LowerSplit);
  mbMisc->setObjectName(QStringLiteral("mbMisc"));
  mbMisc->setReadOnly(true);
  mbMisc->setAcceptRichText(false);
  mbMisc->setFrameShape(QFrame::NoFrame);
  mbMisc->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mbMisc->setFont(headerFont);
  mbMisc->setAutoFillBackground(true);
  {
    QPalette pal = mbMisc->palette();
    // A text edit paints its background with Base, so that is the role that makes the box grey.
    pal.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::Text, Qt::black);
    mbMisc->setPalette(pal);
  }
  mbMisc->setMinimumHeight(8);

  ViewerPane = new QWidget(LowerSplit);
  ViewerPane->setObjectName(QStringLiteral("ViewerPane"));
  auto* paneLayout = new QVBoxLayout(ViewerPane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->setSpacing(2);
  mbAttachments = new QListWidget(ViewerPane);
  mbAttachments->setObjectName(QStringLiteral("mbAttachments"));
  mbAttachments->setFlow(QListView::LeftToRight);
  mbAttachments->setWrapping(true);
  mbAttachments->setResizeMode(QListView::Adjust);
  mbAttachments->setSpacing(2);
  mbAttachments->setSelectionMode(QAbstractItemView::SingleSelection);
  mbAttachments->setToolTip(QStringLiteral("Double-click an attachment to save it"));
  mbAttachments->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A hidden widget takes no room in the layout, so the text fills the whole pane until there are
  // attachments to list.
  mbAttachments->hide();
  paneLayout->addWidget(mbAttachments);

  mbText = new QTextEdit(ViewerPane);
  paneLayout->addWidget(mbText, 1);
  mbText->setObjectName(QStringLiteral("mbText"));
  mbText->setReadOnly(true);
  mbText->setAcceptRichText(true);
  mbText->setTextInteractionFlags(Qt::TextBrowserInteraction);
  mbText->setMinimumHeight(8);
  mbText->installEventFilter(this);  // re-wrapped when it is resized

  // Tree and list, and the upper and lower halves, keep their proportions when the
  // window grows; the header box keeps its height and the viewer takes the rest.
  TopSplit->setStretchFactor(0, 1);
  TopSplit->setStretchFactor(1, 1);
  LowerSplit->setStretchFactor(0, 0);
  LowerSplit->setStretchFactor(1, 1);
  MainSplit->setStretchFactor(0, 1);
  MainSplit->setStretchFactor(1, 1);

  // A splitter's handle(1) lies between its first and second child and exists once both are added.
  // Place reads the positions of these three handles.
  cmdVSplit = TopSplit->handle(1);
  cmdVSplit->setObjectName(QStringLiteral("cmdVSplit"));
  cmdHSplit = MainSplit->handle(1);
  cmdHSplit->setObjectName(QStringLiteral("cmdHSplit"));
  cmdHSplit1 = LowerSplit->handle(1);
  cmdHSplit1->setObjectName(QStringLiteral("cmdHSplit1"));

  setCentralWidget(MainSplit);

  // Hidden, but given the same wrap width as the viewer by ApplyRightMargin.
  mbTempText = new QTextEdit(this);
  mbTempText->setObjectName(QStringLiteral("mbTempText"));
  mbTempText->hide();
  mbSort = new QListWidget(this);
  mbSort->setObjectName(QStringLiteral("mbSort"));
  mbSort->setSortingEnabled(true);
  mbSort->hide();
}

void fMailBox::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(true);
  setStatusBar(StatusBar1);

  // Makes a sunken label for the bar. The minimum width is in twips: at 15 twips a pixel, 500
  // becomes 33 pixels. A minimum of 0 leaves the width to the text.
  auto panel = [this](const QString& name, int minTwips) {
    QLabel* l = new QLabel(StatusBar1);
    l->setObjectName(name);
    // The status panel shows servers' replies and names from messages as they are.
    l->setTextFormat(Qt::PlainText);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(int(minTwips / TwipsPerPixelX()));
    l->setContentsMargins(3, 0, 3, 0);
    // Presses on a label come to eventFilter first, so the whole bar, labels included, answers the
    // Debug menu gesture.
    l->installEventFilter(this);
    return l;
  };
  Attachment = panel(QStringLiteral("Attachment"), 500);
  Attachment->setPixmap(AttachmentIcon().pixmap(QSize(16, 16), devicePixelRatioF()));
  Attachment->setAlignment(Qt::AlignCenter);
  Attachment->setCursor(Qt::PointingHandCursor);
  Attachment->hide();
  Status = panel(QStringLiteral("Status"), 2000);
  panelCaps = panel(QStringLiteral("panelCaps"), 600);
  panelCaps->setText(QStringLiteral("CAPS"));
  panelCaps->setEnabled(false);
  panelNum = panel(QStringLiteral("panelNum"), 600);
  panelNum->setText(QStringLiteral("NUM"));
  panelIns = panel(QStringLiteral("panelIns"), 600);
  panelIns->setText(QStringLiteral("INS"));
  panelIns->setEnabled(false);
  for (QLabel* l : {panelCaps, panelNum, panelIns}) l->setAlignment(Qt::AlignCenter);
  panelDate = panel(QStringLiteral("panelDate"), 0);
  panelTime = panel(QStringLiteral("panelTime"), 0);

  StatusBar1->addWidget(Attachment);
  // The stretch of 1 gives this panel the width the others leave.
  StatusBar1->addWidget(Status, 1);
  StatusBar1->addPermanentWidget(panelCaps);
  StatusBar1->addPermanentWidget(panelNum);
  StatusBar1->addPermanentWidget(panelIns);
  StatusBar1->addPermanentWidget(panelDate);
  StatusBar1->addPermanentWidget(panelTime);
  StatusBar1->installEventFilter(this);

  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &fMailBox::UpdateClock);
  clock_->start();
  // Fills date and time at once; the first tick comes a second later.
  UpdateClock();
}

// Runs each second but sets a label just when its text differs, which spares the bar a new layout
// and repaint while the minute stays the same.
void fMailBox::UpdateClock() {
  const QLocale loc = QLocale::system();
  const QString date = loc.toString(QDate::currentDate(), QLocale::ShortFormat);
  const QString time = loc.toString(QTime::currentTime(), QLocale::ShortFormat);
  if (panelDate->text() != date) panelDate->setText(date);
  if (panelTime->text() != time) panelTime->setText(time);
}

void fMailBox::BuildTray() {
  // Without a notification area no icon is made; SetTrayState then uses the window title, and
  // changeEvent leaves a minimised window in the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  TrayIcon = new QSystemTrayIcon(TrayIconPicture(false), this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setToolTip(QStringLiteral("TORVEL"));
  TrayIcon->setContextMenu(Popups->SysTray);
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is a plain click. A right click arrives as Context and is left to the menu
            // set above.
            if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
              return;
            RestoreFromTray();
          });
}

// The first call also makes the icon appear, as BuildTray creates it without showing it. Hiding on
// minimise depends on that visible icon.
void fMailBox::SetTrayState(TrayState state) {
  trayState_ = state;
  const bool notify = state == TrayState::Notify;
  if (!TrayIcon) {
    // No notification area: the title tells of new mail instead.
    static const QString kMark = QStringLiteral("New mail - ");
    QString title = windowTitle();
    // An earlier mark is taken off first, so two notices in a row give "New mail - TORVEL" and not
    // the mark twice.
    if (title.startsWith(kMark)) title = title.mid(kMark.size());
    setWindowTitle(notify ? kMark + title : title);
    return;
  }
  TrayIcon->setIcon(TrayIconPicture(notify));
  TrayIcon->setToolTip(notify ? QStringLiteral("New mail") : QStringLiteral("TORVEL"));
  TrayIcon->show();
}

// Besides undoing the hide of changeEvent, this clears the maximised state as well, so the window
// returns at its normal size.
void fMailBox::RestoreFromTray() {
  if (isMinimized() || isMaximized()) setWindowState(windowState() & ~(Qt::WindowMinimized |
                                                                       Qt::WindowMaximized));
  showNormal();
  raise();
  activateWindow();
}

// Splits the list's width by fixed shares, in twips. They add up to 183 of 184, leaving a little
// spare: 2760 twips give 720, 120, 120, 1170, 600 and 15, together 2745.
std::array<qint64, 6> fMailBox::ColumnWidths(qint64 listWidth) {
  static const int kShares[6] = {48, 8, 8, 78, 40, 1};
  std::array<qint64, 6> w{};
  for (int i = 0; i < 6; ++i) w[i] = RoundEven(double(listWidth) * kShares[i] / 184.0);
  return w;
}

void fMailBox::ApplyColumnWidths() {
  const double tpp = TwipsPerPixelX();
  const qint64 listTwips = RoundEven(mbBranchs->viewport()->width() * tpp);
  const std::array<qint64, 6> twips = ColumnWidths(listTwips);
  QHeaderView* h = mbBranchs->horizontalHeader();
  const int columns = mbBranchs->model() ? mbBranchs->model()->columnCount() : 0;
  // A model with fewer than six columns gets widths for those it has; asking the header for a
  // missing section is avoided.
  for (int i = 0; i < 6 && i < columns; ++i) {
    // Whole pixels, never more than the share, so the columns never overflow the list.
    const int px = int(double(twips[i]) / tpp + 1e-9);
    if (h->sectionSize(i) != px) h->resizeSection(i, px);
  }
}

// Shows or hides the header box as the setting says and refits the columns. Runs at each resize,
// so it changes nothing that is already right.
void fMailBox::ApplyLayout() {
  const bool show = SettingToBool(session_.Settings.ShowStatusWindow);
  // The splitter's place is kept before the box goes, since a hidden box has none to measure;
  // Place gives h1Twips_ until it returns.
  if (!show && !mbMisc->isHidden()) h1Twips_ = Place().lowerSplit;
  // Equal values mean that state and wish differ: hidden and wanted, or shown and unwanted.
  // isHidden() is used because isVisible() is also false while the window itself is not yet shown.
  if (mbMisc->isHidden() == show) mbMisc->setVisible(show);
  // The lower splitter goes and comes with the header box.
  cmdHSplit1->setVisible(show);
  ApplyColumnWidths();
}

// Null brings back the empty default model. The view does not own either model. It makes a new
// selection model with each setModel, so connections to the old one do not carry over, and the
// widths have to be applied again.
void fMailBox::SetMessageListModel(QAbstractItemModel* model) {
  mbBranchs->setModel(model ? model : defaultModel_);
  ApplyColumnWidths();
}

QAbstractItemModel* fMailBox::MessageListModel() const { return mbBranchs->model(); }

// Measures the window in twips, in the form SetPlace accepts. Splitters count from the window's
// top left corner, not from their own pane.
WindowGeometry fMailBox::Place() const {
  const double tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
  // A measure still at the pixel its stored value gave keeps that value, so that the
  // twips survive a start and an exit unchanged.
  auto twips = [](int px, int placed, double tpp) {
    // At 15 twips a pixel a stored 9485 is placed at 632 pixels. Still at 632, it returns as 9485,
    // not 9480; moved to 640, it becomes 9600. Without this, rounding would alter the stored
    // value.
    return px == int(RoundEven(placed / tpp)) ? placed : int(RoundEven(px * tpp));
  };
  WindowGeometry p;
  // While minimised or maximised, the size to keep is the one the window will return to.
  const QRect normal = (isMinimized() || isMaximized()) && normalGeometry().isValid()
                           ? normalGeometry()
                           : QRect(pos(), size());
  p.top = twips(normal.y(), placed_.top, ty);
  p.left = twips(normal.x(), placed_.left, tx);
  p.height = twips(normal.height(), placed_.height, ty);
  p.width = twips(normal.width(), placed_.width, tx);
  // Until the splitters have been set, the handles lie where Qt put them by default, so the stored
  // values are returned instead.
  if (splittersPending_) {
    p.upperSplit = placed_.upperSplit;
    p.lowerSplit = placed_.lowerSplit;
    p.vSplit = placed_.vSplit;
    return p;
  }
  p.upperSplit = twips(cmdHSplit->mapTo(this, QPoint(0, 0)).y(), placed_.upperSplit, ty);
  p.lowerSplit = mbMisc->isHidden()
                     ? h1Twips_
                     : twips(cmdHSplit1->mapTo(this, QPoint(0, 0)).y(), placed_.lowerSplit, ty);
  p.vSplit = twips(cmdVSplit->mapTo(this, QPoint(0, 0)).x(), placed_.vSplit, tx);
  return p;
}

// Turns twips into pixels, fits size and position to the screen, then records the place as given,
// not as corrected. The splitters follow at once if the window is visible, else at its first show.
void fMailBox::SetPlace(const WindowGeometry& place) {
  const double tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
  int x = int(RoundEven(place.left / tx)), y = int(RoundEven(place.top / ty));
  int w = std::max<int>(int(RoundEven(place.width / tx)), 200);
  int h = std::max<int>(int(RoundEven(place.height / ty)), 150);
  // A place stored on a larger screen, or before the desktop's scaling went up, is
  // brought onto this screen whole.
  if (const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect free = sc->availableGeometry();
    // The window manager's title bar comes on top of the height.
    const int titleBar = isVisible() ? frameGeometry().height() - height() : 32;
    // Size is limited before position, so the range for x below cannot be empty. With 1366 pixels
    // free from 0, a window 632 wide stored at 1500 moves to 1366 - 632 = 734.
    w = std::min(w, free.width());
    h = std::min(h, std::max(free.height() - titleBar, 150));
    x = std::clamp(x, free.left(), free.right() + 1 - w);
    // The height keeps a floor of 150 even on a lower screen, so here the upper bound can fall
    // above the top edge; the inner std::max keeps the range valid for std::clamp.
    y = std::clamp(y, free.top(), std::max(free.top(), free.bottom() + 1 - h - titleBar));
  }
  move(x, y);
  resize(w, h);
  placed_ = place;
  h1Twips_ = place.lowerSplit;
  // Has to be set before the call below, which does nothing without it.
  splittersPending_ = true;
  ApplyPendingSplitters();
}

// True when all seven measures equal the built-in defaults. A stored place that happens to match
// them counts as unstored too, and a new field of WindowGeometry has to be compared here as well.
bool fMailBox::IsUnstoredPlace(const WindowGeometry& p) {
  const WindowGeometry d;
  return p.top == d.top && p.left == d.left && p.height == d.height && p.width == d.width &&
         p.upperSplit == d.upperSplit && p.lowerSplit == d.lowerSplit && p.vSplit == d.vSplit;
}

// Computes a place without applying it: four fifths of the free screen, at least 800 x 560 where
// that fits, centred. With 1920 x 1040 free this gives 1536 x 832 at 192, 104. The result is in
// twips, like a stored place.
WindowGeometry fMailBox::FirstStartPlace() const {
  const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect free = sc ? sc->availableGeometry() : QRect(0, 0, 1280, 800);
  const int w = std::min(free.width(), std::max(800, free.width() * 4 / 5));
  const int h = std::min(free.height(), std::max(560, free.height() * 4 / 5));
  const int left = free.x() + (free.width() - w) / 2;
  const int top = free.y() + (free.height() - h) / 2;
  // Above the panes: the menu bar and the toolbar.
  const int chrome = menuBar()->sizeHint().height() + mbToolBar->sizeHint().height();
  // Height left for the panes; the upper two get two fifths of it.
  const int panes = h - chrome - StatusBar1->sizeHint().height();
  const int upper = chrome + panes * 2 / 5;
  // Five lines of the header box, its margins and a little air.
  const int header = QFontMetrics(mbMisc->font()).lineSpacing() * 5 +
                     2 * int(mbMisc->document()->documentMargin()) + 6;
  const int lower = upper + MainSplit->handleWidth() + header;
  const double tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
  WindowGeometry p;
  p.left = int(RoundEven(left * tx));
  p.top = int(RoundEven(top * ty));
  p.width = int(RoundEven(w * tx));
  p.height = int(RoundEven(h * ty));
  p.upperSplit = int(RoundEven(upper * ty));
  p.lowerSplit = int(RoundEven(lower * ty));
  // The tree takes a fifth of the width, between 180 and 320 pixels: 307 for a window 1536 wide.
  p.vSplit = int(RoundEven(std::clamp(w / 5, 180, 320) * tx));
  return p;
}

// Applies the stored splitters once per SetPlace. While the window is hidden or not laid out, the
// request stays pending for the next show or resize.
void fMailBox::ApplyPendingSplitters() {
  if (!splittersPending_ || !isVisible() || MainSplit->height() <= 0) return;
  // Cleared so that later resizes do not undo a splitter the user has dragged, and so that Place
  // starts to measure the handles.
  splittersPending_ = false;
  const double tx = TwipsPerPixelX(), ty = TwipsPerPixelY();

  // The upper splitter: the panes above it end where it begins.
  const int mainTop = MainSplit->mapTo(this, QPoint(0, 0)).y();
  const int mainAvail = MainSplit->height() - MainSplit->handleWidth();
  // The stored value counts from the window's top, the pane's size from the splitter's. With 3000
  // twips at 15 a pixel and the splitter starting at 80, the upper pane gets 200 - 80 = 120
  // pixels.
  int upper = int(RoundEven(placed_.upperSplit / ty)) - mainTop;
  // Leaves both panes at least a pixel; the inner std::max keeps the range valid when there is
  // hardly any height.
  upper = std::clamp(upper, 1, std::max(1, mainAvail - 1));
  MainSplit->setSizes({upper, mainAvail - upper});

  // The vertical splitter.
  const int topLeft = TopSplit->mapTo(this, QPoint(0, 0)).x();
  const int topAvail = TopSplit->width() - TopSplit->handleWidth();
  int left = int(RoundEven(placed_.vSplit / tx)) - topLeft;
  left = std::clamp(left, 1, std::max(1, topAvail - 1));
  TopSplit->setSizes({left, topAvail - left});

  // The lower splitter, measured from the window's top like the others.
  const int lowerTop = mainTop + upper + MainSplit->handleWidth();
  // If the lower splitter has no height yet, it is worked out from what the upper pane leaves.
  const int lowerAvail = LowerSplit->height() > 0
                             ? LowerSplit->height() - LowerSplit->handleWidth()
                             : mainAvail - upper - LowerSplit->handleWidth();
  int header = int(RoundEven(placed_.lowerSplit / ty)) - lowerTop;
  header = std::clamp(header, 1, std::max(1, lowerAvail - 1));
  LowerSplit->setSizes({header, lowerAvail - header});
  ApplyColumnWidths();
}

void fMailBox::SetRightMarginTwips(qint64 twips) {
  // A margin of the viewer's width less 500 twips (the one start-up sets) follows the
  // viewer when the window is resized; any other margin holds while the viewer is wide
  // enough and gives way to the viewer's width less 500 twips when it is not.
  rightMarginTwips_ = twips;
  // Decided at the call, from the viewer's width then. In a viewer of 6000 twips a margin of 5500
  // follows: at 7500 it becomes 7000. A margin of 4000 stays, until a viewer of 4200 reduces it to
  // 3700.
  marginFollowsViewer_ = twips == ViewerWidthTwips() - 500;
  ApplyRightMargin();
}

void fMailBox::ApplyRightMargin() {
  // A negative margin leaves the wrapping as it is.
  if (rightMarginTwips_ < 0) return;
  qint64 twips = rightMarginTwips_;
  if (mbText->isVisible()) {  // before it is laid out the viewer has no width to fit
    const qint64 fit = std::max<qint64>(ViewerWidthTwips() - 500, 1);
    twips = marginFollowsViewer_ ? fit : std::min(twips, fit);
  }
  const int px = std::max(1, int(RoundEven(double(twips) / TwipsPerPixelX())));
  // Both texts get the same width, so their lines break alike given the same content and font.
  // FixedPixelWidth makes the number below count as pixels.
  for (QTextEdit* t : {mbText, mbTempText}) {
    t->setLineWrapMode(QTextEdit::FixedPixelWidth);
    t->setLineWrapColumnOrWidth(px);
  }
}

qint64 fMailBox::ViewerWidthTwips() const {
  // Before the window is first laid out the viewer spans the window's inner width.
  const int px = isVisible() ? mbText->width() : width();
  return RoundEven(px * TwipsPerPixelX());
}

void fMailBox::SetStatusText(const QString& text) { StatusCtl->SetText(text); }

QString fMailBox::StatusPanelText() const { return Status->text(); }

// A menu's place in the bar is governed by its action; the menu's own isVisible() would tell
// whether it is dropped down.
void fMailBox::SetDebugMenuVisible(bool visible) { menu_debug->menuAction()->setVisible(visible); }

bool fMailBox::DebugMenuVisible() const { return menu_debug->menuAction()->isVisible(); }

void fMailBox::SetAttachmentPanelVisible(bool visible) { Attachment->setVisible(visible); }

// Made at first use and kept, so the choices of Print Setup hold for later callers. The reference
// stays valid as long as the window lives.
QPrinter& fMailBox::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>();
  return *printer_;
}

// The timer is stopped so that an automatic check does not fall into this retrieval. Pending
// events run before it, letting the tray menu close, and again after it; start() then begins a
// full minute.
void fMailBox::TrayRetrieve(const QString& mode) {
  CheckMail->stop();
  QCoreApplication::processEvents();
  if (Actions) Actions->RetrieveByUser(mode);
  QCoreApplication::processEvents();
  CheckMail->start();
}

void fMailBox::ShowHelpContents() {
  // TORVEL.HLP of the program's directory, or the program's own copy, at its contents.
  auto* help = findChild<fHelp*>(QStringLiteral("fHelp"), Qt::FindDirectChildrenOnly);
  // The window owns the help window, which is made at first need and reused afterwards, found by
  // its object name.
  if (!help) help = new fHelp(this);
  help->ShowContents();
}

// Prints nothing: accepting the dialog stores the choices in the shared printer, and cancelling
// leaves it unchanged. The options that concern a single print job are switched off.
void fMailBox::ShowPrintSetup() {
  QPrintDialog dialog(&Printer(), this);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.exec();
}

void fMailBox::EndProgramAtOnce() {
  // Set first, so that a close event arriving during the end is accepted without running
  // Closing().
  ending_ = true;
  EndProgram();
}

// Actions decides how the program ends, if set; otherwise the event loop is left directly.
void fMailBox::EndProgram() {
  if (Actions) Actions->EndProgram();
  else QCoreApplication::exit(0);
}

void fMailBox::StatusBarPressed(Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  // Ctrl with the right button on the status bar shows and hides the "&Debug" menu.
  if (IsDebugMenuGesture(button, mods))
    SetDebugMenuVisible(ToggleDebugMenu(DebugMenuVisible(), *StatusCtl));
}

// The splitters go first, as the column widths depend on the list's width; Resized() comes last,
// so listeners find the panes settled.
void fMailBox::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  ApplyPendingSplitters();
  ApplyLayout();
  Q_EMIT Resized();
}

void fMailBox::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The window counts as visible from here on, which makes this the first chance to set splitters
  // stored before it was shown.
  ApplyPendingSplitters();
}

void fMailBox::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  // Minimised means hidden where the tray icon can bring the window back.
  if (isMinimized() && TrayIcon && TrayIcon->isVisible())
    QTimer::singleShot(0, this, [this] {
      // Hiding waits until the state change has been handled, and the state is tested again
      // because the user may have restored the window meanwhile.
      if (isMinimized()) hide();
    });
}

void fMailBox::closeEvent(QCloseEvent* e) {
  // The end is already under way, so the closing steps are not run a second time.
  if (ending_) {
    e->accept();
    return;
  }
  // Keeps the header box's splitter for Place, in case the box is hidden during the closing steps.
  if (!mbMisc->isHidden()) h1Twips_ = Place().lowerSplit;
  if (Actions) Actions->Closing();
  else loadtimer->stop();
  // Set before EndProgram, so a further close event raised by ending the program takes the short
  // way above.
  ending_ = true;
  e->accept();
  EndProgram();
}

bool fMailBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == mbText && e->type() == QEvent::Resize) {
    // False lets the viewer handle its own resize after the margin has been adapted.
    ApplyRightMargin();
    return false;
  }
  if (watched == mbBranchs->viewport()) {
    if (e->type() == QEvent::Resize) ApplyColumnWidths();
    return false;
  }
  if (e->type() == QEvent::ToolTip && watched->property(kNoToolTip).toBool()) return true;
  // Takes presses on the bar and on its labels. Returning true below consumes them, so they go no
  // further.
  if (e->type() == QEvent::MouseButtonPress &&
      (watched == StatusBar1 || (watched->parent() == StatusBar1 && watched->isWidgetType()))) {
    auto* me = static_cast<QMouseEvent*>(e);
    // A left click on the paper clip is passed on; other buttons fall through, so Ctrl with the
    // right button works there too.
    if (watched == Attachment && me->button() == Qt::LeftButton) {
      if (Actions) Actions->AttachmentPanelClicked();
      return true;
    }
    StatusBarPressed(me->button(), me->modifiers());
    return true;
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace torvel
