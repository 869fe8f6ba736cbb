/*
 * Shows the mail filter rules in a list and lets the user add, change and delete them. fRules
 * fills its grid from ReadRules and keeps no records of its own, so Edit and Delete go back to the
 * file with the row's name. OpenEditor sets up a fRuleEdit, which turns its controls into a
 * RuleRecord and writes it with AppendRule or SaveEditedRule, depending on Mode. The list reads
 * the file again after each editor run, each delete and each activation. The folder box shares
 * folderText_ between its text handler, OfferNewFolder and FolderChosen, so that choosing the "New
 * Folder…" entry can be undone.
 */
#include "retrieval/windows/RuleWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Session.h"
#include "core/SettingsTable.h"
#include "core/UserPrompts.h"
#include "shell/SettingsIO.h"
#include "util/VbText.h"

namespace torvel {

namespace {

// Hands back the widget's own type, so a control can be made, named and stored in its typed member
// in one expression.
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// The length limit is the width of the field in the stored record, so the user cannot type more
// than the file keeps.
QLineEdit* Field(QWidget* parent, const char* name, int width) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setMaxLength(width);
  return e;
}

// Centres the whole frame, title bar included, in the part of the screen left free by task bars.
// With a free area of 1920 by 1040 at 0,0 the centre is 959,519, so a frame of 600 by 400 goes to
// 659,319. Without a screen the window stays where it is.
void CentreOnScreen(QWidget* w) {
  QScreen* screen = w->screen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  const QRect frame = w->frameGeometry();
  w->move(avail.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

}  // namespace

// ---------------------------------------------------------------- fRuleEdit

fRuleEdit::fRuleEdit(Session& session, UserPrompts& prompts, const QStringList& folders,
                     QWidget* listWindow)
    : QDialog(listWindow), session_(session), prompts_(prompts), list_(listWindow) {
  setObjectName(QStringLiteral("fRuleEdit"));
  setWindowTitle(QStringLiteral("Edit /Add Mail Filter"));
  setModal(true);

  rSubject = Field(this, "rSubject", kRuleFieldWidth);
  rTo = Field(this, "rTo", kRuleFieldWidth);
  rCC = Field(this, "rCC", kRuleFieldWidth);
  rFrom = Field(this, "rFrom", kRuleFieldWidth);
  rBody = Field(this, "rBody", kRuleFieldWidth);
  rForward = Field(this, "rForward", kRuleForwardWidth);
  rName = Field(this, "rName", kRuleFieldWidth);
  rFolder = Named(new QComboBox(this), "rFolder");
  rFolder->setEditable(true);
  // Pressing Enter must not add the typed text to the list: FolderChosen recognises "New Folder…"
  // by its being the last entry.
  rFolder->setInsertPolicy(QComboBox::NoInsert);
  rFolder->addItems(folders);
  // Filling an empty combo box selects its first entry. Clearing the choice and the text keeps a
  // new rule from starting with a folder nobody picked.
  rFolder->setCurrentIndex(-1);
  rFolder->setEditText(QString());
  rFolder->lineEdit()->setMaxLength(kRuleFieldWidth);

  rCheckSubject = Named(new QCheckBox(QStringLiteral("Subject"), this), "rCheckSubject");
  rCheckTo = Named(new QCheckBox(QStringLiteral("To"), this), "rCheckTo");
  rCheckCC = Named(new QCheckBox(QStringLiteral("CC"), this), "rCheckCC");
  rCheckFrom = Named(new QCheckBox(QStringLiteral("From"), this), "rCheckFrom");
  rCheckBody = Named(new QCheckBox(QStringLiteral("Body"), this), "rCheckBody");
  rCheckFolder = Named(new QCheckBox(QStringLiteral("Move to folder"), this), "rCheckFolder");
  rCheckForward = Named(new QCheckBox(QStringLiteral("Forward to"), this), "rCheckForward");
  rPrint = Named(new QCheckBox(QStringLiteral("Print the message"), this), "rPrint");
  button_save = Named(new QPushButton(QStringLiteral("Save"), this), "button_save");
  button_cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "button_cancel");
  button_save->setDefault(true);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QStringLiteral("Rule Name:"), this));
  nameRow->addWidget(rName, 1);

  auto* look = new QGroupBox(QStringLiteral("When the message contains"), this);
  auto* lookGrid = new QGridLayout(look);
  // The order of the pairs is the order of the rows in the grid.
  const std::pair<QCheckBox*, QLineEdit*> criteria[] = {
      {rCheckSubject, rSubject}, {rCheckTo, rTo}, {rCheckCC, rCC}, {rCheckFrom, rFrom}, {rCheckBody, rBody}};
  int row = 0;
  for (const auto& [box, edit] : criteria) {
    lookGrid->addWidget(box, row, 0);
    lookGrid->addWidget(edit, row, 1);
    ++row;
  }
  lookGrid->setColumnStretch(1, 1);

  auto* act = new QGroupBox(QStringLiteral("Then"), this);
  auto* actGrid = new QGridLayout(act);
  actGrid->addWidget(rCheckFolder, 0, 0);
  actGrid->addWidget(rFolder, 0, 1);
  actGrid->addWidget(rCheckForward, 1, 0);
  actGrid->addWidget(rForward, 1, 1);
  actGrid->addWidget(rPrint, 2, 0, 1, 2);
  actGrid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(button_save);
  buttons->addWidget(button_cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(nameRow);
  layout->addWidget(look);
  layout->addWidget(act);
  layout->addLayout(buttons);
  setMinimumWidth(440);

  // Typing into a field ticks its box.
  const std::pair<QLineEdit*, QCheckBox*> ticks[] = {{rSubject, rCheckSubject}, {rTo, rCheckTo},
                                                     {rCC, rCheckCC},           {rFrom, rCheckFrom},
                                                     {rBody, rCheckBody},       {rForward, rCheckForward},
                                                     {rFolder->lineEdit(), rCheckFolder}};
  // textEdited is sent for the user's changes only, not for setText, so Fill can set text and tick
  // separately. Deleting text counts as a change too: an emptied field keeps its box ticked, and
  // BuildRecord then takes an empty criterion from it.
  for (const auto& [edit, box] : ticks)
    connect(edit, &QLineEdit::textEdited, box, [box = box] { box->setChecked(true); });
  // activated comes only from a choice made by the user, so the setCurrentIndex calls in
  // FolderChosen do not call it again.
  connect(rFolder, &QComboBox::activated, this, &fRuleEdit::FolderChosen);
  // By the time FolderChosen runs, the box already shows the chosen entry. This remembers the last
  // text that was not "New Folder…", whether typed, chosen or set by Fill, so it can be put back.
  connect(rFolder->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!createFolder_ || text != NewFolderEntry()) folderText_ = text;
  });

  connect(button_save, &QPushButton::clicked, this, [this] { Save(); });
  connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the first call adds the entry; a later one just changes which RuleFolders is asked. The
