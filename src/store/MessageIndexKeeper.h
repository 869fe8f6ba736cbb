#pragma once
#include <QHash>
#include <QList>
#include <QString>

#include "store/IndexRecord.h"

namespace torvel {

class MailMessage;

// What the search index keeps of one message: the text a reader sees of it.
struct SearchText {
  QString Head;   // the header fields shown (From, To, CC, Subject, Date), decoded
  QString Body;   // the readable text of its text parts, decoded (HTML as shown)
  QString Names;  // the names of its attachments
};

// A message just added to a folder, with what the index keeps of it.
struct IndexedMessage {
  qint32 Number = 0;
  IndexRecord Record;
  SearchText Text;
};

// Keeps the search index in step with the store. The store calls it from every path
// that adds, removes or moves a stored message, after the store's own files are in
// place: the files stay the truth, and an index that missed a step finds it again
// from them (a folder whose index changed behind the keeper's back is read again).
// Implemented by the main window's wiring for the user logged in.
class MessageIndexKeeper {
 public:
  virtual ~MessageIndexKeeper() = default;
  // The text to keep of a parsed message (the parse the caller already has).
  virtual SearchText TextOf(const MailMessage& message) = 0;
  // Messages filed into the folder (their records appended to its index).
  virtual void Filed(const QString& folder, const QList<IndexedMessage>& messages) = 0;
  // Messages filed into the folder without their text (a retrieval's, so that filing
  // waits for no text): the keeper reads what it lacks from the folder's files later.
  virtual void Arrived(const QString& folder) = 0;
  // Messages that left the folder.
  virtual void Removed(const QString& folder, const QList<qint32>& numbers) = 0;
  // Messages moved: old number in fromFolder -> new number in toFolder.
  virtual void Moved(const QString& fromFolder, const QString& toFolder,
                     const QHash<qint32, qint32>& numbers) = 0;
  // A message copied under a new number.
  virtual void Copied(const QString& fromFolder, qint32 number, const QString& toFolder,
                      qint32 newNumber) = 0;
  // The folder's messages are to be read again from its files (re-indexed, emptied,
  // renamed or deleted folder).
  virtual void FolderChanged(const QString& folder) = 0;
};

}  // namespace torvel
