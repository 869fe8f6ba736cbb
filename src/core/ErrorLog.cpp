/*
 * Records an unexpected error twice: as one line added to a running log, then as a numbered dump
 * holding the settings and the message concerned. LogError builds the whole dump in memory, zoned
 * text first and the message's raw bytes after it, and writes it in one go. Both files pass
 * through WriteInDataDir, whose empty return means failure and leads to a warning and, when a
 * status panel is given, a notice there. The dump number lives in the settings store and moves on
 * only after the dump has been written.
 */
#include "core/ErrorLog.h"

#include <algorithm>

#include "core/SettingsTable.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <unistd.h>

#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kEol = QStringLiteral("\r\n");

// Appends (or, with truncate, writes) data to name in the data directory
// (ProgramDir). The files can hold mail and settings: they are the user's alone from
// their first byte, and a link or a file of someone else's standing in their place is
// not written through. Returns the path written, empty when it could not be.
QString WriteInDataDir(const QString& name, const QByteArray& data, bool truncate, QString* error) {
  const QString home = Session::ProgramDir();
  MakePrivateDir(home);
  const QString path = home + QLatin1Char('/') + name;
  QFile f;
  const int fd = OpenPrivateLog(path, truncate, error);
  // With AutoCloseHandle, QFile closes fd itself once open has succeeded; when open fails, the
  // descriptor still belongs to this function and has to be closed by hand.
  if (fd < 0 || !f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return QString();
  }
  // The write may only fill QFile's buffer, so a full disk can first show when close flushes it.
  // That is why the error is looked at after close, besides the byte count.
  const bool ok = f.write(data) == data.size();
  f.close();
  if (!ok || f.error() != QFile::NoError) {
    if (error) *error = f.errorString();
    return QString();
  }
  return path;
}

QString Hyphens() { return QString(40, QLatin1Char('-')); }

}  // namespace

QString PrintZones(const QStringList& items) {
  QString out;
  for (int i = 0; i < items.size(); ++i) {
    if (i > 0) {
      // Column within the current line, counted from the last line break. The next item goes to
      // the following zone even when this one is exactly full, so at least one blank parts two
      // items: 15 characters are padded to 28, and so are 14.
      const int col = int(out.size() - (out.lastIndexOf(QLatin1Char('\n')) + 1));
      const int next = (col / 14 + 1) * 14;
      out += QString(next - col, QLatin1Char(' '));
    }
    out += items[i];
  }
  return out;
}

QString ErrorLogDate(const QDateTime& now) {
  return QLocale::c().toString(now, QStringLiteral("dd-MMM-yy HH:mm"));
}

QString AppendErrorLogLine(const QString& line, StatusPanel* status) {
  QString why;
  const QString written = WriteInDataDir(QStringLiteral("Error.Log"), (line + kEol).toUtf8(), false, &why);
  if (written.isEmpty()) {
    qWarning("Error.Log could not be written: %s", qPrintable(line));
    if (status) status->ShowStatusText(QStringLiteral("Error.Log could not be written: ") + line);
  }
  return written;
}

QString LogError(Session& s, const QString& message, const QString& routine, const QString& number,
                 const QString& folder, StatusPanel* status, const QDateTime& now) {
  AppendErrorLogLine(PrintZones({ErrorLogDate(now), message, routine}), status);

  // The counter is stored as text, and a store without one starts at 1. The number is only read
  // here; it is advanced at the end.
  const qint64 next = ValRound(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("ERROR"),
                                            QStringLiteral("Next Message"), QStringLiteral("1")));
  const QString dumpName =
      QStringLiteral("Message Dump %1.Log").arg(next, 5, 10, QLatin1Char('0'));
  const QString msgName =
      QStringLiteral("MS%1.MSG").arg(ValRound(number), 8, 10, QLatin1Char('0'));
  const UserSettings& u = s.Settings;

  QStringList lines;
  auto zl = [&](const QStringList& items) { lines << PrintZones(items); };
  zl({QStringLiteral("Error Message: "), message});
  zl({QStringLiteral("Sub-Routine: "), routine});
  zl({QStringLiteral("Folder Name: "), folder});
  zl({QStringLiteral("Current User: "), s.CurrentUser});
  lines << QStringLiteral("Message Name: \\") + msgName;
  lines << QStringLiteral("Globals ") + Hyphens();
  zl({QStringLiteral("Command Line: "), s.DebugMode});
  zl({QStringLiteral("Number of Users: "), StrNum(s.UserCount)});
  lines << QStringLiteral("Options ") + Hyphens();
  // The settings, line by line as the table places them; the session's log-on state
  // follows "Remember Password".
  QList<const SettingDef*> dumped;
  // The list holds pointers into the static table, so they stay valid. A dumpAt of 0 keeps a
  // setting out of the dump.
  for (const SettingDef& d : UserSettingsTable())
    if (d.dumpAt > 0) dumped << &d;
  std::stable_sort(dumped.begin(), dumped.end(),
                   [](const SettingDef* a, const SettingDef* b) { return a->dumpAt < b->dumpAt; });
  QStringList zones;
  for (qsizetype i = 0; i < dumped.size(); ++i) {
    const SettingDef& d = *dumped[i];
    // A label with a tab in it fills two zones before the value, as the SMTP entry does.
    zones << d.dumpLabel.split(QLatin1Char('\t')) << d.Get(u);
    if (d.key == QLatin1String("Remember Password"))
      zones << QStringLiteral("Authenticated: ") << s.Authenticated;
    if (i + 1 == dumped.size() || dumped[i + 1]->dumpAt / 10 != d.dumpAt / 10) {
      zl(zones);
      zones.clear();
    }
  }
  lines << QStringLiteral("Message ") + Hyphens();

  QByteArray data = (lines.join(kEol) + kEol).toUtf8();
  if (folder == QLatin1String("none")) {
    data += "No Mail message to load";
  } else {
    const QString dir = s.FolderDir(folder);
    QFile msg(dir + QLatin1Char('/') + MatchNameNoCase(dir, msgName));
    // A message that cannot be opened is passed over, and the dump is still written with the
    // settings alone.
    if (msg.open(QIODevice::ReadOnly)) data += msg.readAll();
  }
  data += kEol.toLatin1();

  QString why;
  const QString written = WriteInDataDir(dumpName, data, true, &why);
  if (written.isEmpty()) {
    qWarning("%s could not be written: %s", qPrintable(dumpName), qPrintable(message));
    if (status) status->ShowStatusText(QStringLiteral("Error not logged: ") + message);
    return QString();
  }
  // Reached only when the dump was written: after a failure the number stays unused and the next
  // error takes it.
  s.Store.Write(QStringLiteral("PostHaven"), QStringLiteral("ERROR"), QStringLiteral("Next Message"),
                StrNum(next + 1));
  return written;
}

}  // namespace torvel
