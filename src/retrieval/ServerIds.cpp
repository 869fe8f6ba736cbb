#include "retrieval/ServerIds.h"

#include <QFile>
#include <QSet>

#include "core/Session.h"
#include "util/Cp1252.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// The file's bytes; a missing file reads as empty. *ok is false when the file is
// there but cannot be read.
QByteArray ReadIdFile(const QString& path, bool* ok = nullptr) {
  QFile f(path);
  if (ok) *ok = true;
  if (!f.open(QIODevice::ReadOnly)) {
    if (ok) *ok = !f.exists();
    return QByteArray();
  }
  return f.readAll();
}

}  // namespace

QString ServerIdFilePath(const Session& session) {
  const QString dir = session.UserMailDir();
  return dir + QLatin1Char('/') + MatchNameNoCase(dir, kServerIdFile);
}

QString ServerIdOf(const QString& headerText) {
  const QString lower = headerText.toLower();
  const qsizetype at = lower.indexOf(QLatin1String("x-uidl:"));
  if (at < 0) return QString();
  // The value of that one line, whole: a UIDL id is any printable text ("a;1" and
  // "a;2" are two ids). A line without a blank after the colon still gives its own
  // id, never a word of a later line.
  qsizetype start = at + 7;
  qsizetype end = start;
  while (end < lower.size() && lower[end] != QLatin1Char('\r') && lower[end] != QLatin1Char('\n')) ++end;
  const QString id = lower.mid(start, end - start).trimmed();
  return IsServerId(id) ? id : QString();
}

bool IsServerId(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  return true;
}

QStringList RecordedServerIds(const Session& session) {
  QStringList ids;
  const QString text = FromCp1252(ReadIdFile(ServerIdFilePath(session)));
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString id = line.trimmed();
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

bool IsNewServerMessage(const Session& session, const QString& headerText, QString* lastServerId) {
  const QString id = ServerIdOf(headerText);
  if (lastServerId) *lastServerId = id;
  if (id.isEmpty()) return true;
  // An id counts as seen only when a recorded line is that id as a whole.
  for (const QString& recorded : RecordedServerIds(session))
    if (recorded.compare(id, Qt::CaseInsensitive) == 0) return false;
  return true;
}

bool RecordServerMessageIds(const Session& session, const QStringList& ids, QString* error) {
  // No one logged in: no file to write (an empty path).
  return RecordServerMessageIds(session.CurrentUser.trimmed().isEmpty() ? QString() : ServerIdFilePath(session), ids, error);
}

bool RecordServerMessageIds(const QString& idFile, const QStringList& ids, QString* error) {
  QByteArray head;
  for (const QString& id : ids) {
    const QString clean = id.trimmed().toLower();
    if (!IsServerId(clean)) continue;
    head.prepend(ToCp1252(clean) + "\r\n");
  }
  if (head.isEmpty()) return true;
  if (idFile.isEmpty()) return false;
  bool readable = true;
  const QByteArray old = ReadIdFile(idFile, &readable);
  if (!readable) {  // never write over ids that could not be read
    if (error) *error = QStringLiteral("Cannot read %1").arg(idFile);
    return false;
  }
  return SafeWriteFile(idFile, head + old, error);
}

bool KeepServerIds(const Session& session, const QSet<QString>& onServer) {
  if (session.CurrentUser.trimmed().isEmpty()) return false;
  bool readable = true;
  const QByteArray old = ReadIdFile(ServerIdFilePath(session), &readable);
  if (!readable) return false;
  QByteArray kept;
  bool dropped = false;
  for (const QByteArray& line : old.split('\n')) {
    const QByteArray id = line.trimmed();
    if (id.isEmpty()) continue;
    if (!onServer.contains(FromCp1252(id).toLower())) {
      dropped = true;
      continue;
    }
    kept += id + "\r\n";
  }
  if (!dropped) return true;
  return SafeWriteFile(ServerIdFilePath(session), kept);
}

bool RecordServerMessageId(const Session& session, const QString& id) {
  return RecordServerMessageIds(session, QStringList{id});
}

}  // namespace torvel
