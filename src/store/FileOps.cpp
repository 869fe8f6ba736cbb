/*
 * Carries out the store's file changes with direct system calls, so that a step that reports
 * success has its data synced, except for the two batch steps, RenameNoReplace and WriteNew, whose
 * data SyncPaths makes durable afterwards. Failures go through Fail, which fills the error text
 * and returns false. A scratch file is written by WriteScratch and then put in place by Replace.
 * No state is kept between calls, so callers see to it that one file is not changed by two of them
 * at once.
 */
#include "store/FileOps.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/SafeFile.h"

namespace torvel {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Takes the error number as an argument because a close() or unlink() made before the report may
// change errno; callers save it first. error may be null.
bool Fail(QString* error, const QString& what, int err) {
  if (error)
    *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
  return false;
}

QString DirOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool WriteAll(int fd, const char* data, qint64 size) {
  // A write may take fewer bytes than asked, so the loop goes on with the rest; an empty buffer
  // succeeds at once.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      // Interrupted by a signal before anything was written: the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

bool WriteAllAt(int fd, const char* data, qint64 size, qint64 offset) {
  while (size > 0) {
    // The offset moves along with the data: if 40 of 100 bytes go in at 200, the next call writes
    // 60 at 240. The descriptor's own position is not used.
    const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

// Copies from to a new file to (which must not exist) and syncs it.
bool CopyNew(const QString& from, const QString& to, QString* error) {
  const int in = ::open(Native(from).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(error, QStringLiteral("Cannot open %1").arg(from), errno);
  // O_EXCL makes the check and the creation one step, so a file that takes the name in the
  // meantime is not overwritten.
  const int out = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(error, QStringLiteral("Cannot create %1").arg(to), err);
  }
  char buf[65536];
  bool ok = true;
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
      break;
    }
    if (!WriteAll(out, buf, n)) {
      ok = false;
      err = errno;
      break;
    }
  }
  // Synced before success is reported, since the caller removes the original on the strength of
  // it.
  if (ok && ::fsync(out) != 0) {
    ok = false;
    err = errno;
  }
  ::close(in);
  ::close(out);
  // A partial copy is removed, which also frees the name for another try.
  if (!ok) {
    ::unlink(Native(to).constData());
    return Fail(error, QStringLiteral("Cannot copy %1 to %2").arg(from, to), err);
  }
  return true;
}

}  // namespace

bool FileOps::Append(const QString& path, const QByteArray& data, int recordSize, QString* error) {
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(error, QStringLiteral("Cannot open %1").arg(path), errno);
  ::fchmod(fd, 0600);  // the mail tree is private, also an index made before it was
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(error, QStringLiteral("Cannot read %1").arg(path), err);
  }
  // The end is taken from fstat and not from O_APPEND, so two appends to one file at the same time
  // would land on the same offset.
  qint64 size = st.st_size;
  if (recordSize > 0 && size % recordSize != 0) {
    // A torn record at the end would shift every record appended after it.
    size -= size % recordSize;
    // With recordSize 100 and a file of 250 bytes, 50 are left over: the file is cut to 200 and
    // the new record starts there.
    if (::ftruncate(fd, size) != 0) {
      const int err = errno;
      ::close(fd);
      return Fail(error, QStringLiteral("Cannot write %1").arg(path), err);
    }
  }
  if (!WriteAllAt(fd, data.constData(), data.size(), size) || ::fsync(fd) != 0) {
    const int err = errno;
    // Takes back whatever part was written, down to the record boundary found above, so that no
    // half record stays behind.
    if (::ftruncate(fd, size) == 0) ::fsync(fd);
    ::close(fd);
    return Fail(error, QStringLiteral("Cannot write %1").arg(path), err);
  }
  ::close(fd);
  // The file may have just been created, and its name is durable only once the directory is
  // synced. A file that held data already has its entry.
  if (size == 0) SyncDirectory(DirOf(path));
  return true;
}

bool FileOps::Truncate(const QString& path, qint64 size, QString* error) {
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, QStringLiteral("Cannot open %1").arg(path), errno);
  if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(error, QStringLiteral("Cannot write %1").arg(path), err);
  }
  ::close(fd);
  return true;
}

bool FileOps::WriteScratch(const QString& path, const QByteArray& data, QString* error) {
  // O_CREAT's mode applies only to a new file; the fchmod below gives an old scratch file the same
  // mode.
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(error, QStringLiteral("Cannot create %1").arg(path), errno);
  ::fchmod(fd, 0600);
  // Synced here so that a later rename over the target cannot put a name on data that has not
  // reached the disk.
  if (!WriteAll(fd, data.constData(), data.size()) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(Native(path).constData());
    return Fail(error, QStringLiteral("Cannot write %1").arg(path), err);
  }
  ::close(fd);
  return true;
}

bool FileOps::Replace(const QString& scratch, const QString& target, QString* error) {
  return SafeReplaceFile(scratch, target, error);
}

