#pragma once
#include <QObject>
#include <QPointer>
#include <memory>

#include "addressbook/windows/AddressBookHost.h"
#include "compose/ComposeServices.h"
#include "store/MailStore.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxTools.h"

namespace torvel {

class AutoMail;
class Composer;
class DebugLog;
class MailStore;
class MainWindowHost;
class Session;
class UserPrompts;
class fAddressBook;
class fMailBox;
class fNewMail;
struct MailtoLink;

// Composing and sending from the main window: the Mail menu's "Create New Message",
// Reply, Reply to All, Forward and "Send Queued Mail" (and their toolbar keys), a queued
// message opened again and a message window's Reply and Forward (MessageReplies), a
// new message to an address clicked in the viewer (ComposeStarter), a mailto: link,
// the address book window and its Mail To (AddressBookHost), and the automatic
// forwards and receipts (ReceiptSender: a read receipt due when the store marks a
// message read). What composing and sending ask of the rest of the program
// (ComposeServices, AutoMailServices) is answered here: the address book, the folder
// tree and list, and every client that sends traces into the debug log while debug is
// on.
class ComposeWiring : public QObject,
                      public MessageReplies,
                      public ComposeStarter,
                      public AddressBookHost,
                      public ComposeServices,
                      public AutoMailServices,
                      public ReceiptSender {
  Q_OBJECT
 public:
  ComposeWiring(Session& session, UserPrompts& prompts, MailStore& store, fMailBox& window,
                MainWindowHost& main, DebugLog& debugLog, QObject* parent = nullptr);
  ~ComposeWiring() override;

  Composer& Compose() { return *composer_; }
  AutoMail& Automatic() { return *autoMail_; }

  // A compose window filled from a mailto: link.
  fNewMail* OpenMailto(const MailtoLink& link);

  // The address book window (Mail, Address Book; the toolbar's "address"), not modal,
  // one at a time. Null until first opened.
  fAddressBook* AddressBook() const;
  void ShowAddressBook();

  // ---- MessageReplies ----
  void OpenQueued(qint32 number) override;
  void ReplyFromWindow(const QString& folder, qint32 number, const QString& action) override;
  // ---- ComposeStarter ----
  void ComposeTo(const QString& to) override;
  // ---- AddressBookHost: the default compose window's boxes ----
  void MailTo(Box box, const QString& recipient) override;
  // ---- ComposeServices ----
  std::optional<QString> Resolve(const QString& text, QString* unknownItem) override;
  QString UnresolvedText(const QString& item) override;
  QStringList LoadRecentAddresses() override;
  void SaveRecentAddresses(const QStringList& toItems, const QString& toText) override;
  void MarkFolderUnread(const QString& folder) override;
  void SelectFolder(const QString& folder) override;
  void FillMessageList(const QString& folder) override;
  // ---- ComposeServices and AutoMailServices: every client that sends (compose
  // windows, Send Queued Mail, receipts, automatic forwards) traces into the debug log
  // while debug is on; the client and the log both mask the password ----
  void PrepareClient(SmtpClient& client) override;
  // ---- ReceiptSender ----
  void SendReceipt(const QString& folder, qint32 number, const QString& address, const QString& subject,
                   int kind) override;

 private:
  // Reply, reply to all, forward ("reply", "replyall", "forward") or a queued message
  // opened again ("queued") for message number (as text) of CurrentFolder.
  void Reply(const QString& number, const QString& action);

  Session& session_;
  UserPrompts& prompts_;
  MailStore& store_;
  fMailBox& window_;
  MainWindowHost& main_;
  DebugLog& debugLog_;
  std::unique_ptr<Composer> composer_;
  std::unique_ptr<AutoMail> autoMail_;
  QPointer<QWidget> addressBook_;  // the fAddressBook
};

}  // namespace torvel
