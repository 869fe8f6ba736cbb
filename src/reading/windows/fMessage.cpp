/*
 * Builds the separate message window and keeps its title, buttons and neighbours in step with the
 * store. The folder and number held here are the only link to the message: ShowMessage sets them,
 * and the buttons, Previous/Next and Delete read them when used. The list order is worked out
 * afresh from the folder's index at each need, so a message that has gone shows up as a number not
 * found. Moving and flagging go to the store, while replying, printing and news of changes go to
 * the main window through actions_.
 */
#include "reading/windows/fMessage.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/Session.h"
#include "reading/windows/MessageDisplay.h"
#include "shell/windows/ThemeIcon.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

QPushButton* Button(QWidget* parent, QBoxLayout* row, const QString& name, const QString& text,
                    const QStringList& icons) {
  auto* b = new QPushButton(ThemeIcon(icons, QIcon()), text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  // With TabFocus a click leaves the keyboard focus where it was, for instance in the text being
  // read.
  b->setFocusPolicy(Qt::TabFocus);
  row->addWidget(b);
  return b;
}

}  // namespace

fMessage::fMessage(MailStore& store, MessageWindowActions& actions,
                   MessageDisplayActions* displayActions, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), actions_(actions) {
  setObjectName(QStringLiteral("fMessage"));
  // Closing destroys the window, so it must be created with new, and a pointer to it is no longer
  // valid after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("TORVEL Message"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  button_reply = Button(this, row, QStringLiteral("button_reply"), QStringLiteral("&Reply"),
                        {QStringLiteral("mail-reply-sender")});
  button_forward = Button(this, row, QStringLiteral("button_forward"), QStringLiteral("&Forward"),
                          {QStringLiteral("mail-forward")});
  button_delete = Button(this, row, QStringLiteral("button_delete"), QStringLiteral("&Delete"),
                         {QStringLiteral("edit-delete")});
  button_print = Button(this, row, QStringLiteral("button_print"), QStringLiteral("&Print"),
                        {QStringLiteral("document-print")});
  row->addStretch(1);
  button_previous = Button(this, row, QStringLiteral("button_previous"), QStringLiteral("Pre&vious"),
                           {QStringLiteral("go-previous"), QStringLiteral("go-up")});
  button_next = Button(this, row, QStringLiteral("button_next"), QStringLiteral("&Next"),
                       {QStringLiteral("go-next"), QStringLiteral("go-down")});
  layout->addLayout(row);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->setChildrenCollapsible(false);
  fHeader = new QTextEdit(split);
  fHeader->setObjectName(QStringLiteral("fHeader"));
  fHeader->setReadOnly(true);
  fHeader->setAcceptRichText(false);
  fHeader->setLineWrapMode(QTextEdit::NoWrap);
  QPalette pal = fHeader->palette();
  pal.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
  pal.setColor(QPalette::Text, Qt::black);
  fHeader->setPalette(pal);
  QFont bold = fHeader->font();
  bold.setBold(true);
  fHeader->setFont(bold);
  fText = new QTextEdit(split);
  fText->setObjectName(QStringLiteral("fText"));
  fText->setReadOnly(true);
  fText->setAcceptRichText(false);
  split->addWidget(fHeader);
  split->addWidget(fText);
  // The header box shows its first five lines.
  const int headerHeight = fHeader->fontMetrics().lineSpacing() * 5 + 12;
  fHeader->setMinimumHeight(fHeader->fontMetrics().lineSpacing() * 2);
  // With a line spacing of 16 the header starts at 5 * 16 + 12 = 92 pixels; the user can drag it
  // down to two lines. Extra height goes to the text, which alone has a stretch factor.
  split->setSizes({headerHeight, 480});
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);

  // The display gets no QObject parent because display_ owns it. As a member it is destroyed
  // before QWidget deletes the child editors it points to.
  display_ = std::make_unique<MessageDisplay>(store, fText, fHeader);
  display_->Actions = displayActions;

  connect(button_reply, &QPushButton::clicked, this, [this] {
    if (number_ >= 0) actions_.Reply(folder_, number_, QStringLiteral("reply"));
  });
  connect(button_forward, &QPushButton::clicked, this, [this] {
    if (number_ >= 0) actions_.Reply(folder_, number_, QStringLiteral("forward"));
  });
  connect(button_print, &QPushButton::clicked, this, [this] {
    if (number_ >= 0) actions_.Print(folder_, number_);
  });
  connect(button_delete, &QPushButton::clicked, this, &fMessage::DeleteMessage);
  connect(button_next, &QPushButton::clicked, this, &fMessage::ShowNext);
  connect(button_previous, &QPushButton::clicked, this, &fMessage::ShowPrevious);
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
  auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), this);
  connect(del, &QShortcut::activated, this, &fMessage::DeleteMessage);

  resize(720, 600);
}

