#include "shell/SettingsIO.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <random>

#include "shell/PasswordVault.h"
#include "util/Cp1252.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kTorvel = QStringLiteral("TORVEL");
constexpr int kPasswordLength = 30;


// The key stream of the scrambling: 30 codes from 128 to 255, drawn from a generator
// seeded with the sum of the name's code-page codes. A code unit XOR such a code keeps
// its kind (a surrogate stays a surrogate of the same half), so a scrambled text is
// always valid text; the settings file escapes NUL and the control characters that
// scrambling can give, so it is stored intact.
QList<ushort> KeyStream(const QString& user) {
  quint32 seed = 0;
  for (char c : ToCp1252(user)) seed += static_cast<unsigned char>(c);
  std::minstd_rand gen(seed);  // fresh generator: same name, same stream
  QList<ushort> keys;
  for (int i = 0; i < kPasswordLength; ++i) {
    const double r = double(gen() - gen.min()) / double(gen.max() - gen.min() + 1);  // [0, 1)
    keys << ushort(int(r * 128.0) + 128);
  }
  return keys;
}

QString Scramble(const QString& user, const QString& text) {
  const QList<ushort> keys = KeyStream(user);
  QString out(kPasswordLength, QLatin1Char(' '));
  for (int i = 0; i < kPasswordLength; ++i) out[i] = QChar(ushort(text.at(i).unicode() ^ keys[i]));
  return out;
}

qint16 ToInt16(const QString& text) {
  const qint64 v = ValRound(text);
  return qint16(std::clamp<qint64>(v, -32768, 32767));
}
qint32 ToInt32(const QString& text) {
  const qint64 v = ValRound(text);
  return qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX));
}

