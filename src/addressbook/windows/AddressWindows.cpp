/*
 * Provides the address book's windows: a grid over address.bok, a dialog for one entry and a
 * dialog for the user's group names. The grid is a copy of the file: an edited entry comes back as
 * an AddressForm, is checked and written to the book, and the grid is then filled again from disk.
 * Group names live in the settings; one double-clicked in the group list is added to the grid's
 * current row and reaches the book only when that row is edited and saved. The book window keeps a
 * hash of the file it last showed, to notice changes when it is activated.
 */
#include "addressbook/windows/AddressWindows.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "core/Session.h"
#include "core/UserPrompts.h"

namespace torvel {

namespace {

// Returns the object with its own type, so that creating, naming and assigning it fit in one
// expression. It serves widgets, actions, menus and timers alike.
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// Places w with its bottom edge on the bottom edge of over, centred on it
// horizontally; without a visible over, centred over parent or the screen.
void PlaceOnBottomEdge(QWidget* w, QWidget* over) {
  if (!over || !over->isVisible()) {
    CentreWindow(w, w->parentWidget());
    return;
  }
  const QRect o = over->frameGeometry();
  const QRect f = w->frameGeometry();
  // QRect::bottom() is top + height - 1, hence the + 1. With over at top 100 and 400 high, bottom
  // is 499; a window 200 high goes to y = 499 - 200 + 1 = 300 and its own last row is 499 too.
  w->move(o.center().x() - f.width() / 2, o.bottom() - f.height() + 1);
}

// The column order is a contract: FillAddressGrid writes the cells, CurrentForm reads them and
// AppendGroupToCurrentRow changes column 3 by these positions. A change of order must be made in
// all of them.
const QStringList kHeadings = {QStringLiteral("E-Mail Name"), QStringLiteral("Name"),
                               QStringLiteral("Alias"), QStringLiteral("Group")};

}  // namespace

// ---------------------------------------------------------------- fAddAddress

fAddAddress::fAddAddress(const Session& session, const AddressForm& initial, QWidget* parent,
                         QWidget* bookWindow)
    : QDialog(parent), book_(bookWindow) {
  // The parent and the book window are passed separately: the parent owns the dialog, while book_
  // only decides where it is placed and may be null.
  setObjectName(QStringLiteral("fAddAddress"));
  setWindowTitle(QStringLiteral("Add New Address"));
  setModal(true);

  aAddress = Named(new QLineEdit(initial.Address, this), "aAddress");
  aName = Named(new QLineEdit(initial.Name, this), "aName");
  aAlias = Named(new QLineEdit(initial.Alias, this), "aAlias");
  aGroup = Named(new QLineEdit(initial.Group, this), "aGroup");
  aStatus = Named(new QLabel(this), "aStatus");
  // Plain text keeps a "<" in a message from being read as markup.
  aStatus->setTextFormat(Qt::PlainText);
  QFont bold = aStatus->font();
  bold.setBold(true);
  aStatus->setFont(bold);
  aStatus->setStyleSheet(QStringLiteral("color: red;"));
  aStatus->setAlignment(Qt::AlignCenter);
  aStatus->setWordWrap(true);
  // The line keeps its room while hidden, so the window does not jump.
  QSizePolicy keep = aStatus->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  aStatus->setSizePolicy(keep);
  aStatus->hide();
  button_save = Named(new QPushButton(QStringLiteral("Save"), this), "button_save");
  button_cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "button_cancel");
  // Makes Enter in one of the edits press Save.
  button_save->setDefault(true);

