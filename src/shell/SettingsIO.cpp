#include "shell/SettingsIO.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <random>

#include "core/SettingsTable.h"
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
  auto rd = [&](const QString& sec, const QString& key, const QString& def) {
    return st.Read(kTorvel, name + sec, key, def);
  };
  const QString info = QStringLiteral("\\USER INFO");
  s.CurrentUser = rd(info, QStringLiteral("User Name"), name);
  s.CurrentPassword = ReadStoredPassword(s, prompts);
  for (const SettingDef& d : UserSettingsTable()) {
    QString def = d.defaultText;
    if (d.text == &UserSettings::AttachmentDirectory)
      def = QDir::cleanPath(Session::ProgramDir() + QStringLiteral("/Mail/") + name +
                            QStringLiteral("/Attachment"));
    d.Set(u, rd(d.section, d.key, def));
  }
  s.Authenticated = u.Authenticate;

  if (!HasAudioOutput(s)) u.PlayMailSound = YesNoText(false);
}

QString ReadUserSetting(const Session& s, const QString& name, QString UserSettings::*field) {
  for (const SettingDef& d : UserSettingsTable())
    if (d.text == field) return s.Store.Read(kTorvel, name + d.section, d.key, d.defaultText);
  return QString();
}

bool SaveUserSettings(Session& s, QString* error) {
  const UserSettings& u = s.Settings;
  SettingsStore& st = s.Store;
  const QString user = s.CurrentUser;
  QList<SettingsStore::Entry> entries;
  const QString info = QStringLiteral("\\USER INFO");
  for (const SettingDef& d : UserSettingsTable()) {
    // "User Name" leads its section; "Authenticate" stores the session's state.
    if (d.section == info && d.key == QLatin1String("Real Name"))
      entries.append({user + info, QStringLiteral("User Name"), user});
    const QString value = d.text == &UserSettings::Authenticate ? s.Authenticated : d.Get(u);
    entries.append({user + d.section, d.key, value});
  }
  // One write for the whole table. The password is not part of it: it is stored where
  // it changes (log-on, Options), as far as the user lets it be (StoreUserPassword).
  return st.WriteAll(kTorvel, entries, error);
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
  if (session.AudioProbe) return session.AudioProbe->HasAudioOutput();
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
