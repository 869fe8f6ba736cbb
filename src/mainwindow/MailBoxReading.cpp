/*
 * Joins the main window's widgets and menus to the three objects that do the reading: list_ for
 * the rows, display_ for the message shown and ops_ for commands on stored messages. The
 * constructor connects them, and the objects call back through their Actions interfaces, which
 * mostly pass the call on to one of the others. Replies and printing leave through the pointers
 * set by Connect. Messages opened in windows of their own are tracked in messageWindows_, and they
 * report back here so that the list and the folder tree stay in step.
 */
#include "mainwindow/MailBoxReading.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>

#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "reading/SecureMessage.h"
#include "reading/windows/MessageDisplay.h"
#include "reading/windows/fMessage.h"
#include "reading/windows/fMessageSource.h"
#include "core/Session.h"
#include "store/windows/FolderDrops.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "store/windows/MessageOps.h"
#include "mainwindow/Icons.h"
#include "util/PlainText.h"

namespace torvel {

namespace {
// Lets pending paints through in the middle of a longer operation. Clicks and keys stay queued
// until later, so no second command can start inside the first.
void Repaint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// A menu caption shows "&" as it stands.
QString MenuText(const QString& text) {
  // A file named "R&D.txt" becomes "R&&D.txt"; a single "&" would be taken as the mark of a
  // shortcut key. The copy is needed because replace changes the string it is called on.
  return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
}  // namespace

MailBoxReading::MailBoxReading(fMailBox& window, MailStore& store, FolderHost& host,
                               QObject* parent)
    : QObject(parent),
      window_(window),
      store_(store),
      host_(host),
      list_(std::make_unique<MessageList>(store, window.mbBranchs)),
      display_(std::make_unique<MessageDisplay>(store, window.mbText, window.mbMisc)),
      ops_(std::make_unique<MessageOps>(store, host, *list_)) {
  // The list builds its model itself; the view only gets it here, before the callbacks below are
  // set.
  window_.SetMessageListModel(list_->Model());

  list_->FolderTree = window_.mbFolders;
  list_->Actions = &listActions_;
  // Rows dragged onto a folder of the tree move there (Ctrl: are copied there).
  drops_ = new FolderDrops(window_.mbFolders, *this, this);
  // The main window's display reports to this object, whereas message windows get windowDisplay_,
  // which passes on only the secure message check and the tray reset.
  display_->Actions = this;
  // An attachment of the list is saved when activated (double click, Enter).
  connect(window_.mbAttachments, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // The caption stored with the item names the attachment. The visible text would not do, since
    // it has the size added.
    if (item) display_->SaveAttachment(item->data(Qt::UserRole).toString());
  });

  connect(window_.menu_edit_delete, &QAction::triggered, this, [this] { ops_->DeleteMessage(); });
  connect(window_.menu_edit_mark_folder_read, &QAction::triggered, this,
          [this] { ops_->MarkFolderRead(); });
  connect(window_.menu_edit_mark_folder_unread, &QAction::triggered, this,
          [this] { ops_->MarkFolderUnread(); });
  connect(window_.menu_edit_mark_all_read, &QAction::triggered, this,
          [this] { ops_->MarkAllMessagesRead(); });
  connect(window_.menu_edit_change_subject, &QAction::triggered, this,
          [this] { ops_->ChangeSubject(); });
  connect(window_.menu_tools_message_info, &QAction::triggered, this,
          [this] { ops_->MessageInformation(); });
  connect(window_.menu_mail_view_source, &QAction::triggered, this,
          &MailBoxReading::ViewMessageSource);