bool FileOps::MoveNoReplace(const QString& from, const QString& to, QString* error) {
  const QByteArray f = Native(from), t = Native(to);
  // The kernel checks the name and renames in one step; a separate check beforehand would leave a
  // gap in which the name could be taken.
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) {
    SyncDirectory(DirOf(to));
    if (DirOf(from) != DirOf(to)) SyncDirectory(DirOf(from));
    return true;
  }
  int err = errno;
  if (err == EEXIST) return Fail(error, QStringLiteral("%1 already exists").arg(to), err);
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // No RENAME_NOREPLACE here: a hard link is refused as well when the name is taken.
    if (::link(f.constData(), t.constData()) == 0) {
      ::unlink(f.constData());
      SyncDirectory(DirOf(to));
      SyncDirectory(DirOf(from));
      return true;
    }
    // The link's error now decides: EPERM or ENOTSUP, as from a file system without hard links,
    // leads on to the copy.
    err = errno;
    if (err == EEXIST) return Fail(error, QStringLiteral("%1 already exists").arg(to), err);
  }
  // EXDEV from the rename comes straight here, as a hard link cannot cross file systems either.
  if (err == EXDEV || err == EPERM || err == ENOTSUP) {
    if (!CopyNew(from, to, error)) return false;
    // The copy's name is made durable before the original goes, so a crash in between leaves at
    // least one of them.
    SyncDirectory(DirOf(to));
    // If the original cannot be removed, the copy is taken away again; otherwise the file would
    // exist under both names.
    if (::unlink(f.constData()) != 0) {
      err = errno;
      ::unlink(t.constData());
      return Fail(error, QStringLiteral("Cannot remove %1").arg(from), err);
    }
    SyncDirectory(DirOf(from));
    return true;
  }
  return Fail(error, QStringLiteral("Cannot rename %1 to %2").arg(from, to), err);
}

bool FileOps::RenameNoReplace(const QString& from, const QString& to, QString* error) {
  const QByteArray f = Native(from), t = Native(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  if (err == EEXIST) return Fail(error, QStringLiteral("%1 already exists").arg(to), err);
  // Any other error gets the full sequence of fallbacks. That path syncs the directories itself,
  // which a batch's later sync merely repeats.
  return MoveNoReplace(from, to, error);
}

bool FileOps::WriteNew(const QString& path, const QByteArray& data, QString* error) {
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Returns before any unlink, so a file that already holds the name is left untouched.
  if (fd < 0) return Fail(error, QStringLiteral("Cannot create %1").arg(path), errno);
  if (!WriteAll(fd, data.constData(), data.size())) {
    const int err = errno;
    ::close(fd);
    ::unlink(Native(path).constData());
    return Fail(error, QStringLiteral("Cannot write %1").arg(path), err);
  }
  // No writeback is started here: the sync of the batch starts it for all its files
  // at once, off the thread that stores the next messages.
  ::close(fd);
  return true;
}

bool FileOps::SyncPaths(const QStringList& paths, QString* error) {
  // Every path is synced, and this returns only when all are durable. The files'
  // writeback is started for all of them first, and the syncs then run side by side,
  // so that the file system commits them together rather than one journal commit each.
  std::vector<int> fds;
  fds.reserve(static_cast<size_t>(paths.size()));
  auto closeAll = [&] {
    for (int fd : fds) ::close(fd);
  };
  for (const QString& path : paths) {
    // O_RDONLY serves files and directories alike, and fsync accepts such a descriptor. All of
    // them are open at once, so the length of the list is bound by the process's limit on open
    // files.
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      closeAll();
      return Fail(error, QStringLiteral("Cannot open %1").arg(path), err);
    }
    // fds keeps the order of paths, so an index into one names the same entry in the other.
    fds.push_back(fd);
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint only; fsync below decides
  }
  std::atomic<size_t> next{0};
  std::atomic<int> failed{-1};
  std::atomic<int> failedErrno{0};
  auto work = [&] {
    // Each thread draws the next index from the shared counter, so no descriptor is synced twice.
    // A failure is noted and the rest are still synced.
    for (size_t i; (i = next.fetch_add(1)) < fds.size();) {
      if (::fsync(fds[i]) != 0) {
        failedErrno = errno;
        failed = static_cast<int>(i);
      }
    }
  };
  // The calling thread works too: 1 path needs no helper, 3 paths get 2, and 20 get 7, making 8
  // threads. An empty list starts none and succeeds.
  const size_t helpers = std::min<size_t>(fds.size() > 1 ? fds.size() - 1 : 0, 7);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t k = 0; k < helpers; ++k) threads.emplace_back(work);
  work();
  // All threads must be done before closeAll(), as they still use the descriptors, and before
  // failed is read.
  for (std::thread& t : threads) t.join();
  closeAll();
  if (failed >= 0) return Fail(error, QStringLiteral("Cannot sync %1").arg(paths[failed]), failedErrno);
  return true;
}

bool FileOps::Remove(const QString& path, QString* error) {
  if (::unlink(Native(path).constData()) != 0)
    return Fail(error, QStringLiteral("Cannot remove %1").arg(path), errno);
  SyncDirectory(DirOf(path));
  return true;
}

bool FileOps::WriteAt(const QString& path, qint64 offset, const QByteArray& data, QString* error) {
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
  // Without O_CREAT a missing file is an error here and is not created.
  if (fd < 0) return Fail(error, QStringLiteral("Cannot open %1").arg(path), errno);
  if (!WriteAllAt(fd, data.constData(), data.size(), offset) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(error, QStringLiteral("Cannot write %1").arg(path), err);
  }
  ::close(fd);
  return true;
}

FileOps& FileOps::Default() {
  static FileOps ops;
  return ops;
}

}  // namespace torvel