// Defined here because the header only declares MessageDisplay, and unique_ptr needs the full type
// to delete it.
fMessage::~fMessage() = default;

// Without an index record the title falls back to the plain one and no flag is touched. MarkedRead
// is sent only when the message was unread and the store accepted the change, so showing a read
// message again tells the main window nothing.
void fMessage::ShowMessage(const QString& folder, qint32 number) {
  folder_ = folder;
  number_ = number;
  display_->ShowMessage(folder, number);
  const auto rec = store_.FindIndexRecord(folder, number);
  // The title is plain text to the window manager: a subject shows as it stands.
  const QString subject = rec ? rec->Subject.trimmed() : QString();
  setWindowTitle(subject.isEmpty() ? QStringLiteral("TORVEL Message")
                                   : QStringLiteral("TORVEL - ") + subject);
  if (rec && !rec->IsRead() && store_.SetReadFlag(folder, number, -1))
    actions_.MarkedRead(folder, number);
  UpdateButtons();
}

QList<qint32> fMessage::ListOrder() const {
  const UserSettings& u = store_.session().Settings;
  QList<qint32> out;
  for (const IndexRecord& r : SortForList(store_.ReadIndex(folder_), u.SortOrder, u.SortAscending))
    out << r.MsgNumber;
  return out;
}

// Finds the message in the current order and steps from there. With the order 7, 3, 9 and message
// 3 shown, step 1 gives 9 and step -1 gives 7; from 9, step 1 lands on index 3, which equals the
// size, and gives -1.
qint32 fMessage::Neighbour(int step) const {
  if (number_ < 0) return -1;
  const QList<qint32> order = ListOrder();
  const qsizetype at = order.indexOf(number_);
  if (at < 0) return -1;
  const qsizetype to = at + step;
  return to >= 0 && to < order.size() ? order[to] : -1;
}

qint32 fMessage::PreviousNumber() const { return Neighbour(-1); }

qint32 fMessage::NextNumber() const { return Neighbour(1); }

void fMessage::ShowNext() {
  const qint32 n = NextNumber();
  if (n >= 0) ShowMessage(folder_, n);
  else UpdateButtons();
}

void fMessage::ShowPrevious() {
  const qint32 n = PreviousNumber();
  if (n >= 0) ShowMessage(folder_, n);
  else UpdateButtons();
}

void fMessage::DeleteMessage() {
  if (number_ < 0) return;
  const QString folder = folder_;
  // The neighbour must be picked before the move: afterwards number_ is no longer in the folder's
  // order and both lookups give -1. With 4, 8, 15, deleting 8 leads to 15, and deleting 15 leads
  // back to 8.
  qint32 then = NextNumber();
  if (then < 0) then = PreviousNumber();
  const QString trash = QStringLiteral("Trash");
  // The Trash directory is made on first use, before the move that needs it.
  if (store_.Usable(trash) && !QFileInfo(store_.FolderDir(trash)).isDir())
    MakePrivateDir(store_.session().UserMailDir() + QLatin1Char('/') + trash);
  // A failed move was told to the user and leaves the message where it is.
  if (!store_.MoveMessage(trash, number_, folder)) return;
  actions_.FolderChanged(folder);
  // Deleting from Trash itself closes the window even when other messages remain. Setting number_
  // to -1 first turns the commands off for the time until the window is gone.
  if (then >= 0 && folder != trash) {
    ShowMessage(folder, then);
  } else {
    number_ = -1;
    close();
  }
}

// Coming back to the window, its buttons show what the folder holds now.
void fMessage::changeEvent(QEvent* e) {
  // ActivationChange arrives on losing the focus too; isActiveWindow() keeps the index from being
  // read again then.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) UpdateButtons();
  QWidget::changeEvent(e);
}

// Previous, Next and Delete need the message to be in the folder still, whereas Reply, Forward and
// Print need only a number. For the last of three messages, at + 1 is 3, not below the size, so
// Next is off.
void fMessage::UpdateButtons() {
  const QList<qint32> order = ListOrder();
  const qsizetype at = number_ >= 0 ? order.indexOf(number_) : -1;
  const bool here = at >= 0;
  button_previous->setEnabled(here && at > 0);
  button_next->setEnabled(here && at + 1 < order.size());
  button_delete->setEnabled(here);
  button_reply->setEnabled(number_ >= 0);
  button_forward->setEnabled(number_ >= 0);
  button_print->setEnabled(number_ >= 0);
}

}  // namespace torvel
