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
}  // namespace

bool SyncFile(const QString& path) {
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SyncDirectory(const QString& dir) {
  int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SafeReplaceFile(const QString& scratch, const QString& target, QString* error) {
  if (::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(target).constData()) != 0) {
    SetError(error, QStringLiteral("Cannot rename %1 to %2: %3")
                        .arg(scratch, target, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  SyncDirectory(QFileInfo(target).absolutePath());
  return true;
}

bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error, bool ownerOnly) {
  return SafeWriteFileWith(
      path,
      [&](QIODevice& out, QString* why) {
        if (out.write(data) == data.size()) return true;
        SetError(why, QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
        return false;
      },
      error, ownerOnly);
}

bool SafeWriteFileWith(const QString& path, const std::function<bool(QIODevice& out, QString* error)>& fill,
                       QString* error, bool ownerOnly) {
  QFileInfo info(path);
  QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                     QStringLiteral(".XXXXXX"));
  tmp.setAutoRemove(true);
  if (!tmp.open()) {
    SetError(error, QStringLiteral("Cannot create a file in %1: %2")
                        .arg(info.absolutePath(), tmp.errorString()));
    return false;
  }
  if (!fill(tmp, error)) return false;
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
    if (QFile::exists(path))
      perms = QFile::permissions(path);
    else if (!privateDir)
      perms |= QFile::ReadGroup | QFile::ReadOther;
  }
  tmp.setPermissions(perms);
  QString tmpName = tmp.fileName();
  tmp.close();
  if (!SafeReplaceFile(tmpName, info.absoluteFilePath(), error)) return false;
  tmp.setAutoRemove(false);
  return true;
}

bool MakePrivateDir(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

QString MatchNameNoCase(const QString& dir, const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return name;
  QDir d(dir);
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
  for (const QString& p : parts) path = path + QLatin1Char('/') + MatchNameNoCase(path, p);
  return path;
}

}  // namespace torvel