  auto* grid = new QGridLayout;
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"E-Mail Address:", aAddress}, {"Real Name:", aName}, {"Alias:", aAlias}, {"Group:", aGroup}};
  int row = 0;
  for (const auto& [label, edit] : rows) {
    auto* l = new QLabel(QLatin1String(label), this);
    l->setBuddy(edit);
    grid->addWidget(l, row, 0, Qt::AlignRight);
    grid->addWidget(edit, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(button_save);
  buttons->addWidget(button_cancel);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(aStatus);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  // The Groups menu: the user's groups, or its single design entry "Group".
  Groups = Named(new QMenu(QStringLiteral("Groups"), this), "Groups");
  const QStringList names = ReadGroupNames(session);
  if (names.isEmpty()) {
    QAction* only = Groups->addAction(QStringLiteral("Group"));
    only->setObjectName(QStringLiteral("menu_group_0"));
    only->setEnabled(false);  // there is no group to add yet
  }
  // Each handler holds its own copy of the name, because names is gone by the time a menu entry is
  // chosen.
  for (int i = 0; i < names.size(); ++i) {
    QAction* a = Groups->addAction(names.at(i));
    a->setObjectName(QStringLiteral("menu_group_%1").arg(i));
    connect(a, &QAction::triggered, this, [this, caption = names.at(i)] { AddGroup(caption); });
  }
  // This policy replaces the edit's standard context menu with a signal. The position arrives in
  // the edit's own coordinates and has to be mapped to the screen for popup().
  aGroup->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(aGroup, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { Groups->popup(aGroup->mapToGlobal(p)); });

  // Hides the message two seconds after the last refused Save. start() on a running timer begins
  // the count again, so a second message also gets its full time.
  TimerStatus = Named(new QTimer(this), "TimerStatus");
  TimerStatus->setSingleShot(true);
  TimerStatus->setInterval(2000);
  connect(TimerStatus, &QTimer::timeout, aStatus, &QWidget::hide);

  connect(button_save, &QPushButton::clicked, this, [this] { Save(); });
  connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

AddressForm fAddAddress::Form() const {
  return AddressForm{aAddress->text(), aName->text(), aAlias->text(), aGroup->text()};
}

bool fAddAddress::Save() {
  // The window closes with Accepted only through here, so whoever runs it gets a form that has
  // passed the check. A refused form leaves the window open with its text untouched.
  const QString problem = CheckAddressForm(Form());
  if (!problem.isEmpty()) {
    aStatus->setText(problem);
    aStatus->show();
    TimerStatus->start();
    return false;
  }
  accept();
  return true;
}

// Builds the ";" text that GroupTextToSlots reads: "Work" added to an empty edit gives "Work",
// added to "Family" it gives "Family;Work".
void fAddAddress::AddGroup(const QString& caption) {
  const QString text = aGroup->text();
  aGroup->setText(text.isEmpty() ? caption : text + QLatin1Char(';') + caption);
}

void fAddAddress::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PlaceOnBottomEdge(this, book_);
  // Once more when the window manager has framed the window, so the edges meet.
  QTimer::singleShot(0, this, [this] { PlaceOnBottomEdge(this, book_); });
}

std::optional<AddressForm> RunAddAddressWindow(const Session& session, const AddressForm& initial,
                                               QWidget* parent, QWidget* bookWindow) {
  fAddAddress dlg(session, initial, parent, bookWindow);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  // The edits still exist after exec() returns, since closing only hides the dialog; they go when
  // dlg leaves scope, so the form is copied out here.
  return dlg.Form();
}

std::optional<AddressForm> AddAddressDialog::Run(QWidget* parent, const AddressForm& initial) {
  // The window in use becomes the parent, so the dialog opens over the window that caused the
  // question. The cast gives null when that is not the address book, and the dialog is then
  // centred over its parent instead of set on the book's bottom edge.
  QWidget* active = QApplication::activeWindow();
  QWidget* book = qobject_cast<fAddressBook*>(active);
  return RunAddAddressWindow(session_, initial, active ? active : parent, book);
}

// ---------------------------------------------------------------- fGroups

fGroups::fGroups(Session& session, UserPrompts& prompts, fAddressBook* book)
    : QDialog(book), session_(session), prompts_(prompts), book_(book) {
  setObjectName(QStringLiteral("fGroups"));
  setWindowTitle(QStringLiteral("Group List"));
  setModal(true);
  gLabel = Named(new QLabel(QStringLiteral("Enter the name of each group.   Group names should be less "
                                           "than 10 charaters ."),
                            this),
                 "gLabel");
  gLabel->setWordWrap(true);
  gList = Named(new QPlainTextEdit(this), "gList");
  gList->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The filter goes on the viewport because a scroll area's mouse events are delivered there, not
  // to the editor itself.
  gList->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gLabel);
  layout->addWidget(gList, 1);
  resize(215, 318);  // 3225 by 4770 twips

  QString text;
  // One name per line. The newline after the last name leaves an empty line to type the next one
  // on, and Names() drops it if it stays empty.
  for (const QString& name : ReadGroupNames(session_)) text += name + QLatin1Char('\n');
  gList->setPlainText(text);
}

