#pragma once
#include <QString>
#include <functional>

namespace torvel {

class FolderHost;
class MailStore;
class MessageList;

// The commands that change stored messages from the main window, on CurrentFolder and
// the rows of the message list.
class MessageOps {
 public:
  MessageOps(MailStore& store, FolderHost& host, MessageList& list);

  // Lets the window repaint (unset: nothing).
  std::function<void()> ProcessEvents;

  // "Delete Message": the selected rows go to Trash; the tree and the list are rebuilt
  // and the row at the place of the last deleted one is opened.
  void DeleteMessage();
  // A "Send To" entry: the selected rows move to the folder.
  void SendTo(const QString& folder);
  // "Mark Folder Read" / "Mark Folder Un-Read": every message of the list.
  void MarkFolderRead();
  void MarkFolderUnread();
  // "Mark All Messages Read": every message of every folder in the tree.
  void MarkAllMessagesRead();
  // "Change Subject" of the message last opened (the index only; the file keeps its
  // own subject).
  void ChangeSubject();
  // "Message Information" of the message last opened.
  void MessageInformation();

  // The eight lines of "Message Information" for the message last opened, or an empty
  // text when none was opened.
  QString MessageInformationText() const;

 private:
  void MoveSelected(const QString& toFolder, bool toTrash);
  void MarkFolder(qint16 value);
  void Repaint();

  MailStore& store_;
  FolderHost& host_;
  MessageList& list_;
};

}  // namespace torvel