// object is kept by pointer and must outlive the editor.
void fRuleEdit::OfferNewFolder(RuleFolders& folders) {
  const bool first = !createFolder_;
  createFolder_ = &folders;
  if (!first) return;
  // Copied first, because clearing the current index empties the box, and the textChanged handler
  // then overwrites folderText_.
  const QString keep = folderText_;
  rFolder->addItem(NewFolderEntry());
  rFolder->setCurrentIndex(-1);
  rFolder->setEditText(keep);
}

// Both position and text are checked, so a real folder that happens to be called "New Folder…"
// further up the list is still taken as a folder. An ordinary choice only ticks the box.
void fRuleEdit::FolderChosen(int index) {
  const bool newFolder = createFolder_ && index == rFolder->count() - 1 &&
                         rFolder->itemText(index) == NewFolderEntry();
  if (!newFolder) {
    rCheckFolder->setChecked(true);
    return;
  }
  // A copy is needed: setCurrentIndex(-1) below empties the box and with it folderText_, and the
  // old text would be lost before it could be restored.
  const QString before = folderText_;
  const QString made = createFolder_->MakeFolder();
  if (made.isEmpty()) {
    rFolder->setCurrentIndex(-1);
    rFolder->setEditText(before);
    return;
  }
  // MatchFixedString ignores letter case, so a folder already listed in another spelling is
  // chosen, not added twice. A new one goes in just before the last entry, which has to stay last.
  // With three folders and "New Folder…" the count is 4, the folder is inserted at 3 and "New
  // Folder…" moves to 4. A match on the last entry is that entry itself and counts as not found.
  int at = rFolder->findText(made, Qt::MatchFixedString);
  if (at < 0 || at == rFolder->count() - 1) rFolder->insertItem(at = rFolder->count() - 1, made);
  rFolder->setCurrentIndex(at);
  rCheckFolder->setChecked(true);
}