// Reads the names back, one from each line that is not blank. Blank lines leave no gaps in the
// stored numbering; order and duplicates are kept as typed.
QStringList fGroups::Names() const {
  QStringList names;
  for (const QString& line : gList->toPlainText().split(QLatin1Char('\n'))) {
    const QString name = line.trimmed();
    if (!name.isEmpty()) names << name;
  }
  return names;
}

// All names are checked before anything is written, so one name that does not fit leaves the
// stored list as it was.
bool fGroups::Store() {
  const QStringList names = Names();
  const QString problem = CheckGroupNames(names);
  if (!problem.isEmpty()) {
    prompts_.MsgBox(problem, QStringLiteral("TORVEL - Groups"), Buttons::OK, Icon::Exclamation);
    return false;
  }
  WriteGroupNames(session_, names);
  return true;
}

// The window has no buttons, and QDialog sends Escape and the close box through reject() to here.
// Closing therefore means storing, and there is no way to leave without it.
void fGroups::done(int r) {
  if (!Store()) return;  // stays open until every name fits
  QDialog::done(r);
}

void fGroups::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PlaceOnBottomEdge(this, book_);
  // The dialog is the timer's context, so the call is dropped if the dialog is destroyed before it
  // runs.
  QTimer::singleShot(0, this, [this] { PlaceOnBottomEdge(this, book_); });
}

