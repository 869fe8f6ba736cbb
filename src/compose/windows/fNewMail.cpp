/*
 * Builds and runs the compose window. The constructor lays out the menus, toolbars, header fields
 * and text, wires them up and finishes with Load, which applies the settings and the recent
 * addresses. Send and Queue copy the widgets and attached_ into a Draft, pass it to the Composer
 * and close the window when the outcome is Close. Closing goes through closeEvent, which may ask
 * first, and then Unload, which saves the recent addresses and empties the default window so that
 * OpenWindow can load it again. The windows share g_default and g_windows, and the session behind
 * their Composer.
 */
#include "compose/windows/fNewMail.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "addressbook/windows/AddressWindows.h"
#include "core/SettingsTable.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "shell/windows/fProgress.h"
#include "store/MailStore.h"
#include "transport/MailError.h"
#include "shell/windows/ThemeIcon.h"

namespace torvel {

namespace {

// A QPointer turns null when its window is destroyed, so DefaultWindow then makes a new one rather
// than returning a dangling pointer.
QPointer<fNewMail> g_default;
// Raw pointers, valid because the constructor adds each window and the destructor removes it.
// Hidden windows are listed too, so Cascade has to test isVisible().
QList<fNewMail*> g_windows;

// A twip is 1/1440 inch, so 15 of them make one pixel: Px(8640) is 576 and Px(7005) is 467. The
// integer division drops any remainder.
constexpr int Px(int twips) { return twips / 15; }  // at 96 dots per inch

QAction* AddItem(QMenu* menu, const QString& text, const char* name) {
  QAction* a = menu->addAction(text);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

// The key is stored as the action's data as well as its object name. The toolbar handler and
// ToolbarButton compare the data, so a key changed here must be changed there too.
QAction* AddButton(QToolBar* bar, const QString& key, const QString& caption, const QString& tip,
                   const QIcon& icon) {
  QAction* a = bar->addAction(icon, caption);
  a->setObjectName(key);
  a->setData(key);
  a->setToolTip(tip);
  return a;
}

QComboBox* AddressBox(const char* name) {
  auto* box = new QComboBox;
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(true);
  // NoInsert keeps Enter from adding the typed text to the drop-down list; Unload hands the list
  // and the typed text to SaveRecentAddresses separately.
  box->setInsertPolicy(QComboBox::NoInsert);
  return box;
}

QLabel* FieldLabel(const QString& text, const char* name, QWidget* buddy) {
  auto* l = new QLabel(text);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

namespace {

// The address book opened from a compose window's own button fills that window.
class OwnAddressBookHost : public AddressBookHost {
 public:
  explicit OwnAddressBookHost(fNewMail* window) : window_(window) {}
  void MailTo(Box box, const QString& recipient) override {
    // If the window was destroyed while the address book was open, window_ is null and the choice
    // is dropped.
    if (!window_) return;
    // Translates the book's box into the numbers AddRecipients takes; anything but CC and BCC goes
    // to To.
    window_->AddRecipients(box == Box::CC ? 1 : box == Box::BCC ? 2 : 0, {recipient});
  }

 private:
  QPointer<fNewMail> window_;
};

}  // namespace

fNewMail::fNewMail(Composer& composer, QWidget* parent)
    : QMainWindow(parent), composer_(composer) {
  setObjectName(QStringLiteral("fNewMail"));
  setWindowTitle(QStringLiteral("Send New Mail"));
  // A fixed dialog border: no minimise or maximise button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QStyle* st = style();

  // ---- menus ----
  menu_file = menuBar()->addMenu(QStringLiteral("&File"));
  menu_file->setObjectName(QStringLiteral("menu_file"));
  menu_file_new = AddItem(menu_file, QStringLiteral("&New Mail Message"), "menu_file_new");
  menu_file_address = AddItem(menu_file, QStringLiteral("&Address Book"), "menu_file_address");
  menu_file->addSeparator();
  menu_file_send = AddItem(menu_file, QStringLiteral("&Send"), "menu_file_send");
  menu_file_queue = AddItem(menu_file, QStringLiteral("&Queue"), "menu_file_queue");
  menu_file->addSeparator();
  menu_file_print = AddItem(menu_file, QStringLiteral("&Print"), "menu_file_print");
  menu_file->addSeparator();
  menu_file_close = AddItem(menu_file, QStringLiteral("&Close"), "menu_file_close");

  menu_edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  menu_edit->setObjectName(QStringLiteral("menu_edit"));
  menu_edit_add_attachment = AddItem(menu_edit, QStringLiteral("Add Attachment"), "menu_edit_add_attachment");
  menu_edit_delete_attachment =
      AddItem(menu_edit, QStringLiteral("Delete Attachment"), "menu_edit_delete_attachment");

  menu_format = menuBar()->addMenu(QStringLiteral("F&ormat"));
  menu_format->setObjectName(QStringLiteral("menu_format"));
  menu_format_font = AddItem(menu_format, QStringLiteral("&Font"), "menu_format_font");
  menu_format_color = AddItem(menu_format, QStringLiteral("&Color"), "menu_format_color");
  menu_format_align = menu_format->addMenu(QStringLiteral("&Align"));
  menu_format_align->setObjectName(QStringLiteral("menu_format_align"));
  menu_format_align_left = AddItem(menu_format_align, QStringLiteral("&Left"), "menu_format_align_left");
  menu_format_align_center = AddItem(menu_format_align, QStringLiteral("&Center"), "menu_format_align_center");
  menu_format_align_right = AddItem(menu_format_align, QStringLiteral("&Right"), "menu_format_align_right");
  menu_format->addSeparator();
  menu_format_plain = AddItem(menu_format, QStringLiteral("&Plain Text"), "menu_format_plain");
  menu_format_html = AddItem(menu_format, QStringLiteral("&HTML Text"), "menu_format_html");
  menu_format_plain->setCheckable(true);
  menu_format_html->setCheckable(true);
  menu_format_plain->setChecked(true);
  menu_format->addSeparator();
  menu_format_encode = AddItem(menu_format, QStringLiteral("Encode Saved Message"), "menu_format_encode");

  // ---- main toolbar ----
  Toolbar1 = new QToolBar(QStringLiteral("Toolbar1"), this);
  Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
  Toolbar1->setMovable(false);
  Toolbar1->setFloatable(false);
  Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  Toolbar1->setIconSize(QSize(32, 32));
  addToolBar(Qt::TopToolBarArea, Toolbar1);
  AddButton(Toolbar1, QStringLiteral("send"), QStringLiteral("Send"), QStringLiteral("Send or Queue Current Mail Message"),
            ThemeIcon(QStringLiteral("mail-send"), st->standardIcon(QStyle::SP_ArrowForward)));
  AddButton(Toolbar1, QStringLiteral("queue"), QStringLiteral("Queue"), QStringLiteral("Queue new mail, send at a later time."),
            ThemeIcon({QStringLiteral("mail-queue"), QStringLiteral("document-save")},
                      st->standardIcon(QStyle::SP_FileDialogDetailedView)));
  AddButton(Toolbar1, QStringLiteral("wait"), QStringLiteral("Wait"), QStringLiteral("Message under construction."),
            ThemeIcon(QStringLiteral("appointment-soon"), st->standardIcon(QStyle::SP_BrowserStop)));
  // Added without data, so its key reads as an empty string and matches no command in the toolbar
  // handler.
  QAction* image = Toolbar1->addAction(
      ThemeIcon(QStringLiteral("text-x-generic"), st->standardIcon(QStyle::SP_FileIcon)), QString());
  image->setObjectName(QStringLiteral("image"));
  AddButton(Toolbar1, QStringLiteral("attach"), QStringLiteral("Attach"), QStringLiteral("Attach file to message"),
            ThemeIcon(QStringLiteral("mail-attachment"), st->standardIcon(QStyle::SP_DialogOpenButton)));
  AddButton(Toolbar1, QStringLiteral("print"), QStringLiteral("Print"), QStringLiteral("Print Message"),
            ThemeIcon(QStringLiteral("document-print"), st->standardIcon(QStyle::SP_DialogSaveButton)));
  Toolbar1->setFixedHeight(Px(1050));

  // ---- header panel ----
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(2);
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("HeaderPanel"));
  panel->setFixedHeight(Px(2175));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(6, 4, 6, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);

  nTO = AddressBox("nTO");
  nCC = AddressBox("nCC");
  nBCC = AddressBox("nBCC");
  nSubject = new QLineEdit;
  nSubject->setObjectName(QStringLiteral("nSubject"));
  cmbAttachments = new QComboBox;
  cmbAttachments->setObjectName(QStringLiteral("cmbAttachments"));
  lblTo = FieldLabel(QStringLiteral("Send To:"), "lblTo", nTO);
  lblCC = FieldLabel(QStringLiteral("Carbon Copy (CC):"), "lblCC", nCC);
  lblBCC = FieldLabel(QStringLiteral("Blind Carbon Copy (BCC):"), "lblBCC", nBCC);
  lblSubject = FieldLabel(QStringLiteral("Subject:"), "lblSubject", nSubject);
  lblAttachments = FieldLabel(QStringLiteral("Attachments:"), "lblAttachments", cmbAttachments);

  Toolbar2 = new QToolBar(QStringLiteral("Toolbar2"));
  Toolbar2->setObjectName(QStringLiteral("Toolbar2"));
  Toolbar2->setOrientation(Qt::Vertical);
  Toolbar2->setIconSize(QSize(16, 16));
  Toolbar2->setStyleSheet(QStringLiteral("QToolBar { spacing: 2px; padding: 0px; }"));
  for (int i = 1; i <= 3; ++i)
    AddButton(Toolbar2, QStringLiteral("Address%1").arg(i), QString(), QStringLiteral("Open Address Book"),
              ThemeIcon({QStringLiteral("x-office-address-book"), QStringLiteral("address-book-new")},
                        st->standardIcon(QStyle::SP_FileDialogContentsView)));

  Toolbar3 = new QToolBar(QStringLiteral("Toolbar3"));
  Toolbar3->setObjectName(QStringLiteral("Toolbar3"));
  Toolbar3->setIconSize(QSize(16, 16));
  AddButton(Toolbar3, QStringLiteral("attach"), QString(), QStringLiteral("Add Attachment to message"),
            ThemeIcon(QStringLiteral("mail-attachment"), st->standardIcon(QStyle::SP_DialogOpenButton)));

  nPriority = new QSlider(Qt::Horizontal);
  nPriority->setObjectName(QStringLiteral("nPriority"));
  nPriority->setRange(1, 5);
  nPriority->setValue(3);
  nPriority->setTickPosition(QSlider::TicksBelow);
  nPriority->setTickInterval(1);
  nPriority->setFixedWidth(90);
  lblPriority = new QLabel(QStringLiteral("Priority"));
  lblPriority->setObjectName(QStringLiteral("lblPriority"));
  lblPriority->setAlignment(Qt::AlignCenter);

  grid->addWidget(lblTo, 0, 0);
  grid->addWidget(nTO, 0, 1, 1, 2);
  grid->addWidget(lblCC, 1, 0);
  grid->addWidget(nCC, 1, 1, 1, 2);
  grid->addWidget(lblBCC, 2, 0);
  grid->addWidget(nBCC, 2, 1, 1, 2);
  // Spans rows 0 to 2, so the three address buttons stand beside To, CC and BCC.
  grid->addWidget(Toolbar2, 0, 3, 3, 1, Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(lblSubject, 3, 0);
  grid->addWidget(nSubject, 3, 1, 1, 2);
  grid->addWidget(lblAttachments, 4, 0);
  grid->addWidget(cmbAttachments, 4, 1);
  grid->addWidget(Toolbar3, 4, 2);
  auto* prio = new QVBoxLayout;
  prio->setSpacing(0);
  prio->addWidget(nPriority, 0, Qt::AlignHCenter);
  prio->addWidget(lblPriority, 0, Qt::AlignHCenter);
  grid->addLayout(prio, 3, 3, 2, 1);
  // Column 1 takes the spare width, so the entry boxes grow while labels and buttons keep their
  // size.
  grid->setColumnStretch(1, 1);

  nMessage = new QTextEdit;
  nMessage->setObjectName(QStringLiteral("nMessage"));
  nMessage->setAcceptRichText(true);
  outer->addWidget(panel);
  outer->addWidget(nMessage, 1);
  setCentralWidget(central);

  systimer = new QTimer(this);
  systimer->setObjectName(QStringLiteral("systimer"));
  // Ticks about every millisecond between Load and Unload. These ticks alone keep the send button
  // and menu item in step with the To box, as no text-changed signal is connected.
  systimer->setInterval(1);

  setFixedSize(Px(8640), Px(7005) + 40);

  // ---- wiring ----
  connect(systimer, &QTimer::timeout, this, &fNewMail::UpdateSendEnabled);
  connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* a) {
    const QString key = a->data().toString();
    if (key == QLatin1String("send")) Send();
    else if (key == QLatin1String("queue")) Queue();
    else if (key == QLatin1String("attach")) AddAttachment();
  });
  // All three buttons open the same book; which box an address lands in is decided there, not by
  // the button pressed.
  connect(Toolbar2, &QToolBar::actionTriggered, this, [this](QAction*) { ShowAddressBook(); });
  connect(Toolbar3, &QToolBar::actionTriggered, this, [this](QAction*) { AddAttachment(); });
  connect(menu_file_new, &QAction::triggered, this, [this] { OpenWindow(composer_); });
  connect(menu_file_send, &QAction::triggered, this, &fNewMail::Send);
  connect(menu_file_queue, &QAction::triggered, this, &fNewMail::Queue);
  connect(menu_file_close, &QAction::triggered, this, &QWidget::close);
  connect(menu_edit_add_attachment, &QAction::triggered, this, &fNewMail::AddAttachment);
  connect(menu_edit_delete_attachment, &QAction::triggered, this, &fNewMail::DeleteAttachment);
  connect(menu_format_plain, &QAction::triggered, this, [this] { SetPlainText(true); });
  connect(menu_format_html, &QAction::triggered, this, [this] { SetPlainText(false); });
  connect(menu_format_font, &QAction::triggered, this, [this] {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, nMessage->currentFont(), this);
    if (ok) nMessage->setCurrentFont(f);
  });
  connect(menu_format_color, &QAction::triggered, this, [this] {
    const QColor c = QColorDialog::getColor(nMessage->textColor(), this);
    if (c.isValid()) nMessage->setTextColor(c);
  });