// Sets each tick itself, since setText does not set off the typing handler. Print is ticked only
// for the stored value -1.
void fRuleEdit::Fill(const RuleRecord& r) {
  const std::tuple<QCheckBox*, QLineEdit*, QString> fields[] = {
      {rCheckSubject, rSubject, r.RuleSubject}, {rCheckTo, rTo, r.RuleTo},
      {rCheckCC, rCC, r.RuleCc},                {rCheckFrom, rFrom, r.RuleFrom},
      {rCheckBody, rBody, r.RuleBody},          {rCheckForward, rForward, r.RuleForward}};
  for (const auto& [box, edit, text] : fields) {
    edit->setText(text);
    box->setChecked(!text.isEmpty());
  }
  rFolder->setEditText(r.RuleFolder);
  rCheckFolder->setChecked(!r.RuleFolder.isEmpty());
  rName->setText(r.RuleName);
  rPrint->setChecked(r.RulePrint == -1);
}

// Text behind an unticked box is left out of the record but stays on the screen. Each value is
// trimmed, cut to its width and trimmed again, as the cut may end on a blank: at a width of 20,
// "Project reports for Anna" is cut after "for " and stored as "Project reports for".
RuleRecord fRuleEdit::BuildRecord() const {
  auto take = [](const QCheckBox* box, const QString& text) {
    return box->isChecked() ? text.trimmed() : QString();
  };
  RuleRecord r;
  r.RuleName = rName->text().trimmed();
  r.RuleSubject = take(rCheckSubject, rSubject->text());
  r.RuleTo = take(rCheckTo, rTo->text());
  r.RuleCc = take(rCheckCC, rCC->text());
  r.RuleFrom = take(rCheckFrom, rFrom->text());
  r.RuleBody = take(rCheckBody, rBody->text());
  r.RuleFolder = take(rCheckFolder, rFolder->currentText());
  r.RuleForward = take(rCheckForward, rForward->text());
  r.RulePrint = rPrint->isChecked() ? -1 : 0;
  // Cut to the fields' widths, as they are stored.
  for (QString* s : {&r.RuleName, &r.RuleSubject, &r.RuleTo, &r.RuleCc, &r.RuleFrom, &r.RuleBody,
                     &r.RuleFolder})
    *s = s->left(kRuleFieldWidth).trimmed();
  r.RuleForward = r.RuleForward.left(kRuleForwardWidth).trimmed();
  return r;
}