bool fGroups::eventFilter(QObject* o, QEvent* e) {
  if (o == gList->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    // The event comes from the viewport, so its position is already in the coordinates
    // cursorForPosition expects.
    QTextCursor c = gList->cursorForPosition(static_cast<QMouseEvent*>(e)->position().toPoint());
    c.select(QTextCursor::WordUnderCursor);
    gList->setTextCursor(c);
    const QString word = c.selectedText();
    if (!word.trimmed().isEmpty() && book_) book_->AppendGroupToCurrentRow(word);
    // Marks the double click as handled, so the editor does not run its own selection after this
    // one. A double click on blank text ends here too and adds nothing.
    return true;
  }
  return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------- fAddressBook

fAddressBook::fAddressBook(Session& session, UserPrompts& prompts, AddressBookHost* host, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session), prompts_(prompts), host_(host) {
  // The Qt::Window flag makes this a window of its own even when it has a parent.
  setObjectName(QStringLiteral("fAddressBook"));
  setWindowTitle(QStringLiteral("Address Book"));

  menuBar = Named(new QMenuBar(this), "menuBar");
  QMenu* address = Named(menuBar->addMenu(QStringLiteral("&Address")), "menu_address");
  menu_address_new = Named(address->addAction(QStringLiteral("New Address")), "menu_address_new");
  menu_address_edit = Named(address->addAction(QStringLiteral("Edit Address")), "menu_address_edit");
  menu_address_delete = Named(address->addAction(QStringLiteral("Delete Address")), "menu_address_delete");
  QMenu* options = Named(menuBar->addMenu(QStringLiteral("Options")), "menu_options");
  menu_options_groups = Named(options->addAction(QStringLiteral("&Groups")), "menu_options_groups");

  fGrid = Named(new QTableWidget(0, 4, this), "fGrid");
  fGrid->setHorizontalHeaderLabels(kHeadings);
  fGrid->verticalHeader()->hide();
  // Cells cannot be typed into; an entry is changed through the add-address window, where the form
  // is checked.
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows can be selected, but the menu actions work on the current row alone.
  fGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fGrid->horizontalHeader()->setHighlightSections(false);
  fGrid->setContextMenuPolicy(Qt::CustomContextMenu);

  MailTo = Named(new QMenu(QStringLiteral("Mail To"), this), "MailTo");
  menu_mailto_to = Named(MailTo->addAction(QStringLiteral("To:")), "menu_mailto_to");
  menu_mailto_cc = Named(MailTo->addAction(QStringLiteral("CC:")), "menu_mailto_cc");
  menu_mailto_bcc = Named(MailTo->addAction(QStringLiteral("Bcc:")), "menu_mailto_bcc");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 1, 1);  // the grid is 10 twips short of the window
  layout->setMenuBar(menuBar);
  layout->addWidget(fGrid);
  resize(640, 360);

  connect(menu_address_new, &QAction::triggered, this, &fAddressBook::NewAddress);
  connect(menu_address_edit, &QAction::triggered, this, &fAddressBook::EditAddress);
  connect(menu_address_delete, &QAction::triggered, this, &fAddressBook::DeleteAddress);
  connect(menu_options_groups, &QAction::triggered, this, &fAddressBook::ShowGroups);
  connect(menu_mailto_to, &QAction::triggered, this, [this] { MailCurrentTo(AddressBookHost::Box::To); });
  connect(menu_mailto_cc, &QAction::triggered, this, [this] { MailCurrentTo(AddressBookHost::Box::CC); });
  connect(menu_mailto_bcc, &QAction::triggered, this, [this] { MailCurrentTo(AddressBookHost::Box::BCC); });
  connect(fGrid, &QTableWidget::cellDoubleClicked, this, [this] { MailCurrentTo(AddressBookHost::Box::To); });
  connect(fGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // The position is in viewport coordinates, as rowAt needs. The row under the mouse is made
    // current before the menu opens, because its actions mail the current row. Below the last row
    // rowAt gives -1 and the current row stays; with no current cell yet, column 0 is used.
    const int row = fGrid->rowAt(p.y());
    if (row >= 0) fGrid->setCurrentCell(row, fGrid->currentColumn() < 0 ? 0 : fGrid->currentColumn());
    MailTo->popup(fGrid->viewport()->mapToGlobal(p));
  });

}

void fAddressBook::FillAddressGrid() {
  QString error;
  const QList<AddressEntry> entries = ReadAddressBook(session_, &error);
  // Has to be read before the rows are removed, which clears the current cell. What is kept is the
  // row number, not the entry: when an entry was added above, its neighbour becomes current.
  const int keepRow = fGrid->currentRow();
  fGrid->setRowCount(0);
  fGrid->setRowCount(entries.size());
  for (int i = 0; i < entries.size(); ++i) {
    const AddressEntry& e = entries.at(i);
    const QString cells[] = {EntryAddress(e), e.EntryName.trimmed(), e.EntryAlias.trimmed(), GroupColumnText(e)};
    // The table takes ownership of the items and deletes them when setRowCount(0) removes their
    // rows.
    for (int c = 0; c < 4; ++c) fGrid->setItem(i, c, new QTableWidgetItem(cells[c]));
  }
  if (keepRow >= 0 && keepRow < entries.size()) fGrid->setCurrentCell(keepRow, 0);
  // Set before the error is shown. The message box takes the activation and gives it back, and
  // with an old value here changeEvent would fill the grid and report again.
  shown_ = BookFingerprint();
  if (!error.isEmpty()) Report(error);
}

