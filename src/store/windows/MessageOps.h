#pragma once
#include <QList>
#include <QString>

namespace torvel {

class FolderHost;
class MailStore;
class MessageList;

// The commands that change stored messages from the main window, on CurrentFolder and
// the rows of the message list.
class MessageOps {
 public:
  MessageOps(MailStore& store, FolderHost& host, MessageList& list);

  // "Delete Message": the selected rows go to Trash; the tree and the list are rebuilt
  // and the row at the place of the last deleted one is opened.
  void DeleteMessage();
  // A "Send To" entry: the selected rows move to the folder.
  void SendTo(const QString& folder);
  // Messages dragged from the list of fromFolder and dropped on the folder toFolder:
  // moved as "Send To" moves them, or copied (copy true; the list stays on the message
  // open). Dropped on the folder they are in: nothing.
  void DropMessages(const QString& toFolder, const QList<qint32>& numbers, const QString& fromFolder,
                    bool copy);
  // After a message of folder changed elsewhere (a message window): the tree shows the
  // new counts, and the list, when it shows the folder, is filled again on the message
  // open (gone: the viewer empties).
  void ListAgain(const QString& folder);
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
  void MoveNumbers(const QString& toFolder, const QList<qint32>& numbers, const QString& folder,
                   bool toTrash);
  // Tree rebuilt, folder listed again, the row at the place of the last one moved opened.
  void ListAfterMove(const QString& folder, int last);
  void MarkFolder(qint16 value);
  void Repaint();

  MailStore& store_;
  FolderHost& host_;
  MessageList& list_;
};

}  // namespace torvel