// The folder text is required even when its box is not ticked. In that case BuildRecord leaves
// RuleFolder empty, which the rule search treats as the Inbox.
bool fRuleEdit::Save() {
  if (rFolder->currentText().trimmed().isEmpty()) {
    prompts_.MsgBox(QStringLiteral("A folder name must exist. If you don't wish") + CRLF +
                        QStringLiteral("to move the message to a specific folder, but") + CRLF +
                        QStringLiteral("wish to only print or forward the message, you") + CRLF +
                        QStringLiteral("should have the Inbox as your folder."),
                    QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Question);
    return false;
  }
  const RuleRecord rule = BuildRecord();
  QString error;
  // Any Mode other than "Edit" adds. SaveEditedRule looks for the name now in the editor, and a
  // name that no stored rule has is appended as a new rule.
  const bool written = Mode == QLatin1String("Edit") ? SaveEditedRule(session_, rule, &error)
                                                      : AppendRule(session_, rule, &error);
  if (!written) {
    prompts_.MsgBox(QStringLiteral("The rule could not be saved.") + CRLF + error,
                    QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return false;
  }
  // Asked only once the rule is safely in the file. The answer does not matter here: the editor
  // closes either way.
  if (Mode != QLatin1String("Edit")) OfferToApplyRules(session_, prompts_);
  accept();
  return true;
}

QString ApplyRulesQuestion() {
  return QStringLiteral("Filter rules are switched off, so new mail is not sorted by this rule.") +
         CRLF + QStringLiteral("Do you want to switch the filter rules on?");
}

// The setting is changed in the session before SaveUserSettings is called, because the session is
// all that call is given. After a No nothing is changed, so the question comes again with the next
// added rule.
bool OfferToApplyRules(Session& session, UserPrompts& prompts) {
  if (IsYes(session.Settings.ApplyRules)) return true;
  if (prompts.MsgBox(ApplyRulesQuestion(), QStringLiteral("TORVEL - Filter Rules"), Buttons::YesNo,
                     Icon::Question) != Answer::Yes)
    return false;
  session.Settings.ApplyRules = YesNoText(true);
  SaveUserSettings(session);
  return true;
}

void fRuleEdit::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!list_) {
    CentreOnScreen(this);
    return;
  }
  // Its bottom edge on the list's bottom edge, centred on the list.
  const QRect list = list_->frameGeometry();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A list at y 100 with
  // height 400 has its bottom at 499; an editor 300 high goes to 499 - 300 + 1 = 200 and also ends
  // at 499.
  const QRect mine = frameGeometry();
  move(list.center().x() - mine.width() / 2, list.bottom() - mine.height() + 1);
}

// ---------------------------------------------------------------- fRules

fRules::fRules(Session& session, UserPrompts& prompts, RuleFolders& folders, QWidget* parent)
    : QDialog(parent), session_(session), prompts_(prompts), folders_(folders) {
  setObjectName(QStringLiteral("fRules"));
  setWindowTitle(QStringLiteral("Mail Filter Rules"));
  setModal(true);

  RulesGrid = Named(new QTableWidget(0, 2, this), "RulesGrid");
  RulesGrid->setHorizontalHeaderLabels({QStringLiteral("Filter"), QStringLiteral("Rule Name")});
  RulesGrid->verticalHeader()->hide();
  RulesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  RulesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Edit and Delete find the rule by the text of the name cell, so that text must not be changed
  // in the grid.
  RulesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RulesGrid->horizontalHeader()->setHighlightSections(false);
  RulesGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  RulesGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Wide enough that its first eighth holds the seven flags.
  const QFontMetrics flagMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The eighth is the share ApplyColumnWidths gives the flags. If the seven letters take 56
  // pixels, the minimum is 8 * (56 + 14) = 560, whose eighth is 70.
  RulesGrid->setMinimumSize(8 * (flagMetrics.horizontalAdvance(QStringLiteral("SSSSSSS")) + 14), 220);

  button_edit = Named(new QPushButton(QStringLiteral("Edit"), this), "button_edit");
  button_add = Named(new QPushButton(QStringLiteral("Add"), this), "button_add");
  button_delete = Named(new QPushButton(QStringLiteral("Delete"), this), "button_delete");
  button_exit = Named(new QPushButton(QStringLiteral("Exit"), this), "button_exit");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button_edit);
  buttons->addWidget(button_add);
  buttons->addWidget(button_delete);
  buttons->addStretch(1);
  buttons->addWidget(button_exit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RulesGrid, 1);
  layout->addLayout(buttons);

  connect(button_edit, &QPushButton::clicked, this, &fRules::Edit);
  connect(button_add, &QPushButton::clicked, this, &fRules::Add);
  connect(button_delete, &QPushButton::clicked, this, &fRules::Delete);
  connect(button_exit, &QPushButton::clicked, this, &QDialog::accept);
  // The clicked row needs no passing on: the double-click has already made it the current row,
  // which Edit reads.
  connect(RulesGrid, &QTableWidget::cellDoubleClicked, this, [this] { Edit(); });
}

// Virtual, so a subclass can run the editor in another way. exec returns only when the editor has
// closed; OpenEditor relies on that to read the file after the save.
void fRules::RunEditor(fRuleEdit& editor) { editor.exec(); }