// Splits a geometry text: each number is the text between two commas; the last one
// loses its first character (the blank the writer puts after each comma).
QList<int> GeometryNumbers(const QString& text, int count) {
  QList<int> out;
  int start = 0;
  for (int i = 0; i < count; ++i) {
    if (i == count - 1) {
      out << int(ValRound(text.mid(start + (i > 0 ? 1 : 0))));
      break;
    }
    int comma = text.indexOf(QLatin1Char(','), start);
    if (comma < 0) {  // fewer numbers than expected: the rest count as 0
      out << int(ValRound(text.mid(start)));
      while (out.size() < count) out << 0;
      break;
    }
    out << int(ValRound(text.mid(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

}  // namespace

QString EncodePassword(const Session& session, const QString& password) {
  QString padded = password.leftJustified(kPasswordLength, QLatin1Char(' '), true);
  // A character pair cut in half by the 30-character limit keeps no meaning.
  if (padded.at(kPasswordLength - 1).isHighSurrogate()) padded[kPasswordLength - 1] = QLatin1Char(' ');
  return Scramble(session.CurrentUser, padded);
}

QString DecodePassword(const Session& session, UserPrompts& prompts, const QString& stored) {
  QString text = stored;
  if (text.size() != kPasswordLength) {
    prompts.MsgBox(QStringLiteral("Any error exists with the current password") + CRLF +
                       QStringLiteral("stored in the INI file. Ensure that your") + CRLF +
                       QStringLiteral("password is entered correctly.") + CRLF,
                   QStringLiteral("TORVEL Password Error"), Buttons::OK, Icon::Stop);
    text = QString(kPasswordLength, QLatin1Char(' '));
  }
  return Scramble(session.CurrentUser, text);
}

void LoadUserSettings(Session& s, UserPrompts& prompts, QString name) {
  UserSettings& u = s.Settings;
  SettingsStore& st = s.Store;
  auto rd = [&](const QString& sec, const char* key, const QString& def) {
    return st.Read(kTorvel, name + sec, QLatin1String(key), def);
  };
  const QString server = QStringLiteral("\\SERVER");
  u.POP3 = rd(server, "POP3", QStringLiteral("Mail"));
  u.SMTP = rd(server, "SMTP", QStringLiteral("Mail"));
  u.CheckEvery = rd(server, "Check Every", QStringLiteral("10"));
  u.CheckMail = rd(server, "Check Mail", QStringLiteral("False"));
  u.CheckOnStartup = rd(server, "Check On Startup", QStringLiteral("False"));
  u.LeaveMailOnServer = rd(server, "Leave Mail On Server", QStringLiteral("False"));
  u.GMT = rd(server, "GMT", QStringLiteral("+1000"));

  const QString info = QStringLiteral("\\USER INFO");
  s.CurrentUser = rd(info, "User Name", name);
  s.CurrentPassword = ReadStoredPassword(s, prompts);
  u.RealName = rd(info, "Real Name", QStringLiteral("Post Haven"));
  u.ReplyAddress = rd(info, "Reply Address", QString());
  u.SignatureFile = rd(info, "Signature File", QString());
  u.CompanyName = rd(info, "Company Name", QString());
  u.RememberPassword = rd(info, "Remember Password", QStringLiteral("False"));
  u.Authenticate = rd(info, "Authenticate", QStringLiteral("True"));
  s.Authenticated = u.Authenticate;
  u.Secure = rd(info, "Secure", QStringLiteral("False"));

  const QString folders = QStringLiteral("\\FOLDERS");
  u.Fonts = rd(folders, "Fonts", QStringLiteral("Sans Serif"));
  u.FontSize = rd(folders, "Font Size", QStringLiteral("10"));
  u.LineWidth = ToInt16(rd(folders, "Line Width", QStringLiteral("80")));
  u.LinkColor = ToInt32(rd(folders, "Link Color", QStringLiteral(" 16711680")));
  u.TextColor = ToInt32(rd(folders, "Text Color", QStringLiteral("0")));
  u.FormatWhenRead = rd(folders, "Format When Read", QStringLiteral("True"));
  u.SortOrder = rd(folders, "Sort Order", QStringLiteral("Date"));
  u.SortAscending = rd(folders, "Sort Ascending", QStringLiteral("True"));

  const QString misc = QStringLiteral("\\Miscellaneous");
  u.AttachmentDirectory = rd(misc, "Attachment Directory",
                             QDir::cleanPath(Session::ProgramDir() + QStringLiteral("/Mail/") + name +
                                             QStringLiteral("/Attachment")));
  u.NewMailSound = rd(misc, "New Mail Sound", QStringLiteral("Chime.wav"));
  u.PlayMailSound = rd(misc, "Play Mail Sound", QStringLiteral("False"));
  u.ShowStatusWindow = rd(misc, "Show Status Window", QStringLiteral("True"));
  u.EmptyTrashOnExit = rd(misc, "Empty Trash on Exit", QStringLiteral("True"));
  u.ApplyRules = rd(misc, "Apply Rules", QStringLiteral("False"));
  u.ApplySentRules = rd(misc, "Apply Sent Rules", QStringLiteral("False"));
  u.NewMailWindow = rd(misc, "New Mail Window", QStringLiteral("False"));

  const QString tray = QStringLiteral("\\Sys Tray");
  u.TrayFolder = rd(tray, "Tray Folder", QStringLiteral("Inbox"));
  u.TrayReadOnly = rd(tray, "Tray Read Only", QStringLiteral("True"));

  const QString send = QStringLiteral("\\SEND");
  u.SendRTF = rd(send, "Send RTF", QStringLiteral("False"));
  u.ConfirmDelivery = rd(send, "Confirm Delivery", QStringLiteral("False"));
  u.ConfirmRead = rd(send, "Confirm Read", QStringLiteral("False"));
  u.ForwardReplyCharacter = rd(send, "Forward/Reply Character", QStringLiteral("> "));
  u.AttachmentEncoding = ToInt16(rd(send, "Attachment Encoding", QStringLiteral("0")));
  u.ReplyAsAttachment = rd(send, "Reply As Attachment", QStringLiteral("True"));

  const QString print = QStringLiteral("\\PRINT");
  u.PrintFormat = rd(print, "Format", QStringLiteral("False"));
  u.PrintAddressees = rd(print, "Addressees", QStringLiteral("False"));
  u.PrintMiscellaneous = rd(print, "Miscellaneous", QStringLiteral("False"));
  u.PrintMessage = rd(print, "Message", QStringLiteral("True"));
  u.PrintFonts = rd(print, "Fonts", QStringLiteral("Times New Roman"));
  u.PrintFontSize = rd(print, "Font Size", QStringLiteral("10"));

  if (!HasAudioOutput(s)) u.PlayMailSound = QStringLiteral("False");
}

void SaveUserSettings(Session& s) {
  const UserSettings& u = s.Settings;
  SettingsStore& st = s.Store;
  const QString user = s.CurrentUser;
  QList<SettingsStore::Entry> entries;
  auto wr = [&](const QString& sec, const char* key, const QString& value) {
    entries.append({user + sec, QLatin1String(key), value});
  };
  const QString server = QStringLiteral("\\SERVER");
  wr(server, "POP3", u.POP3);
  wr(server, "SMTP", u.SMTP);
  wr(server, "Check Every", u.CheckEvery);
  wr(server, "Check Mail", u.CheckMail);
  wr(server, "Leave Mail On Server", u.LeaveMailOnServer);
  wr(server, "Check On Startup", u.CheckOnStartup);
  wr(server, "GMT", u.GMT);

  const QString info = QStringLiteral("\\USER INFO");
  wr(info, "User Name", user);
  wr(info, "Real Name", u.RealName);
  wr(info, "Reply Address", u.ReplyAddress);
  wr(info, "Signature File", u.SignatureFile);
  wr(info, "Company Name", u.CompanyName);
  wr(info, "Remember Password", u.RememberPassword);
  wr(info, "Authenticate", s.Authenticated);
  wr(info, "Secure", u.Secure);

  const QString folders = QStringLiteral("\\FOLDERS");
  wr(folders, "Fonts", u.Fonts);
  wr(folders, "Font Size", u.FontSize);
  wr(folders, "Line Width", StrNum(u.LineWidth));
  wr(folders, "Link Color", StrNum(u.LinkColor));
  wr(folders, "Format When Read", u.FormatWhenRead);
  wr(folders, "Text Color", StrNum(u.TextColor));
  wr(folders, "Sort Order", u.SortOrder);
  wr(folders, "Sort Ascending", u.SortAscending);

  const QString misc = QStringLiteral("\\Miscellaneous");
  wr(misc, "Attachment Directory", u.AttachmentDirectory);
  wr(misc, "New Mail Sound", u.NewMailSound);
  wr(misc, "Play Mail Sound", u.PlayMailSound);
  wr(misc, "Show Status Window", u.ShowStatusWindow);
  wr(misc, "Empty Trash on Exit", u.EmptyTrashOnExit);
  wr(misc, "Apply Rules", u.ApplyRules);
  wr(misc, "Apply Sent Rules", u.ApplySentRules);
  wr(misc, "New Mail Window", u.NewMailWindow);

  const QString send = QStringLiteral("\\SEND");
  wr(send, "Send RTF", u.SendRTF);
  wr(send, "Confirm Delivery", u.ConfirmDelivery);
  wr(send, "Confirm Read", u.ConfirmRead);
  wr(send, "Forward/Reply Character", u.ForwardReplyCharacter);
  wr(send, "Attachment Encoding", QString::number(u.AttachmentEncoding));
  wr(send, "Reply As Attachment", u.ReplyAsAttachment);

  const QString tray = QStringLiteral("\\Sys Tray");
  wr(tray, "Tray Folder", u.TrayFolder);
  wr(tray, "Tray Read Only", u.TrayReadOnly);

  const QString print = QStringLiteral("\\PRINT");
  wr(print, "Format", u.PrintFormat);
  wr(print, "Addressees", u.PrintAddressees);
  wr(print, "Miscellaneous", u.PrintMiscellaneous);
  wr(print, "Message", u.PrintMessage);
  wr(print, "Fonts", u.PrintFonts);
  wr(print, "Font Size", u.PrintFontSize);
  // One write for the whole table; the password goes to its own store.
  st.WriteAll(kTorvel, entries);
  StoreUserPassword(s, s.CurrentPassword.trimmed());
}

WindowGeometry RestoreWindowGeometry(const SettingsStore& store) {
  WindowGeometry g;
  const QList<int> size = GeometryNumbers(
      store.Read(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Size"),
                 QStringLiteral("2460, 3020, 2400")), 3);
  g.upperSplit = size[0];
  g.lowerSplit = size[1];
  g.vSplit = size[2];
  const QList<int> pos = GeometryNumbers(
      store.Read(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Position"),
                 QStringLiteral("20, 20, 6795, 9600")), 4);
  g.top = pos[0];
  g.left = pos[1];
  g.height = pos[2];
  g.width = pos[3];
  return g;
}

void StoreWindowGeometry(SettingsStore& store, const WindowGeometry& g) {
  auto join = [](std::initializer_list<int> v) {
    QStringList parts;
    for (int n : v) parts << StrNum(n);
    return parts.join(QLatin1Char(','));
  };
  store.Write(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Position"),
              join({g.top, g.left, g.height, g.width}));
  store.Write(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Size"),
              join({g.upperSplit, g.lowerSplit, g.vSplit}));
}

double TwipsPerPixelX() {
  const QScreen* sc = QGuiApplication::primaryScreen();
  const double dpi = sc ? sc->logicalDotsPerInchX() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double TwipsPerPixelY() {
  const QScreen* sc = QGuiApplication::primaryScreen();
  const double dpi = sc ? sc->logicalDotsPerInchY() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

bool HasAudioOutput(const Session& session) {
  if (session.AudioProbe) return session.AudioProbe();
  // ALSA lists every PCM device with its directions; a playback one is an output.
  QFile pcm(QStringLiteral("/proc/asound/pcm"));
  if (pcm.open(QIODevice::ReadOnly)) {
    if (pcm.readAll().contains("playback")) return true;
  }
  const QStringList devices =
      QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System);
  return !devices.isEmpty();
}

}  // namespace torvel
