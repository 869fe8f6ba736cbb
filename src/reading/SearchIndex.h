#pragma once
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "reading/Search.h"
#include "store/MessageIndexKeeper.h"

struct sqlite3;

namespace torvel {

class MailMessage;

// What the index keeps of a message: the header fields shown (From, To, CC, Subject,
// Date) decoded, the text of its text parts decoded from their transfer encoding and
// character set (HTML as the text shown for it), and its attachments' names; never the
// bytes of an attachment.
SearchText SearchableText(const MailMessage& message);

// The search index of one account: a SQLite file in the account's mail tree (0600)
// with an FTS5 table on the trigram tokenizer, which answers "contains this text", letter
// case ignored, for any text of three characters or more.
//
// The store's files stay the truth. Each folder's entry carries a signature of its
// contents.tbl (the message numbers it lists); a folder whose signature differs is
// brought in step from its files before it is searched (messages no longer listed are
// dropped, messages not yet indexed are read from their files). A file that cannot be
// opened or is damaged is deleted and built anew. Every change is one transaction, so
// a program killed while indexing leaves the last complete state.
//
// The text table keeps no copy of the text (contentless): a message that leaves is
// dropped from the message table, which every answer joins, and its words stay behind
// until the index is rebuilt (Open rebuilds once they outnumber the live messages). A
// move changes only the message table.
//
// Safe to use from several threads (one connection behind a lock).
class SearchIndex {
 public:
  SearchIndex();
  ~SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // Opens (or creates) the index file. A file that cannot be opened, fails its check
  // (with check set; else see Verify) or was written by another version is removed and
  // created empty. False when even that fails (the search then scans).
  bool Open(const QString& path, bool check = true);
  // Reads the whole file through for damage (a while for a large index: off the
  // user-interface thread); false, and Damaged() set, when it is damaged.
  bool Verify();
  void Close();
  bool IsOpen() const;
  QString Path() const { return path_; }
  // True once a call failed because the file is damaged: the owner removes it and
  // builds it again.
  bool Damaged() const { return damaged_; }

  void Add(const QString& folder, const QList<IndexedMessage>& messages);
  void Remove(const QString& folder, const QList<qint32>& numbers);
  void Move(const QString& fromFolder, const QString& toFolder, const QHash<qint32, qint32>& numbers);
  void Copy(const QString& fromFolder, qint32 number, const QString& toFolder, qint32 newNumber);
  // Drops the folder (and its sub-folders) from the index, to be read again.
  void Forget(const QString& folder);

  // True when the folder's signature matches its contents.tbl.
  bool InStep(const SearchFolder& folder);
  // Brings the folder in step with its files. progress (may be empty) is called with
  // the number of messages read so far. False when stop was set before it was done.
  bool SyncFolder(const SearchFolder& folder, const std::atomic_bool& stop,
                  const std::function<void(int)>& progress = {});

  // The messages of the folders whose text contains text (three characters or more),
  // newest first, with the sender, subject and date of their records as they are now.
  // Every folder is brought in step first. nullopt when the index cannot
  // answer (closed, damaged, stopped).
  std::optional<QList<SearchHit>> Find(const QString& text, const QList<SearchFolder>& folders,
                                       const std::atomic_bool& stop);

  // Merges the text table's pieces into one (smaller, quicker to ask); after a build.
  void Optimize();
  // The count of messages indexed and of dead entries left behind (see above).
  qint64 LiveCount();
  qint64 DeadCount();

 private:
  bool Exec(const char* sql);
  bool CreateSchema();
  bool Check(int rc);
  // shown: the hash of the record's fields a result shows (0: not known yet).
  void AddLocked(const QString& folder, const IndexedMessage& m, qint64 shown = 0);
  void RemoveLocked(const QString& folder, qint32 number);
  void SetSignature(const QString& folder, const QString& sig);
  QString Signature(const QString& folder);
  void BumpDead(qint64 n);

  mutable QRecursiveMutex lock_;
  sqlite3* db_ = nullptr;
  QString path_;
  std::atomic_bool damaged_{false};
  // Forgets, moves, copies and removals: a folder read meanwhile is read again.
  std::atomic_int changes_{0};
};

// The signature of a folder's contents.tbl: the message numbers it lists and the fields
// a result shows of each (date, subject, sender); a read flag or status letter changes
// nothing. *shown receives each record's hash of those fields.
QString FolderSignature(const QString& dir, QList<qint32>* numbers = nullptr,
                        QList<QByteArray>* records = nullptr, QList<qint64>* shown = nullptr);

// The name of the index file in the account's mail directory.
inline const QString kSearchIndexName = QStringLiteral("search.idx");

}  // namespace torvel