// Compares content, not file time, so a book rewritten with the same bytes counts as unchanged. A
// file that cannot be opened, missing or not, gives an empty array.
QByteArray fAddressBook::BookFingerprint() const {
  QFile f(AddressBookPath(session_));
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

void fAddressBook::Report(const QString& error) {
  prompts_.MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
}

void fAddressBook::StoreForm(const AddressForm& form) {
  const QString problem = CheckAddressForm(form);
  if (!problem.isEmpty()) {
    Report(problem);
    return;
  }
  QString error;
  if (!AddOrReplaceEntry(session_, EntryFromForm(form), &error))
    Report(QStringLiteral("The address book was not changed.\r\n") + error);
  // Filled after a failure too, so that the grid shows what the file really holds. This also
  // renews shown_, so the next activation does not read the same change again.
  FillAddressGrid();
}

// Takes the form from the cells rather than the file, so group names added from the group list
// come along into the edit. Without a current row the items are null and all four texts are empty.
AddressForm fAddressBook::CurrentForm() const {
  const int row = fGrid->currentRow();
  auto cell = [&](int c) {
    const QTableWidgetItem* it = fGrid->item(row, c);
    return it ? it->text().trimmed() : QString();
  };
  return AddressForm{cell(0), cell(1), cell(2), cell(3)};
}

void fAddressBook::NewAddress() {
  if (const std::optional<AddressForm> form = prompts_.AddAddress(AddressForm{})) StoreForm(*form);
}

void fAddressBook::EditAddress() {
  if (fGrid->currentRow() < 0) return;
  if (const std::optional<AddressForm> form = prompts_.AddAddress(CurrentForm())) StoreForm(*form);
}

void fAddressBook::DeleteAddress() {
  if (fGrid->currentRow() < 0) return;
  QString error;
  // The address is the key, so every entry that shares the current row's address is removed with
  // it.
  if (!DeleteEntries(session_, CurrentForm().Address, &error))
    Report(QStringLiteral("The address book was not changed.\r\n") + error);
  FillAddressGrid();
}

void fAddressBook::ShowGroups() {
  fGroups groups(session_, prompts_, this);
  groups.exec();
}

QString fAddressBook::CurrentRecipient() const {
  if (fGrid->currentRow() < 0) return QString();
  const AddressForm f = CurrentForm();
  return f.Name.isEmpty() ? f.Address : f.Name + QStringLiteral(" <") + f.Address + QLatin1Char('>');
}

void fAddressBook::MailCurrentTo(AddressBookHost::Box box) {
  const QString recipient = CurrentRecipient();
  if (recipient.isEmpty() || !host_) return;
  host_->MailTo(box, recipient);
}

// Every name in the column ends in ";", so the word can be appended directly: "Family;" and "Work"
// give "Family;Work;". Only the cell changes; the next FillAddressGrid replaces it with what the
// book holds.
void fAddressBook::AppendGroupToCurrentRow(const QString& word) {
  const int row = fGrid->currentRow();
  if (row < 0) return;
  QTableWidgetItem* it = fGrid->item(row, 3);
  if (!it) fGrid->setItem(row, 3, it = new QTableWidgetItem);
  it->setText(it->text() + word + QLatin1Char(';'));
}

void fAddressBook::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Centred on the first show only, so a window hidden and shown again stays where the user moved
  // it.
  if (!placed_) {
    placed_ = true;
    CentreWindow(this);
  }
  ApplyColumnWidths();
}

// Qt sends this event both when activation is gained and when it is lost; isActiveWindow() lets
// only the gain through, and the file is hashed only then.
void fAddressBook::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Activation shows the book afresh when it changed since the grid was filled (a send
  // may have added an entry). An unchanged book leaves the grid alone, so that the
  // group list's additions to a row stay until the row is edited.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && BookFingerprint() != shown_)
    FillAddressGrid();
}

void fAddressBook::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ApplyColumnWidths();
}

// Whole pixels only: a viewport 638 wide gives four columns of 159 and leaves 2 pixels free at the
// right, so the columns never exceed the width. It has to run again whenever the window's size
// changes.
void fAddressBook::ApplyColumnWidths() {
  const int quarter = fGrid->viewport()->width() / 4;
  for (int c = 0; c < 4; ++c) fGrid->setColumnWidth(c, quarter);
}

}  // namespace torvel
