/*
 * Connects the main window's mail commands to the composer, the reply preparation and the address
 * book, and serves as the object these call back for folder updates, address lookup and client
 * set-up. Menu actions and message windows lead to a compose window, which is then filled from a
 * link, a recipient or a stored message. The composer and the automatic mailer both point into the
 * store and report to the window's status panel. Session::CurrentFolder is shared with the message
 * list, so a method that changes it for a reply puts it back.
 */
#include "mainwindow/ComposeWiring.h"

#include <QAction>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>

#include "addressbook/Recipients.h"
#include "addressbook/windows/AddressWindows.h"
#include "compose/AutoMail.h"
#include "compose/MailtoLink.h"
#include "compose/Sending.h"
#include "compose/windows/ReplyWindow.h"
#include "compose/windows/fNewMail.h"
#include "core/DebugLog.h"
#include "core/Session.h"
#include "core/Status.h"
#include "mainwindow/fMailBox.h"
#include "shell/Startup.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "transport/WireClient.h"

namespace torvel {

// Store, window and main host are kept as references and must outlive this object. The composer
// and the automatic mailer get this object as their Services, and the store gets it as its receipt
// sender.
ComposeWiring::ComposeWiring(Session& session, UserPrompts& prompts, MailStore& store, fMailBox& window,
                             MainWindowHost& main, DebugLog& debugLog, QObject* parent)
    : QObject(parent),
      session_(session),
      prompts_(prompts),
      store_(store),
      window_(window),
      main_(main),
      debugLog_(debugLog),
      composer_(std::make_unique<Composer>(session, prompts, store)),
      autoMail_(std::make_unique<AutoMail>(session, store)) {
  fMailBox* w = &window_;
  Composer& c = *composer_;
  c.Status = w->StatusCtl;
  c.Services = this;

  connect(w->menu_mail_new, &QAction::triggered, this, [this] {
    // Clears what the last message left in the composer, so that the new window starts from an
    // empty one.
    composer_->ResetCurrentMessage();
    fNewMail::OpenWindow(*composer_);
  });
  // Reply, reply to all and forward (menu and toolbar) answer the message last opened.
  auto selected = [this] {
    // Evaluated at each click, not when connecting, so it follows the current selection. A
    // negative number means no message, and an empty text is passed on.
    return session_.SelectedNumber >= 0 ? QString::number(session_.SelectedNumber) : QString();
  };
  connect(w->menu_mail_reply, &QAction::triggered, this,
          [this, selected] { Reply(selected(), QStringLiteral("reply")); });
  connect(w->menu_mail_replyall, &QAction::triggered, this,
          [this, selected] { Reply(selected(), QStringLiteral("replyall")); });
  connect(w->menu_mail_forward, &QAction::triggered, this,
          [this, selected] { Reply(selected(), QStringLiteral("forward")); });

  // Automatic forwards and receipts.
  autoMail_->Status = w->StatusCtl;
  autoMail_->Prompts = &prompts_;
  autoMail_->Services = this;
  store_.Receipts = this;

  // Sending logs on to the SMTP server itself, so it does not wait for a retrieval to
  // have been accepted in this run; what fails is told in the status panel.
  connect(w->menu_mail_send, &QAction::triggered, this, [this] {
    composer_->SendQueuedMail();
    // Read after sending. Of all folders only Queued and Sent are listed afresh, in whatever case
    // the name is written; a list showing Inbox is left alone.
    const QString shown = session_.CurrentFolder;
    if (shown.compare(QLatin1String("Queued"), Qt::CaseInsensitive) == 0 ||
        shown.compare(QLatin1String("Sent"), Qt::CaseInsensitive) == 0)
      main_.FillMessageList(shown);
  });

  // Mail menu: the address book (also the toolbar's "address" button).
  connect(w->menu_mail_address, &QAction::triggered, this, &ComposeWiring::ShowAddressBook);
}

// Runs before the members are destroyed, so the composer is still there while its windows are
// deleted. The store's pointer is cleared only if it still leads here, and deleting an address
// book that was never opened does nothing.
ComposeWiring::~ComposeWiring() {
  if (store_.Receipts == this) store_.Receipts = nullptr;
  // Compose windows use the composer, which points into the store.
  for (fNewMail* w : fNewMail::Windows()) delete w;
  delete addressBook_.data();
}

fNewMail* ComposeWiring::OpenMailto(const MailtoLink& link) {
  composer_->ResetCurrentMessage();
  fNewMail* w = fNewMail::OpenWindow(*composer_);
  // The first argument picks the address box: 0 is To, 1 is Cc and 2 is Bcc, the same numbers
  // MailTo works out from its Box.
  w->AddRecipients(0, link.To);
  w->AddRecipients(1, link.Cc);
  w->AddRecipients(2, link.Bcc);
  // A subject or body missing from the link leaves the window's own content untouched. The body
  // goes in as plain text, so markup in a link is shown literally.
  if (!link.Subject.isEmpty()) w->nSubject->setText(link.Subject);
  if (!link.Body.isEmpty()) w->nMessage->setPlainText(link.Body);
  return w;
}

// The cast relies on ShowAddressBook, which stores nothing but an fAddressBook in this pointer.
// Before the first opening the result is null.
fAddressBook* ComposeWiring::AddressBook() const { return static_cast<fAddressBook*>(addressBook_.data()); }

// One window is made on first use and reused while it exists; later calls bring it to the front.
void ComposeWiring::ShowAddressBook() {
  if (!addressBook_) addressBook_ = new fAddressBook(session_, prompts_, this, &window_);
  addressBook_->show();
  addressBook_->raise();
  addressBook_->activateWindow();
}

// The common path for replies, forwards and queued messages: a compose window is opened first,
// then PrepareReply fills it according to the action word. The hooks let it refresh the list and
// reset the tray picture without knowing the main window.
void ComposeWiring::Reply(const QString& number, const QString& action) {
  fNewMail* mail = fNewMail::OpenWindow(*composer_);
  ReplyHooks hooks;
  hooks.FillMessageList = [this](const QString& folder) { main_.FillMessageList(folder); };
  hooks.TrayToPlain = [this] { window_.SetTrayState(fMailBox::TrayState::Visible); };
  PrepareReply(*mail, store_, number, action, hooks);
}

void ComposeWiring::OpenQueued(qint32 number) { Reply(QString::number(number), QStringLiteral("queued")); }

void ComposeWiring::ReplyFromWindow(const QString& folder, qint32 number, const QString& action) {
  // The reply is prepared in the window's folder, and the list's folder is current
  // again afterwards.
  fNewMail* mail = fNewMail::OpenWindow(*composer_);
  // Saved before the switch, both to restore it and for the hook to compare with. With Inbox
  // listed and a reply made to a message in Sent, a refresh of Sent is skipped, so the list keeps
  // showing Inbox.
  const QString shown = session_.CurrentFolder;
  ReplyHooks hooks;
  hooks.FillMessageList = [this, shown](const QString& f) {
    if (f == shown) main_.FillMessageList(f);
  };
  hooks.TrayToPlain = [this] { window_.SetTrayState(fMailBox::TrayState::Visible); };
  // PrepareReply gets only a message number, so the folder must be switched before the call.
  session_.CurrentFolder = folder;
  PrepareReply(*mail, store_, QString::number(number), action, hooks);
  session_.CurrentFolder = shown;
}

void ComposeWiring::ComposeTo(const QString& to) {
  composer_->ResetCurrentMessage();
  fNewMail::OpenWindow(*composer_)->AddRecipients(0, {to});
}

// Unlike ComposeTo, this does not reset the composer: recipients picked one after another in the
// address book collect in the same default window.
void ComposeWiring::MailTo(Box box, const QString& recipient) {
  fNewMail* w = fNewMail::DefaultWindow(*composer_);
  if (!w->isVisible()) fNewMail::OpenWindow(*composer_);
  // A box other than CC or BCC counts as To.
  w->AddRecipients(box == Box::CC ? 1 : box == Box::BCC ? 2 : 0, {recipient});
}

std::optional<QString> ComposeWiring::Resolve(const QString& text, QString* unknownItem) {
  return ResolveAddressField(session_, prompts_, text, unknownItem);
}

QString ComposeWiring::UnresolvedText(const QString& item) { return UnresolvedRecipientText(item); }

// As with the save below, torvel:: is needed to reach the free function, since the member has the
// same name.
QStringList ComposeWiring::LoadRecentAddresses() { return torvel::LoadRecentAddresses(session_); }

void ComposeWiring::SaveRecentAddresses(const QStringList& toItems, const QString& toText) {
  torvel::SaveRecentAddresses(session_, toItems, toText);
}

void ComposeWiring::MarkFolderUnread(const QString& folder) {
  // Only the folder's own entry: no entry, no picture.
  const int index = FolderIndex(window_.mbFolders, folder);
  // The index may lead to another folder's entry, so the path is compared, ignoring case, before
  // anything is changed.
  if (QTreeWidgetItem* item = FolderItemAt(window_.mbFolders, index);
      item && FolderPath(item).compare(folder, Qt::CaseInsensitive) == 0) {
    SetFolderPicture(item, true);
    // The count is asked of the store each time and not added up here, so repeated calls for the
    // same folder cannot make it drift.
    SetFolderCount(item, store_.UnreadCount(folder));
  }
}

// An empty name, or a session that is not authenticated, makes this and FillMessageList do
// nothing.
void ComposeWiring::SelectFolder(const QString& folder) {
  if (!folder.isEmpty() && session_.IsAuthenticated()) main_.SelectFolder(folder);
}

void ComposeWiring::FillMessageList(const QString& folder) {
  if (!folder.isEmpty() && session_.IsAuthenticated()) main_.FillMessageList(folder);
}

void ComposeWiring::PrepareClient(SmtpClient& client) {
  // Tracing is decided when the client is prepared: a later change of DebugMode does not reach
  // this client, only those prepared afterwards.
  client.TraceEnabled = !session_.DebugMode.isEmpty();
  // With the client as context the connection ends when the client is destroyed. Prepare each
  // client once: a second call would add a second connection and write each traced line twice.
  connect(&client, &SmtpClient::TraceLine, &client, [this](const QString& text) { debugLog_.Append(text); });
}

// Reached through the store's Receipts pointer, set in the constructor; the work is left to the
// automatic mailer.
void ComposeWiring::SendReceipt(const QString& folder, qint32 number, const QString&, const QString& subject,
                                int kind) {
  autoMail_->ReceiptFor(folder, number, subject, kind);
}

}  // namespace torvel
