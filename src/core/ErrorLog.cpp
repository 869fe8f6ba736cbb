#include "core/ErrorLog.h"

#include <algorithm>

#include "core/SettingsTable.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kEol = QStringLiteral("\r\n");

// Appends (or, with truncate, writes) data to dir/name. Files the program creates
// here can hold mail and settings: only their owner may read them.
bool WriteIn(const QString& dir, const QString& name, const QByteArray& data, bool truncate) {
  QFile f(dir + QLatin1Char('/') + name);
  const bool existed = f.exists();
  if (!f.open(QIODevice::WriteOnly | (truncate ? QIODevice::Truncate : QIODevice::Append)))
    return false;
  if (!existed) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const bool ok = f.write(data) == data.size();
  f.close();
  return ok && f.error() == QFile::NoError;
}

// Writes in the working directory, else beside the data (ProgramDir). Returns the
// path written, empty when neither could be.
QString WriteWithFallback(const QString& name, const QByteArray& data, bool truncate,
                          StatusPanel* status) {
  const QString cwd = QDir::currentPath();
  if (WriteIn(cwd, name, data, truncate)) return cwd + QLatin1Char('/') + name;
  const QString home = Session::ProgramDir();
  QDir().mkpath(home);
  if (QDir(home).absolutePath() != QDir(cwd).absolutePath() && WriteIn(home, name, data, truncate)) {
    if (status)
      status->ShowStatusText(QStringLiteral("%1 could not be written in %2; it was written in %3")
                                 .arg(name, QDir::toNativeSeparators(cwd), QDir::toNativeSeparators(home)));
    return home + QLatin1Char('/') + name;
  }
  return QString();
}

QString Hyphens() { return QString(40, QLatin1Char('-')); }

}  // namespace

QString PrintZones(const QStringList& items) {
  QString out;
  for (int i = 0; i < items.size(); ++i) {
    if (i > 0) {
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
  const QString written =
      WriteWithFallback(QStringLiteral("Error.Log"), (line + kEol).toUtf8(), false, status);
  if (written.isEmpty()) {
    qWarning("Error.Log could not be written: %s", qPrintable(line));
    if (status) status->ShowStatusText(QStringLiteral("Error.Log could not be written: ") + line);
  }
  return written;
}

QString LogError(Session& s, const QString& message, const QString& routine, const QString& number,
                 const QString& folder, StatusPanel* status, const QDateTime& now) {
  AppendErrorLogLine(PrintZones({ErrorLogDate(now), message, routine}), status);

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
  for (const SettingDef& d : UserSettingsTable())
    if (d.dumpAt > 0) dumped << &d;
  std::stable_sort(dumped.begin(), dumped.end(),
                   [](const SettingDef* a, const SettingDef* b) { return a->dumpAt < b->dumpAt; });
  QStringList zones;
  for (qsizetype i = 0; i < dumped.size(); ++i) {
    const SettingDef& d = *dumped[i];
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
    if (msg.open(QIODevice::ReadOnly)) data += msg.readAll();
  }
  data += kEol.toLatin1();

  const QString written = WriteWithFallback(dumpName, data, true, status);
  if (written.isEmpty()) {
    qWarning("%s could not be written: %s", qPrintable(dumpName), qPrintable(message));
    if (status) status->ShowStatusText(QStringLiteral("Error not logged: ") + message);
    return QString();
  }
  s.Store.Write(QStringLiteral("PostHaven"), QStringLiteral("ERROR"), QStringLiteral("Next Message"),
                StrNum(next + 1));
  return written;
}

}  // namespace torvel