  connect(window_.Popups, &fMenu::AttachmentChosen, this, [this](int index) {
    // The index counts in the captions kept when the popup was last opened, in the same order as
    // its items.
    if (index >= 0 && index < attachmentCaptions_.size())
      display_->SaveAttachment(attachmentCaptions_.at(index));
  });
  // The list's popup runs the commands of the menu bar, on the messages selected.
  fMenu* popups = window_.Popups;
  // Triggering the menu bar's action, instead of calling a method, runs whatever is connected to
  // that action, so both menus take the same path.
  connect(popups->menu_list_reply, &QAction::triggered, window_.menu_mail_reply, &QAction::trigger);
  connect(popups->menu_list_replyall, &QAction::triggered, window_.menu_mail_replyall,
          &QAction::trigger);
  connect(popups->menu_list_forward, &QAction::triggered, window_.menu_mail_forward,
          &QAction::trigger);
  connect(popups->menu_list_delete, &QAction::triggered, window_.menu_edit_delete, &QAction::trigger);
  // Marking goes straight to the list, which knows the selected rows.
  connect(popups->menu_list_mark_read, &QAction::triggered, this, [this] { list_->MarkSelected(true); });
  connect(popups->menu_list_mark_unread, &QAction::triggered, this,
          [this] { list_->MarkSelected(false); });
  // One connection serves all the folders, as QMenu reports whichever action was chosen. The
  // folder name travels in the action's data, and an entry without one is ignored.
  connect(window_.Popups->SendToFolders, &QMenu::triggered, this, [this](QAction* a) {
    const QString folder = a ? a->data().toString() : QString();
    if (!folder.isEmpty()) ops_->SendTo(folder);
  });
}

MailBoxReading::~MailBoxReading() {
  // The windows and the drop handler hold references to this object, so they go while its members
  // still exist. Left to QObject's destructor, drops_ would be deleted only after them. A window
  // already destroyed is a null pointer here, which delete accepts.
  for (const QPointer<fMessage>& m : messageWindows_) delete m.data();
  delete drops_;
  // The list lets go of the view before the window goes.
  list_.reset();
}

void MailBoxReading::Connect(MessageReplies& replies, MessagePrinter& printer) {
  // Only the addresses are kept, so both objects must live as long as a reply or a print can still
  // be asked for.
  replies_ = &replies;
  printer_ = &printer;
}

// ---- the list's actions ----

void MailBoxReading::ListActions::ShowMessage(qint32 number) { r_.display_->ShowMessage(number); }

void MailBoxReading::ListActions::ClearShown() { r_.display_->ClearViewer(); }

void MailBoxReading::ListActions::OpenQueued(qint32 number) {
  if (r_.replies_) r_.replies_->OpenQueued(number);
}

void MailBoxReading::ListActions::DeleteMessage() { r_.ops_->DeleteMessage(); }

void MailBoxReading::ListActions::ProcessEvents() { Repaint(); }

// ---- MessageDisplayActions ----

void MailBoxReading::CheckSecureMessage(MailMessage& message, int part, qint16 secure) {
  // The torvel:: is needed: inside the class the bare name finds this member, which hides the free
  // function of the same name.
  torvel::CheckSecureMessage(message, part, store_.session(), store_.prompts(), secure);
}

void MailBoxReading::TrayToPlain() { window_.SetTrayState(fMailBox::TrayState::Visible); }

void MailBoxReading::SetAttachmentPanelVisible(bool visible) { window_.SetAttachmentPanelVisible(visible); }

void MailBoxReading::Shown() { ShowAttachmentList(); }

// ---- MessageWindowActions ----

void MailBoxReading::Reply(const QString& folder, qint32 number, const QString& action) {
  if (replies_) replies_->ReplyFromWindow(folder, number, action);
}

void MailBoxReading::Print(const QString& folder, qint32 number) {
  if (printer_) printer_->PrintMessage(folder, number);
}

void MailBoxReading::MarkedRead(const QString& folder, qint32 number) {
  // The row is touched only when the list shows that folder, since the number is looked up in the
  // rows listed now. FindListRow counts from 1 and the model from 0, so row 5 is model row 4; 0
  // means not listed.
  if (folder == store_.session().CurrentFolder)
    if (const int row = list_->FindListRow(number)) list_->Model()->SetRowRead(row - 1, true);
  // The tree's unread count is refreshed for whichever folder the message is in, listed or not.
  ShowFolderUnread(store_, window_.mbFolders, folder);
}

void MailBoxReading::FolderChanged(const QString& folder) { ops_->ListAgain(folder); }

// ---- FolderDropActions ----

void MailBoxReading::DropMessages(const QString& toFolder, const QList<qint32>& numbers,
                                  const QString& fromFolder, bool copy) {
  ops_->DropMessages(toFolder, numbers, fromFolder, copy);
}

QList<fMessage*> MailBoxReading::MessageWindows() const {
  QList<fMessage*> out;
  // Entries of windows destroyed since they were opened are null and are skipped.
  for (const QPointer<fMessage>& m : messageWindows_)
    if (m) out << m.data();
  return out;
}

fMessage* MailBoxReading::OpenMessageWindow(const QString& folder, qint32 number) {
  if (number < 0 || folder.isEmpty()) return nullptr;
  // Clearing out destroyed windows also keeps the count right from which the new window's offset
  // is taken below.
  messageWindows_.removeAll(nullptr);
  for (fMessage* m : MessageWindows())
    if (m->Folder() == folder && m->Number() == number) {
      m->show();
      m->raise();
      m->activateWindow();
      return m;
    }
  // A window of its own on the desktop, not one held above the main window.
  auto* m = new fMessage(store_, *this, &windowDisplay_);
  // Each new window is set off from the one opened before it, over the main window.
  const QPoint base = window_.geometry().topLeft() + QPoint(60, 60);
  // With three windows open the fourth is shifted by 84 pixels; after eight the shift starts again
  // at 0, so windows do not wander off the screen.
  const int step = 28 * int(messageWindows_.size() % 8);
  m->move(base + QPoint(step, step));
  messageWindows_ << m;
  m->ShowMessage(folder, number);
  m->show();
  m->raise();
  m->activateWindow();
  return m;
}

void MailBoxReading::ShowAttachmentList() {
  QListWidget* list = window_.mbAttachments;
  list->clear();
  const QIcon icon = AttachmentIcon();
  for (const MessageDisplay::AttachmentEntry& e : display_->Attachments()) {
    auto* item = new QListWidgetItem(
        icon, QStringLiteral("%1 (%2)").arg(e.name, QLocale().formattedDataSize(e.size)), list);
    item->setData(Qt::UserRole, e.caption);
    item->setToolTip(PlainToolTip(QStringLiteral("Double-click to save %1").arg(e.name)));
  }
  // With no attachments the list disappears and takes no room under the header box.
  list->setVisible(list->count() > 0);
  if (list->count() > 0) {
    // As tall as its entries need, up to three rows.
    list->doItemsLayout();
    const int row = list->sizeHintForRow(0) + 2 * list->spacing();
    int rows = 1, x = 0;
    for (int i = 0; i < list->count(); ++i) {
      // The hint for column 0 is that of the widest entry, so each entry is counted as equally
      // wide.
      const int w = list->sizeHintForColumn(0) + 2 * list->spacing();
      // Counts the rows as the entries wrap: at width 150 in a viewport of 400 two fit side by
      // side, so five entries make three rows. The test on x keeps an entry wider than the
      // viewport from leaving an empty row before it.
      if (x + w > list->viewport()->width() && x > 0) {
        ++rows;
        x = 0;
      }
      x += w;
    }
    // Further rows add no height. With rows of 20 and a frame of 1, three or more rows give 60 + 2
    // + 2 = 64.
    list->setFixedHeight(std::min(rows, 3) * row + 2 * list->frameWidth() + 2);
  }
}

void MailBoxReading::ShowAttachmentsMenu(const QPoint& globalPos) {
  // Kept in a member because popup returns at once and the choice arrives later. These are the
  // captions as they stand; only the copy for the menu has its "&" doubled.
  attachmentCaptions_ = display_->AttachmentCaptions();
  if (attachmentCaptions_.isEmpty()) return;
  QStringList shown;
  for (const QString& c : attachmentCaptions_) shown << MenuText(c);
  window_.Popups->SetAttachmentItems(shown);
  window_.Popups->Attachments->popup(globalPos);
}

void MailBoxReading::ShowSendToMenu(const QPoint& globalPos) {
  // The folders are read again at each opening, so the menu follows folders added or removed
  // meanwhile.
  BuildSendToMenu(window_.Popups->SendToFolders, ListFolders(store_));
  UpdateListMenu();
  window_.Popups->SendTo->popup(globalPos);
}

void MailBoxReading::UpdateListMenu() {
  fMenu* p = window_.Popups;
  // Reply and forward act on the message last opened; the others on the rows selected.
  const bool opened = store_.session().SelectedNumber >= 0;
  // Rows count from 1, so a range starting below 1 counts as nothing selected. The search stops at
  // the first row that holds a message number.
  const auto [first, last] = list_->SelectedRange();
  bool selected = false;
  for (int r = first; r >= 1 && r <= last && !selected; ++r) selected = list_->NumberAt(r) >= 0;
  for (QAction* a : {p->menu_list_reply, p->menu_list_replyall, p->menu_list_forward})
    a->setEnabled(opened);
  p->menu_list_delete->setEnabled(selected);
  // Read and unread are tested separately, so a mixed selection can leave both commands enabled.
  p->menu_list_mark_read->setEnabled(selected && list_->SelectionHolds(false));
  p->menu_list_mark_unread->setEnabled(selected && list_->SelectionHolds(true));
}

void MailBoxReading::ViewMessageSource() {
  // Created at the first use and kept; each call fills it again with the message in the main
  // window's display.
  if (!source_) source_ = new fMessageSource(&window_);
  source_->ShowSource(display_->MessageSource());
}

}  // namespace torvel
