/*
 * Replaces files without leaving them half written, creates directories and logs for their owner,
 * and matches names regardless of letter case. SafeWriteFile passes its bytes as a fill callback
 * to SafeWriteFileWith, which fills and syncs a scratch file, sets its mode and has
 * SafeReplaceFile rename it over the target. The order matters: the data is synced before the
 * target's name points at it.
 */
#include "util/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvel {

namespace {
void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The process's umask, read without changing it (Linux lists it in /proc).
mode_t CurrentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    // A /proc file has no size: read it whole.
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Umask:")) {
        bool ok = false;
        // The value is octal: "Umask:" is six characters long, and the "0027" after it reads as
        // 027.
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return mode_t(mask);
      }
    }
  }
  // The common default, used when the status file cannot be opened or has no readable Umask line.
  return 022;
}

// Only read and write bits are carried over, which is enough for modes derived from 0666.
QFile::Permissions FromMode(mode_t mode) {
  QFile::Permissions p;
  if (mode & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
  if (mode & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
  if (mode & S_IRGRP) p |= QFile::ReadGroup;
  if (mode & S_IWGRP) p |= QFile::WriteGroup;
  if (mode & S_IROTH) p |= QFile::ReadOther;
  if (mode & S_IWOTH) p |= QFile::WriteOther;
  return p;
}
}  // namespace

bool SyncDirectory(const QString& dir) {
  int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SafeReplaceFile(const QString& scratch, const QString& target, QString* error) {
  // rename swaps the name in one step, but only within one file system, so scratch and target must
  // share one.
  if (::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(target).constData()) != 0) {
    SetError(error, QStringLiteral("Cannot rename %1 to %2: %3")
                        .arg(scratch, target, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  // The target has its new content by now, so a failed directory sync does not turn the result
  // into false.
  SyncDirectory(QFileInfo(target).absolutePath());
  return true;
}

bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error, bool ownerOnly) {
  return SafeWriteFileWith(
      path,
      [&](QIODevice& out, QString* why) {
        // A short write counts as failure too; returning false makes SafeWriteFileWith give up
        // before the rename.
        if (out.write(data) == data.size()) return true;
        SetError(why, QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
        return false;
      },
      error, ownerOnly);
}

bool SafeWriteFileWith(const QString& path, const std::function<bool(QIODevice& out, QString* error)>& fill,
                       QString* error, bool ownerOnly) {
  QFileInfo info(path);
  // Placed beside the target so that the rename stays on one file system. For notes.txt the name
  // is ".notes.txt." plus six characters chosen to be unique.
  QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                     QStringLiteral(".XXXXXX"));
  // Every early return below relies on this to delete the scratch file.
  tmp.setAutoRemove(true);
  if (!tmp.open()) {
    SetError(error, QStringLiteral("Cannot create a file in %1: %2")
                        .arg(info.absolutePath(), tmp.errorString()));
    return false;
  }
  if (!fill(tmp, error)) return false;
  // flush hands Qt's buffer to the kernel; fsync only covers what the kernel already has, so it
  // must come second.
  if (!tmp.flush()) {
    SetError(error, QStringLiteral("Cannot write %1: %2").arg(path, tmp.errorString()));
    return false;
  }
  if (::fsync(tmp.handle()) != 0) {
    SetError(error, QStringLiteral("Cannot sync %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
  if (!ownerOnly) {
    const QFile::Permissions dirPerms = QFile::permissions(info.absolutePath());
    const bool privateDir =
        !(dirPerms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther));
    // The old file's mode has to be read before the rename replaces that file. For a new file in a
    // shared directory, umask 022 gives 0666 & ~022 = 0644.
    if (QFile::exists(path))
      perms = QFile::permissions(path);
    else if (!privateDir)
      perms = FromMode(0666 & ~CurrentUmask());
  }
  // The mode is widened only now, when the content is complete.
  tmp.setPermissions(perms);
  QString tmpName = tmp.fileName();
  tmp.close();
  if (!SafeReplaceFile(tmpName, info.absoluteFilePath(), error)) return false;
  // The scratch name is gone after the rename, so the destructor has nothing left to remove.
  tmp.setAutoRemove(false);
  return true;
}

bool MakePrivateDir(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  if (QFileInfo(clean).isDir()) return true;
  // The missing directories, from the top down; each is made 0700 (a umask can only
  // take bits away) and set to exactly 0700 while nobody else can reach it yet.
  QStringList missing;
  // Walks up to the first existing ancestor: with only /home present, /home/u/mail gives /home/u,
  // then /home/u/mail.
  for (QString p = clean; !QFileInfo::exists(p) && p != QLatin1String("/");
       p = QFileInfo(p).absolutePath())
    missing.prepend(p);
  for (const QString& dir : missing) {
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0) {
      if (errno != EEXIST) return false;
      continue;  // made meanwhile by someone else: left as it is
    }
    ::chmod(native.constData(), 0700);
  }
  // Also catches a plain file that took the name meanwhile, since EEXIST alone does not say what
  // is there.
  return QFileInfo(clean).isDir();
}

QString PrivateDirProblem(const QString& dir) {
  struct stat st {};
  // stat follows symbolic links, so a link is judged by the directory it leads to.
  if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
    return QStringLiteral("The data directory %1 cannot be used: %2").arg(dir, ErrnoText(errno));
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("The data directory %1 is not a directory.").arg(dir);
  if (st.st_uid != ::geteuid())
    return QStringLiteral("The data directory %1 belongs to another user.").arg(dir);
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return QStringLiteral("The data directory %1 can be written to by other users.").arg(dir);
  return QString();
}

int OpenPrivateLog(const QString& path, bool truncate, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL makes this succeed only for a file created by this very call, which needs no further
  // checks.
  int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EEXIST) {
    SetError(error, QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(errno)));
    return -1;
  }
  // An existing name: neither a link nor a FIFO (which would block the open) nor
  // anybody else's file is written to.
  fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, QStringLiteral("Cannot open %1: %2").arg(path, ErrnoText(errno)));
    return -1;
  }
  struct stat st {};
  // The checks use the open descriptor, not the path, so they hold for the very file that will be
  // written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    SetError(error, QStringLiteral("%1 is not a file of the user's own").arg(path));
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  ::fchmod(fd, 0600);  // a log an older version left readable becomes private
  // Emptying waits until the checks have passed; O_TRUNC in the open would have wiped a file that
  // is then refused.
  if (truncate && ::ftruncate(fd, 0) != 0) {
    SetError(error, QStringLiteral("Cannot empty %1: %2").arg(path, ErrnoText(errno)));
    ::close(fd);
    return -1;
  }
  return fd;
}

QString MatchNameNoCase(const QString& dir, const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return name;
  QDir d(dir);
  // The exact name is tried first, so "Inbox" wins over "INBOX" when both exist.
  if (d.exists(name)) return name;
  const QStringList entries =
      d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
  return name;
}

QString ResolvePathNoCase(const QString& root, const QString& relative) {
  QString rel = relative;
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path = root;
  // Each part is looked up in the path matched so far: "Mail\A.TXT" finds mail/a.txt on disk as
  // root/mail/a.txt.
  for (const QString& p : parts) path = path + QLatin1Char('/') + MatchNameNoCase(path, p);
  return path;
}

}  // namespace torvel