  // Tab runs through the boxes a message is written in, Subject straight to the text;
  // the attachment list (where Enter asks for a file) and the priority come after it.
  const QList<QWidget*> tabs = {nTO, nCC, nBCC, nSubject, nMessage, cmbAttachments, nPriority};
  for (qsizetype i = 1; i < tabs.size(); ++i) QWidget::setTabOrder(tabs[i - 1], tabs[i]);

  // An editable combo box and its inner line edit are separate objects that each receive events,
  // so both get the filter; eventFilter maps the line edit back to its box.
  for (QWidget* w : {static_cast<QWidget*>(nTO), static_cast<QWidget*>(nCC), static_cast<QWidget*>(nBCC),
                     static_cast<QWidget*>(nSubject), static_cast<QWidget*>(cmbAttachments),
                     static_cast<QWidget*>(nMessage), static_cast<QWidget*>(nPriority)})
    w->installEventFilter(this);
  for (QComboBox* box : {nTO, nCC, nBCC}) box->lineEdit()->installEventFilter(this);

  g_windows.append(this);
  // Must stay last: Load uses the boxes, the message widget, the format and send actions and the
  // timer created above.
  Load();
}

fNewMail::~fNewMail() { g_windows.removeAll(this); }

// Only the call that creates the window uses composer; later calls return the existing window with
// the Composer it was built with.
fNewMail* fNewMail::DefaultWindow(Composer& composer) {
  if (!g_default) {
    g_default = new fNewMail(composer);
    g_default->isDefault_ = true;
  }
  return g_default;
}

// Example: the first call shows the default window, and a second call while that is visible makes
// an additional one. Once the default is closed, the next call shows it again, even if additional
// windows are still open.
fNewMail* fNewMail::OpenWindow(Composer& composer) {
  fNewMail* w = DefaultWindow(composer);
  if (w->isVisible()) {
    w = new fNewMail(composer);
    // An additional window is destroyed by closing it, which also takes it out of g_windows. The
    // default one lacks this attribute and is only hidden.
    w->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    // A new window was loaded by its constructor. The default one is loaded again because Unload
    // stopped its timer and the settings, recent addresses or current folder may have changed
    // since.
    w->Load();
  }
  // Has to follow Load, which moves the window to the centre of the screen.
  w->Cascade();
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

QList<fNewMail*> fNewMail::Windows() { return g_windows; }

void fNewMail::Cascade() {
  // Loading centred the window; each place already taken by a compose window on screen
  // moves it one step down and to the right, back to the top left of the screen when
  // the next step would leave it.
  constexpr int kStep = 30;
  QPoint at = pos();
  // Without any screen, free stays an invalid rectangle and the edge test below is skipped.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect free = screen ? screen->availableGeometry() : QRect();
  // A place counts as taken when another visible window is less than 15 pixels away, horizontal
  // and vertical distance added: an offset of (10, 4) is taken, (10, 5) is free.
  auto taken = [this](const QPoint& p) {
    for (const fNewMail* other : std::as_const(g_windows))
      if (other != this && other->isVisible() && (other->pos() - p).manhattanLength() < kStep / 2)
        return true;
    return false;
  };
  // With one window at (300, 200), the next goes to (330, 230). The limit of 50 tries ends the
  // search on a crowded screen, where windows may then overlap.
  for (int tries = 0; tries < 50 && taken(at); ++tries) {
    at += QPoint(kStep, kStep);
    // Each restart at the top left is shifted right by 0 to 120 pixels according to the try, so
    // repeated restarts do not all hit the same spot: on try 7 the shift is 7 % 5 * 30 = 60.
    if (free.isValid() && (at.x() + width() > free.right() || at.y() + height() > free.bottom()))
      at = free.topLeft() + QPoint(kStep * (tries % 5), 0);
  }
  move(at);
}

void fNewMail::ShowAddressBook() {
  // Declared before book, which holds a pointer to it, so that it is destroyed after book.
  OwnAddressBookHost host(this);
  fAddressBook book(composer_.session(), composer_.prompts(), &host, this);
  book.setWindowModality(Qt::ApplicationModal);
  // The loop below handles events until the book is hidden, so this method returns only then.
  // Waiting for more events lets it sleep in between, and the modality blocks input to the other
  // windows meanwhile.
  book.show();
  while (book.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (isVisible()) {
    raise();
    activateWindow();
  }
}

// Returns null for an unknown key. Load and UpdateSendEnabled use the result for "send" directly,
// so Toolbar1 must keep a button with that key.
QAction* fNewMail::ToolbarButton(const QString& key) const {
  for (QAction* a : Toolbar1->actions())
    if (a->data().toString() == key) return a;
  return nullptr;
}

// Prepares the window for showing without emptying it: text already in the fields stays, so a
// hidden default window can be filled before OpenWindow shows it.
void fNewMail::Load() {
  // FinishCommand leaves this true in a default window that has sent or queued; unless reset, the
  // next message could be closed without a question.
  done_ = false;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The design size, unless the screen (small, or scaled 200%) has less room; the
    // body gives up the height, leaving room for the title bar.
    const QRect free = screen->availableGeometry();
    constexpr int kTitleBar = 32;
    // On a screen with 480 free pixels in height the window gets 448 instead of 507. The height
    // never goes below 200, even if that does not fit.
    setFixedSize(std::min(Px(8640), free.width()),
                 std::min(Px(7005) + 40, std::max(free.height() - kTitleBar, 200)));
    // rect() is in the window's own coordinates, so subtracting its centre puts the middle of the
    // window on the middle of the free area.
    move(free.center() - rect().center());
  }
  composer_.CurrentMessage.AttachmentPath.clear();
  // Padded with empty strings and later cut to ten, so each box lists exactly ten rows with any
  // blanks at the end.
  QStringList recent = composer_.services().LoadRecentAddresses();
  while (recent.size() < 10) recent << QString();
  for (QComboBox* box : {nTO, nCC, nBCC}) {
    // Clearing and refilling the list also changes the edit line, so the typed text is saved first
    // and put back afterwards.
    const QString text = box->currentText();
    box->clear();
    box->addItems(recent.mid(0, 10));
    box->setEditText(text);
  }
  const Session& s = composer_.session();
  // An empty or unreadable size gives 0; the margin is then reckoned with 10 and the font keeps
  // its default size.
  const double size = s.Settings.FontSize.trimmed().toDouble();
  // The right margin is "Line Width" characters at the font size; where that is wider
  // than the box the text wraps at the box, so nothing written is out of sight.
  const int margin = int(s.Settings.LineWidth * (size > 0 ? size : 10) * 11.15 / 15);
  // A line width of 70 at size 10 gives 70 * 10 * 11.15 / 15 = 520 pixels, which fits and becomes
  // a fixed wrap. At size 12 it gives 624, more than the box's 575, so the text wraps at the
  // widget, as it does for a zero or negative margin.
  if (margin > 0 && margin < Px(8625) - 2 * nMessage->frameWidth() - 8) {
    nMessage->setLineWrapMode(QTextEdit::FixedPixelWidth);
    nMessage->setLineWrapColumnOrWidth(margin);
  } else {
    nMessage->setLineWrapMode(QTextEdit::WidgetWidth);
  }
  QFont font(s.Settings.Fonts);
  if (size > 0) font.setPointSizeF(size);
  nMessage->setFont(font);
  // Sending stays off until the first timer tick has looked at the To box.
  ToolbarButton(QStringLiteral("send"))->setEnabled(false);
  menu_file_send->setEnabled(false);
  folder_ = s.CurrentFolder;
  const bool html = IsYes(s.Settings.SendRTF);
  menu_format_plain->setChecked(!html);
  menu_format_html->setChecked(html);
  systimer->start();
}

void fNewMail::UpdateSendEnabled() {
  // Not trimmed, the same test as in Send: a single space counts as filled here, though HasContent
  // ignores it.
  const bool on = !nTO->currentText().isEmpty();
  ToolbarButton(QStringLiteral("send"))->setEnabled(on);
  menu_file_send->setEnabled(on);
}

void fNewMail::SetPlainText(bool plain) {
  // Stored in the session, so windows loaded later start with this choice. Other open windows keep
  // their check marks, and the text already written is not touched.
  composer_.session().Settings.SendRTF = YesNoText(!plain);
  // A click toggles a checkable action by itself, even one already checked. Setting both marks
  // here makes the two items behave as a pair with exactly one checked.
  menu_format_plain->setChecked(plain);
  menu_format_html->setChecked(!plain);
}

void fNewMail::AddRecipients(int box, const QStringList& addresses) {
  // Any number other than 1 or 2 means To.
  QComboBox* target = box == 1 ? nCC : box == 2 ? nBCC : nTO;
  QString text = target->currentText();
  for (const QString& a : addresses) {
    if (a.trimmed().isEmpty()) continue;
    // The separator goes in only after existing text: adding "B " and an empty string to "A" gives
    // "A, B", and adding them to an empty box gives "B".
    if (!text.trimmed().isEmpty()) text += QStringLiteral(", ");
    text += a.trimmed();
  }
  target->setEditText(text);
}

Draft fNewMail::CurrentDraft() const {
  Draft d;
  d.To = nTO->currentText();
  d.Cc = nCC->currentText();
  d.Bcc = nBCC->currentText();
  d.Subject = nSubject->text();
  // Plain text only, so fonts, colours and styles set in the editor do not reach the draft.
  d.Body = nMessage->toPlainText();
  d.Priority = nPriority->value();
  d.ThreadHeaders = threadHeaders_;
  d.Attachments = attached_.Attachments;
  d.Boundary = attached_.Boundary;
  return d;
}

// Any outcome but Close leaves the window open with everything still in it, so the user can
// correct the message and try again.
void fNewMail::FinishCommand(ComposeOutcome outcome) {
  if (outcome != ComposeOutcome::Close) return;
  // Set before close(), which runs closeEvent at once; otherwise the user would be warned about
  // losing a message already dealt with.
  done_ = true;
  close();
}

void fNewMail::Send() {
  // Needed although the button is disabled for an empty To box, because Ctrl+Enter calls this
  // method directly.
  if (nTO->currentText().isEmpty()) return;
  // The window passes itself as the SendView, through which progress is shown and the focus can be
  // put on the subject.
  FinishCommand(composer_.Send(CurrentDraft(), this));
}

void fNewMail::Queue() {
  FinishCommand(composer_.Queue(CurrentDraft(), this));
}

void fNewMail::AddAttachment() {
  // The torvel:: prefix is required: without it the name would find this member, which takes no
  // arguments. An empty result means there is no line to add.
  const QString line = torvel::AddAttachment(attached_, composer_.session(), composer_.prompts(), composer_.CurrentMessage);
  // The file dialog gives the focus back to whatever the desktop picks: this window
  // comes to the front again, chosen or cancelled.
  if (isVisible()) {
    raise();
    activateWindow();
  }
  if (line.isEmpty()) return;
  cmbAttachments->addItem(line);
  cmbAttachments->setCurrentIndex(cmbAttachments->count() - 1);
}

void fNewMail::AttachMessageFile(const QString& path) {
  try {
    // The row is added only after this call returns, so when it throws, the list stays as it was
    // and the error is shown.
    const QString line = attached_.AttachForwardedMessage(path);
    cmbAttachments->addItem(line);
    cmbAttachments->setCurrentIndex(cmbAttachments->count() - 1);
  } catch (const MailError& e) {
    composer_.prompts().MsgBox(e.Text(), QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
  }
}

void fNewMail::DeleteAttachment() {
  const int index = cmbAttachments->currentIndex();
  // Row i of the box must stand for attachment i, so both are removed by the same index. The test
  // also covers an empty box, whose index is -1.
  if (index < 0 || index >= attached_.Attachments.size()) return;
  attached_.Attachments.removeAt(index);
  // The boundary goes with the last attachment, leaving attached_ without parts to separate.
  if (attached_.Attachments.isEmpty()) attached_.Boundary.clear();
  cmbAttachments->removeItem(index);
  // Selects the last remaining row; with none left this sets -1, meaning no selection.
  cmbAttachments->setCurrentIndex(cmbAttachments->count() - 1);
}

// Decides whether closing needs a question. Blank text does not count, nor do the priority and the
// thread headers.
bool fNewMail::HasContent() const {
  return !nTO->currentText().trimmed().isEmpty() || !nCC->currentText().trimmed().isEmpty() ||
         !nBCC->currentText().trimmed().isEmpty() || !nSubject->text().trimmed().isEmpty() ||
         !nMessage->toPlainText().trimmed().isEmpty() || !attached_.Attachments.isEmpty();
}

void fNewMail::closeEvent(QCloseEvent* e) {
  if (!done_ && HasContent()) {
    const Answer a = composer_.prompts().MsgBox(
        QStringLiteral("This message has not been sent.\r\nClose it and lose what you wrote?"),
        QStringLiteral("TORVEL Warning"), Buttons::YesNo, Icon::Question);
    if (a != Answer::Yes) {
      // Ignoring the event keeps the window open, and returning here skips Unload, so the timer
      // and the fields go on as before.
      e->ignore();
      return;
    }
  }
  e->accept();
  Unload();
}

void fNewMail::Unload() {
  systimer->stop();
  HideProgress();
  QStringList items;
  for (int i = 0; i < nTO->count(); ++i) items << nTO->itemText(i);
  // Load gives all three boxes the same list, so the rows of To serve for all. This must run
  // before ResetForReuse, which empties the To text.
  composer_.services().SaveRecentAddresses(items, nTO->currentText());
  // The main window keeps the folder it shows; its list is filled again, as a send or
  // a queue may have filed a message there.
  composer_.services().FillMessageList(composer_.session().CurrentFolder);
  // Comes last, as the steps above still read the window. Additional windows need no reset, since
  // closing deletes them.
  if (isDefault_) ResetForReuse();
}

// The default window is used again: it starts as a new one would.
void fNewMail::ResetForReuse() {
  // Drops attachments and boundary together; cmbAttachments is cleared below so that rows and
  // attachments still match.
  attached_ = OutgoingMessage();
  threadHeaders_.clear();
  // Only the typed text goes; the drop-down rows stay until the next Load rebuilds them.
  for (QComboBox* box : {nTO, nCC, nBCC}) box->setEditText(QString());
  nSubject->clear();
  cmbAttachments->clear();
  nPriority->setValue(3);
  nMessage->clear();
}

void fNewMail::ShowProgress(const QString& label) {
  // Made on first use as a child of this window, then hidden and shown again rather than rebuilt.
  // Until then SetProgress and HideProgress do nothing, so Unload can call HideProgress in any
  // case.
  if (!progress_) progress_ = new fProgress(this);
  progress_->setWindowTitle(QStringLiteral("TORVEL"));
  progress_->pLabel->setText(label);
  progress_->show();
}

void fNewMail::SetProgress(qint64 done, qint64 total) {
  if (progress_) progress_->SetProgress(done, total);
}

void fNewMail::HideProgress() {
  if (progress_) progress_->hide();
}

void fNewMail::FocusSubject() { nSubject->setFocus(); }

// Returning true consumes the event; returning false lets the widget handle it as usual.
bool fNewMail::eventFilter(QObject* o, QEvent* e) {
  // The owner of a line edit inside an address box.
  QWidget* field = qobject_cast<QWidget*>(o);
  for (QComboBox* box : {nTO, nCC, nBCC})
    if (o == box->lineEdit()) field = box;

  // The label of the field with the focus turns bold and goes back when the focus leaves. The
  // message text and the priority have no label here, so nothing changes for them.
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    QLabel* label = field == nTO ? lblTo : field == nCC ? lblCC : field == nBCC ? lblBCC
                  : field == nSubject ? lblSubject : field == cmbAttachments ? lblAttachments : nullptr;
    if (label) {
      QFont f = label->font();
      f.setBold(e->type() == QEvent::FocusIn);
      label->setFont(f);
    }
    return false;
  }
  if (e->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // Key_Return is the main key and Key_Enter the one on the keypad; both count.
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
  // Ctrl+Enter sends from any box, as the Send button would (not while To is empty).
  if (enter && (k->modifiers() & Qt::ControlModifier)) {
    Send();
    // Consumed even when Send did nothing because To is empty, so the key press does not reach the
    // field.
    return true;
  }
  if (field == cmbAttachments) {
    if (enter) AddAttachment();
    else if (k->key() == Qt::Key_Delete) DeleteAttachment();
    return true;  // nothing can be typed into the list
  }
  if (enter) {
    // Enter walks from To through CC, BCC and Subject to the text. In the text itself next is
    // null, so the key passes through and starts a new line.
    QWidget* next = field == nTO ? static_cast<QWidget*>(nCC) : field == nCC ? static_cast<QWidget*>(nBCC)
                  : field == nBCC ? static_cast<QWidget*>(nSubject) : field == nSubject ? static_cast<QWidget*>(nMessage)
                  : nullptr;
    if (next) {
      next->setFocus();
      return true;
    }
    return false;
  }
  if (field == nMessage && (k->modifiers() & Qt::ControlModifier)) {
    if (k->key() == Qt::Key_B) {
      // Any weight above Normal counts as bold, so a semi-bold text becomes normal on the first
      // press.
      nMessage->setFontWeight(nMessage->fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
      return true;
    }
    if (k->key() == Qt::Key_I) {
      nMessage->setFontItalic(!nMessage->fontItalic());
      return true;
    }
    if (k->key() == Qt::Key_U) {
      nMessage->setFontUnderline(!nMessage->fontUnderline());
      return true;
    }
  }
  return false;
}

}  // namespace torvel
