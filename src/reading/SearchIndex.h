#pragma once
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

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
// dropped, messages not yet indexed are read from their files). A contents.tbl is read
// for its signature again only when its file changed (device, inode, size, modification
// and change times) or was modified too recently for a later change to show in its
// times. A file that cannot be opened or is damaged is deleted and built anew. Every
// change is one transaction, so a program killed while indexing leaves the last
// complete state.
//
// The text of a message is one column: the header fields, the readable text and the
// attachments' names, joined by line breaks. A text holding a line break is not asked
// of the index (the files are scanned for it), so no answer spans two of them.
//
// The text table keeps no copy of the text (contentless): a message that leaves is
// dropped from the message table, which every answer goes by, and its words stay behind
// until the index is rebuilt (Open rebuilds once they outnumber the live messages). A
// move changes only the message table.
//
// The message table is kept in memory as well (each change made here is made to both;
// it is read again after a failed write or another connection's): an answer takes the
// matching rows of the text table and the fields shown from memory.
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
  // Answered at once, also while another thread's change holds the index (the windows
  // ask it at every change of the store).
  bool IsOpen() const { return open_; }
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

  // The messages of the folders whose text contains text (three characters or more, no
  // line break), newest first, with the sender, subject and date of their records as
  // they are now. Every folder is brought in step first. nullopt when the index cannot
  // answer (closed, damaged, stopped, a text it does not take).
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
  // The signature of the folder's contents.tbl as it is now (see FolderSignature),
  // read again only when the file changed since it was last read.
  QString CurrentSignature(const QString& dir);
  // The message table in memory is dropped: read again at the next answer.
  void Changed() { listing_.Valid = false; }
  bool LoadListing();
  // The message table in memory follows each change made to it here.
  void Listed(qint64 id, const QString& folder, qint32 number, double date, const QString& sender,
              const QString& subject);
  void Gone(qint64 id);
  void Refiled(qint64 id, const QString& folder, qint32 number);
  void Reshown(qint64 id, double date, const QString& sender, const QString& subject);
  // COMMIT; a transaction that does not end as it should leaves the memory's table to
  // be read again.
  void Commit();

  // The state of a contents.tbl when its signature was read.
  struct FileStamp {
    quint64 Device = 0, Inode = 0;
    qint64 Size = -1, Modified = 0, StatusChanged = 0;  // times in ns
    bool operator==(const FileStamp&) const = default;
  };
  struct KnownSignature {
    FileStamp Stamp;
    QString Signature;
  };
  QMutex signaturesLock_;
  QHash<QString, KnownSignature> signatures_;  // by path, only of files settled when read

  // The message table (see above), by id.
  struct ListedMessage {
    qint64 Id = 0;
    int Folder = -1;  // in Folders; -1: gone
    qint32 Number = 0;
    double Date = 0.0;
    QString Sender, Subject;
  };
  struct Listing {
    bool Valid = false;
    qint64 DataVersion = -1;  // of the file when read: another connection's writes show
    QStringList Folders;
    QHash<QString, int> FolderIds;
    std::vector<ListedMessage> ById;
    std::vector<qint64> Ids;  // ById's ids, looked through apart from the fields
    qsizetype GoneCount = 0;
    // Places in ById, newest first (of the same date, the last indexed first); made
    // again when empty.
    std::vector<int> Order;
  };
  // The place in ById of the message with id (-1: none), looked for from place from on
  // (ids asked in rising order are found walking forward).
  qsizetype ListedPlace(qint64 id, qsizetype from = 0) const;
  ListedMessage* ListedById(qint64 id);
  int ListedFolder(const QString& folder);
  Listing listing_;

  mutable QRecursiveMutex lock_;
  sqlite3* db_ = nullptr;
  QString path_;
  std::atomic_bool damaged_{false};
  std::atomic_bool open_{false};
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
