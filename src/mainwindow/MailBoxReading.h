#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>

namespace torvel {

class FolderDrops;
class FolderHost;
class MailStore;
class MessageDisplay;
class MessageList;
class MessageOps;
class fMailBox;
class fMessage;
class fMessageSource;

// Reading mail in the main window: the message list mbBranchs, the header box and
// viewer, the attachment panel and its popup menu, the "Send To" popup, and the Edit,
// Mail and Tools menu items that act on stored messages ("Delete Message", the three
// "Mark" items, "Change Subject", "View Message Source", "Message Information").
class MailBoxReading : public QObject {
  Q_OBJECT
 public:
  MailBoxReading(fMailBox& window, MailStore& store, FolderHost& host, QObject* parent = nullptr);
  ~MailBoxReading() override;

  MessageList& List() { return *list_; }
  MessageDisplay& Display() { return *display_; }
  MessageOps& Ops() { return *ops_; }
  // The "Message Source" window (created on first use).
  fMessageSource* SourceWindow() const { return source_; }

  // The status bar's attachment panel was clicked: the "Attachments" popup at pos, when
  // the message shown has attachments.
  void ShowAttachmentsMenu(const QPoint& globalPos);
  // The right button over the list: the "Send To" popup at pos, with the commands on
  // the selected messages (Reply, Reply to All, Forward, Mark Read, Mark Unread,
  // Delete) enabled as they apply (nothing selected: disabled).
  void ShowSendToMenu(const QPoint& globalPos);
  void UpdateListMenu();
  // Fills the attachment list under the header box from the message shown.
  void ShowAttachmentList();
  // "View Message Source".
  void ViewMessageSource();

  // ---- message windows ----
  // Opens message number of folder in a window of its own (one window a message: an
  // open one comes to the front). Each new window is set off from the last.
  fMessage* OpenMessageWindow(const QString& folder, qint32 number);
  // The message windows open now.
  QList<fMessage*> MessageWindows() const;
  // What a message window's Reply/Forward ("reply", "forward") and Print do (set by the
  // application; nothing until then).
  std::function<void(const QString& folder, qint32 number, const QString& action)> ReplyFromWindow;
  std::function<void(const QString& folder, qint32 number)> PrintFromWindow;

 private:
  fMailBox& window_;
  MailStore& store_;
  FolderHost& host_;
  std::unique_ptr<MessageList> list_;
  std::unique_ptr<MessageDisplay> display_;
  std::unique_ptr<MessageOps> ops_;
  fMessageSource* source_ = nullptr;
  FolderDrops* drops_ = nullptr;
  QList<QPointer<fMessage>> messageWindows_;
  QStringList attachmentCaptions_;
};

}  // namespace torvel
