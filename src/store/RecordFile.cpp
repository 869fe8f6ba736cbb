/*
 * Reads, scans, appends to and replaces a file of fixed-size records, opening it afresh for each
 * read or scan and passing writes to the file helpers.
 */
#include "store/RecordFile.h"

#include <QFile>
#include <QFileInfo>

#include "util/SafeFile.h"

namespace torvel {

RecordFile::RecordFile(QString path, int recordSize, QString scratchName, FileOps& files)
    : path_(std::move(path)), size_(recordSize), scratchName_(std::move(scratchName)), files_(&files) {}

QString RecordFile::ScratchPath() const {
  if (scratchName_.isEmpty()) return QString();
  // The scratch file sits in the target's own directory, so the replacing rename stays on one file
  // system.
  return QFileInfo(path_).absolutePath() + QLatin1Char('/') + scratchName_;
}

bool RecordFile::Read(QByteArray* records, QString* error, bool* exists) const {
  records->clear();
  QFile f(path_);
  const bool there = f.exists();
  // Set before opening, so a caller can tell a missing file, which succeeds with no records, from
  // an unreadable one.
  if (exists) *exists = there;
  if (!there) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot read %1: %2").arg(path_, f.errorString());
    return false;
  }
  QByteArray all = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    if (error) *error = QStringLiteral("Cannot read %1: %2").arg(path_, f.errorString());
    return false;
  }
  all.truncate(Count(all) * size_);
  *records = std::move(all);
  return true;
}

void RecordFile::Scan(const std::function<bool(const char* record)>& visit) const {
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  for (;;) {
    const QByteArray b = f.read(size_);
    // A short read ends the scan: with 100-byte records, a 250-byte file gives two visits and its
    // last 50 bytes are ignored.
    if (b.size() < size_ || !visit(b.constData())) return;
  }
}

bool RecordFile::Append(const QByteArray& records, QString* error) const {
  return files_->Append(path_, records, size_, error);
}

bool RecordFile::Rewrite(const QByteArray& records, QString* error) const {
  if (scratchName_.isEmpty()) return SafeWriteFile(path_, records, error);
  const QString scratch = ScratchPath();
  if (!files_->WriteScratch(scratch, records, error)) return false;
  if (!files_->Replace(scratch, path_, error)) {
    // Without this, a failed replace would leave the scratch file behind.
    QFile::remove(scratch);
    return false;
  }
  return true;
}

}  // namespace torvel
