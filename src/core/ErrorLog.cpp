#include "core/ErrorLog.h"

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
  zl({QStringLiteral("POP3 Server Name: "), u.POP3, QStringLiteral("POP3 Server IP Number: "),
      QStringLiteral("Server Domain Name :"), u.SMTP});
  zl({QStringLiteral("User Real Name: "), u.RealName, QStringLiteral("User Reply Address: "),
      u.ReplyAddress});
  zl({QStringLiteral("Signature file Name: "), u.SignatureFile});
  zl({QStringLiteral("Company Name: "), u.CompanyName});
  zl({QStringLiteral("Display Font: "), u.Fonts, QStringLiteral("Display Font Size: "), u.FontSize});
  zl({QStringLiteral("Print Font: "), u.PrintFonts, QStringLiteral("Print Font Size: "),
      u.PrintFontSize});
  zl({QStringLiteral("Check Mail Every: "), u.CheckEvery, QStringLiteral("Check Mail: "), u.CheckMail});
  zl({QStringLiteral("Remember Password: "), u.RememberPassword, QStringLiteral("Authenticated: "),
      s.Authenticated});
  zl({QStringLiteral("Check Mail on Startup: "), u.CheckOnStartup,
      QStringLiteral("Leave mail on server? "), u.LeaveMailOnServer});
  zl({QStringLiteral("Link Color: "), StrNum(u.LinkColor), QStringLiteral("Text Color: "),
      StrNum(u.TextColor)});
  zl({QStringLiteral("Format Message: "), u.FormatWhenRead, QStringLiteral("Characters per Line: "),
      StrNum(u.LineWidth)});
  zl({QStringLiteral("Attachment Directory: "), u.AttachmentDirectory});
  zl({QStringLiteral("Sound file to Play: "), u.NewMailSound, QStringLiteral("Play sound: "),
      u.PlayMailSound});
  zl({QStringLiteral("Display which folder in sys tray: "), u.TrayFolder,
      QStringLiteral("Display Read Only: "), u.TrayReadOnly});
  zl({QStringLiteral("Confirm Delivery: "), u.ConfirmDelivery, QStringLiteral("Confirm Read: "),
      u.ConfirmRead});
  zl({QStringLiteral("Empty Trash on Exit: "), u.EmptyTrashOnExit,
      QStringLiteral("Show Status Window: "), u.ShowStatusWindow});
  zl({QStringLiteral("Print Formatted Message: "), u.PrintFormat,
      QStringLiteral("Print All Addresses: "), u.PrintAddressees});
  zl({QStringLiteral("Print Misc Stuff: "), u.PrintMiscellaneous,
      QStringLiteral("Print Message Text: "), u.PrintMessage});
  zl({QStringLiteral("Use Mail Filters: "), u.ApplyRules, QStringLiteral("Use Filters on Sent: "),
      u.ApplySentRules});
  zl({QStringLiteral("Secure Message: "), u.Secure, QStringLiteral("Send RTF: "), u.SendRTF});
  zl({QStringLiteral("Sort Message By: "), u.SortOrder, QStringLiteral("Sort: "), u.SortAscending});
  zl({QStringLiteral("GMT Offset: "), u.GMT});
  zl({QStringLiteral("Forwards As Attachment: "), u.ReplyAsAttachment,
      QStringLiteral("Forward/Reply Char: "), u.ForwardReplyCharacter});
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