// Row i of the grid is record i of the file. Delete passes the row on as the record's index, so
// the grid must not be sorted or filtered. The current row is noted before the rows are removed,
// as removing them loses it.
void fRules::Refresh() {
  const QList<RuleRecord> rules = ReadRules(session_);
  const int current = RulesGrid->currentRow();
  RulesGrid->setRowCount(0);
  RulesGrid->setRowCount(int(rules.size()));
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int i = 0; i < rules.size(); ++i) {
    auto* flags = new QTableWidgetItem(RuleFlags(rules[i]));
    flags->setFont(fixed);
    RulesGrid->setItem(i, 0, flags);
    RulesGrid->setItem(i, 1, new QTableWidgetItem(rules[i].RuleName));
  }
  // Keeps the selection at the same position, not on the same rule. After deleting the last of
  // five rules, row 4 is bounded to 3; with no row selected before, -1 becomes 0.
  if (!rules.isEmpty()) RulesGrid->setCurrentCell(qBound(0, current, int(rules.size()) - 1), 1);
  ApplyColumnWidths();
}

// The name column takes what the division leaves, so both together fill the viewport exactly: 563
// pixels become 70 and 493.
void fRules::ApplyColumnWidths() {
  const int width = RulesGrid->viewport()->width();
  RulesGrid->setColumnWidth(0, width / 8);
  RulesGrid->setColumnWidth(1, width - width / 8);
}

// Mode must be set before the editor runs, since Save decides by it. The rule is copied into the
// controls by Fill and not used afterwards. The grid is read again after Cancel too.
void fRules::OpenEditor(const QString& mode, const RuleRecord* rule) {
  fRuleEdit editor(session_, prompts_, folders_.FolderPaths(), this);
  if (folders_.CanMakeFolder()) editor.OfferNewFolder(folders_);
  editor.Mode = mode;
  if (rule) editor.Fill(*rule);
  RunEditor(editor);
  Refresh();
}

void fRules::Add() { OpenEditor(QStringLiteral("Add"), nullptr); }

// Reads the rule from the file anew, as the grid holds only flags and name. Of several rules with
// the same name the first one opens; if the name has gone from the file, nothing opens.
void fRules::Edit() {
  const int row = RulesGrid->currentRow();
  const QTableWidgetItem* item = row >= 0 ? RulesGrid->item(row, 1) : nullptr;
  if (!item) return;
  const QString name = item->text();
  // The loop keeps the list returned by ReadRules alive, so the pointer to r stays good while the
  // editor is open.
  for (const RuleRecord& r : ReadRules(session_)) {
    if (r.RuleName == name) {
      OpenEditor(QStringLiteral("Edit"), &r);
      return;
    }
  }
}

void fRules::Delete() {
  const int row = RulesGrid->currentRow();
  const QTableWidgetItem* item = row >= 0 ? RulesGrid->item(row, 1) : nullptr;
  if (!item) return;
  // The name is copied before the question is asked. When the message box closes, this window can
  // become active again, and the Refresh in changeEvent then deletes the grid's items, item among
  // them.
  const QString name = item->text();
  if (prompts_.MsgBox(QStringLiteral("Do you want to delete the rule ") + name + QStringLiteral(" ?"),
                      QStringLiteral("TORVEL - Delete Rule"), Buttons::YesNo,
                      Icon::Question) != Answer::Yes)
    return;
  QString error;
  // Row and name must both still fit the file. If the rules have changed since the grid was read,
  // the call fails and the Refresh below shows the present state.
  if (!DeleteRuleAt(session_, row, name, &error))
    prompts_.MsgBox(QStringLiteral("The rule could not be deleted.") + CRLF + error,
                    QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
  Refresh();
}

void fRules::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  CentreOnScreen(this);
  Refresh();
}

void fRules::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // The event comes both when the window gains and when it loses activation; only the gain needs a
  // fresh read.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Refresh();
}

// The columns are shares of the viewport's width and do not follow a new size by themselves.
void fRules::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  ApplyColumnWidths();
}

}  // namespace torvel
