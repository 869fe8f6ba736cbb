#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace torvel {

// The file-system steps the store takes when it changes an index or moves a message.
// Every step reports failure instead of throwing. The default does the real work on
// disk; tests derive from it to make a chosen step fail.
class FileOps {
 public:
  virtual ~FileOps() = default;

  // Writes data at the end of path (created when missing) and syncs it. A record
  // index is appended at a record boundary: recordSize > 0 cuts a partial record left
  // at the end of the file first. On failure the file keeps its former length.
  virtual bool Append(const QString& path, const QByteArray& data, int recordSize, QString* error);
  // Cuts path back to size bytes and syncs it.
  virtual bool Truncate(const QString& path, qint64 size, QString* error);
  // Writes a scratch file whole (replacing an old scratch file) and syncs it.
  virtual bool WriteScratch(const QString& path, const QByteArray& data, QString* error);
  // Renames scratch over target in one step and syncs the directory.
  virtual bool Replace(const QString& scratch, const QString& target, QString* error);
  // Renames a file to a name that must not exist yet; never overwrites. Across file
  // systems the file is copied (synced) and the original removed.
  virtual bool MoveNoReplace(const QString& from, const QString& to, QString* error);
  // The same without syncing the directories: for batches that sync once at the end
  // (SyncPaths).
  virtual bool RenameNoReplace(const QString& from, const QString& to, QString* error);
  // Creates a new file (the name must not exist yet) with data, not synced: for
  // batches that sync once at the end.
  virtual bool WriteNew(const QString& path, const QByteArray& data, QString* error);
  // Syncs each file and directory named, in one pass. False at the first failure.
  virtual bool SyncPaths(const QStringList& paths, QString* error);
  // Removes a file and syncs its directory.
  virtual bool Remove(const QString& path, QString* error);
  // Writes data in place at offset of an existing file and syncs it.
  virtual bool WriteAt(const QString& path, qint64 offset, const QByteArray& data, QString* error);

  // The operations of the real file system.
  static FileOps& Default();
};

}  // namespace torvel
