#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "store/FileOps.h"

namespace torvel {

// A file of fixed-size records, no header and no separator between them: a folder's
// index (contents.tbl), the filter rules (mail.rules), the address book (address.bok).
// The one place that reads such a file's whole records, appends at a record boundary
// and rewrites it whole; what a record holds is its type's own encode and decode.
class RecordFile {
 public:
  // scratchName is the fixed name, beside path, that a rewrite goes through (written
  // owner-only and synced, then renamed over path). Empty: the safe-write helper's own
  // hidden scratch name, and a file that is replaced keeps its mode. files does the
  // steps on disk (the store's tests make one fail).
  RecordFile(QString path, int recordSize, QString scratchName = QString(),
             FileOps& files = FileOps::Default());

  const QString& Path() const { return path_; }
  int RecordSize() const { return size_; }
  // The scratch file's path (empty when the safe-write helper names it).
  QString ScratchPath() const;

  // The file's whole records; a partial record at the end is left out. A missing file
  // reads as empty and is no failure (*exists tells it apart). False, with "Cannot read
  // <path>: <reason>" in *error, when the file is there but cannot be read.
  bool Read(QByteArray* records, QString* error = nullptr, bool* exists = nullptr) const;

  // Reads the records one at a time in file order until visit returns false (a missing
  // or unreadable file has none): for a look-up that stops at the record it wants.
  void Scan(const std::function<bool(const char* record)>& visit) const;

  // The number of whole records in bytes, record i's bytes and where they start.
  qsizetype Count(const QByteArray& all) const { return all.size() / size_; }
  QByteArray Record(const QByteArray& all, qsizetype i) const { return all.mid(i * size_, size_); }
  const char* At(const QByteArray& all, qsizetype i) const { return all.constData() + i * size_; }

  // Every record of bytes decoded in file order.
  template <class Rec>
  QList<Rec> Decode(const QByteArray& all, Rec (*decode)(const char*)) const {
    QList<Rec> out;
    out.reserve(Count(all));
    for (qsizetype i = 0; i < Count(all); ++i) out << decode(At(all, i));
    return out;
  }

  // Appends records (whole ones) at the end, creating the file when missing; a partial
  // record left at the end is cut first. Synced; on failure the file keeps its length.
  bool Append(const QByteArray& records, QString* error = nullptr) const;

  // Replaces the whole content by records through the scratch file, so the file always
  // holds the old records or the new ones. On failure the file is untouched and no
  // scratch file is left.
  bool Rewrite(const QByteArray& records, QString* error = nullptr) const;

 private:
  QString path_;
  int size_;
  QString scratchName_;
  FileOps* files_;
};

}  // namespace torvel
