/*
 * Announces new mail by sound and reads mail folders into plain lists for the tray menu and the
 * received-mail window. PlayNewMailSound settles which file to play and leaves the playing to a
 * SoundPlayer, whose false result leads to the system sound. TrayMailList works from the .CON
 * records, ReceivedMail from the .MSG files themselves; neither changes the folder it reads.
 */
#include "retrieval/Notification.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/Session.h"
#include "core/SettingsTable.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"

namespace torvel {

bool CommandSoundPlayer::Play(const QString& path) {
  for (const char* name : {"paplay", "pw-play", "aplay"}) {
    const QString exe = QStandardPaths::findExecutable(QLatin1String(name));
    if (exe.isEmpty()) continue;
    QStringList args;
    if (QLatin1String(name) == QLatin1String("aplay")) args << QStringLiteral("-q");
    args << path;
    // The file is passed as one argument, never through a shell.
    return QProcess::startDetached(exe, args);
  }
  return false;
}

void PlayNewMailSound(const Session& s, SoundPlayer& player, const std::function<void()>& notify,
                      const std::function<void()>& systemSound) {
  // Comes before the setting is tested, so the tray reacts even with the sound turned off.
  if (notify) notify();
  if (!IsYes(s.Settings.PlayMailSound)) return;
  QString path = s.Settings.NewMailSound.trimmed();
  if (!path.isEmpty() && QFileInfo(path).isRelative()) path = QDir(Session::ProgramDir()).filePath(path);
  const bool played = !path.isEmpty() && QFileInfo(path).isFile() && player.Play(path);
  if (!played && systemSound) systemSound();
}

QList<TrayMailEntry> TrayMailList(const MailStore& store) {
  const Session& s = store.session();
  QList<TrayMailEntry> out;
  const QString folder = s.Settings.TrayFolder;
  if (!store.Usable(folder)) return out;
  const bool unreadOnly = IsYes(s.Settings.TrayReadOnly);
  const QDir dir(store.FolderDir(folder));
  const QStringList files = dir.entryList({QStringLiteral("*.CON")}, QDir::Files, QDir::Unsorted);
  for (const QString& name : files) {
    if (!name.startsWith(QLatin1String("MS"), Qt::CaseInsensitive)) continue;
    const auto rec = ReadRecordFile(dir.filePath(name));
    if (!rec || (unreadOnly && rec->MsgRead != 0)) continue;
    bool ok = false;
    // Eight characters after "MS" must form the number: "MS00000012.CON" gives 12, while
    // "MS12.CON" yields "12.CON" and is skipped.
    const qint32 n = name.mid(2, 8).toInt(&ok);
    if (!ok) continue;
    out.append({rec->Subject.trimmed(), n});
  }
  return out;
}

QStringList TrayMailCaptions(const QList<TrayMailEntry>& entries) {
  if (entries.isEmpty()) return {QStringLiteral("(no new mail)")};
  QStringList captions;
  // One caption per entry in the same order, so positions match; the placeholder for an empty list
  // has no entry behind it.
  for (const TrayMailEntry& e : entries) captions << e.Subject;
  return captions;
}

QList<ReceivedRow> ReceivedMail(const MailStore& store) {
  QList<ReceivedRow> rows;
  const QDir dir(store.FolderDir(QStringLiteral("temp")));
  for (const QString& name : dir.entryList({QStringLiteral("*.MSG")}, QDir::Files, QDir::Unsorted)) {
    const auto n = MessageFileNumber(name);
    if (!n) continue;
    ReceivedRow row;
    row.Number = *n;
    // The number is set before reading, so a MailError still leaves a usable row; other exceptions
    // reach the caller.
    try {
      const MailMessage m = MailMessage::FromFile(dir.filePath(name));
      row.Sender = m.HeaderFrom;
      row.Subject = m.HeaderSubject;
      row.Date = m.HeaderDate;
    } catch (const MailError&) {
    }
    rows << row;
  }
  return rows;
}

}  // namespace torvel
