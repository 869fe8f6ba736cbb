#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QStringList>
#include <memory>

#include "reading/windows/MessageDisplay.h"
#include "reading/windows/fMessage.h"
#include "store/windows/FolderDrops.h"
#include "store/windows/MessageList.h"

namespace torvel {

class FolderDrops;
class FolderHost;
class MailStore;
class MessageOps;
class fMailBox;
class fMessageSource;

// What reading asks of composing: a queued message opened again, and a message
// window's Reply and Forward.
class MessageReplies {
 public:
  virtual ~MessageReplies() = default;
  // A queued message (double click in "Queued") opened again for sending.
  virtual void OpenQueued(qint32 number) = 0;
  // Reply or forward ("reply", "forward") to message number of folder, from its own
  // window, whatever folder the list shows.
  virtual void ReplyFromWindow(const QString& folder, qint32 number, const QString& action) = 0;
};

// What reading asks of printing: a message window's Print.
class MessagePrinter {
 public:
  virtual ~MessagePrinter() = default;
  virtual void PrintMessage(const QString& folder, qint32 number) = 0;
};

// Reading mail in the main window: the message list mbBranchs, the header box and
// viewer, the attachment panel and its popup menu, the "Send To" popup, and the Edit,
// Mail and Tools menu items that act on stored messages ("Delete Message", the three
// "Mark" items, "Change Subject", "View Message Source", "Message Information"), and
// the message windows. It serves the list, the display, the tree's drops and the
// message windows (their Actions).
class MailBoxReading : public QObject,
                       public MessageDisplayActions,
                       public MessageWindowActions,
                       public FolderDropActions {
  Q_OBJECT
 public:
  MailBoxReading(fMailBox& window, MailStore& store, FolderHost& host, QObject* parent = nullptr);
  ~MailBoxReading() override;

  // Where replies and printing go (until connected they do nothing).
  void Connect(MessageReplies& replies, MessagePrinter& printer);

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

  // ---- MessageDisplayActions (the main window's display) ----
  void CheckSecureMessage(MailMessage& message, int part, qint16 secure) override;
  void TrayToPlain() override;
  void SetAttachmentPanelVisible(bool visible) override;
  void Shown() override;

  // ---- MessageWindowActions ----
  void Reply(const QString& folder, qint32 number, const QString& action) override;
  void Print(const QString& folder, qint32 number) override;
  void MarkedRead(const QString& folder, qint32 number) override;
  void FolderChanged(const QString& folder) override;

  // ---- FolderDropActions ----
  void DropMessages(const QString& toFolder, const QList<qint32>& numbers, const QString& fromFolder,
                    bool copy) override;

 private:
  // What the list asks: the display, the commands, the popup and the message windows.
  class ListActions : public MessageListActions {
   public:
    explicit ListActions(MailBoxReading& reading) : r_(reading) {}
    void ShowMessage(qint32 number) override;
    void ClearShown() override;
    void OpenQueued(qint32 number) override;
    void DeleteMessage() override;
    void ShowSendToMenu(const QPoint& globalPos) override { r_.ShowSendToMenu(globalPos); }
    void ProcessEvents() override;
    void OpenMessageWindow(const QString& folder, qint32 number) override {
      r_.OpenMessageWindow(folder, number);
    }

   private:
    MailBoxReading& r_;
  };

  // What a message window's display asks: the saved-message check and the tray.
  class WindowDisplay : public MessageDisplayActions {
   public:
    explicit WindowDisplay(MailBoxReading& reading) : reading_(reading) {}
    void CheckSecureMessage(MailMessage& message, int part, qint16 secure) override {
      reading_.CheckSecureMessage(message, part, secure);
    }
    void TrayToPlain() override { reading_.TrayToPlain(); }

   private:
    MailBoxReading& reading_;
  };

  fMailBox& window_;
  MailStore& store_;
  FolderHost& host_;
  MessageReplies* replies_ = nullptr;
  MessagePrinter* printer_ = nullptr;
  WindowDisplay windowDisplay_{*this};
  ListActions listActions_{*this};
  std::unique_ptr<MessageList> list_;
  std::unique_ptr<MessageDisplay> display_;
  std::unique_ptr<MessageOps> ops_;
  fMessageSource* source_ = nullptr;
  FolderDrops* drops_ = nullptr;
  QList<QPointer<fMessage>> messageWindows_;
  QStringList attachmentCaptions_;
};

}  // namespace torvel
