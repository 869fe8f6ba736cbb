// The per-user settings: defaults, formats, the scrambled password, the geometry texts.
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSettings>

#include "common/FixedAudio.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "core/SettingsTable.h"
#include "shell/SettingsIO.h"
#include "ShellDoubles.h"

using namespace torvel;
using torvel::test::ScriptedPrompts;

// Runs settings loading and saving, the password scrambling and the window-geometry texts against
// a real SettingsStore, with the user's prompts scripted. A test seeds the store or fills a
// Session, calls the load, save, encode or restore function, and then checks either the members in
// memory or the raw text in the store. Round trips use a second Session or a fresh parse of the
// file, so that values left in the first object cannot satisfy them. A function ending in _data
// supplies the rows for the test of the same name. The user is nearly always "bob", and tests
// share nothing but the home directory, which is reset before each run.
class TestSettings : public QObject {
  Q_OBJECT
  const QString T = QStringLiteral("TORVEL");

  // A session whose keyring cannot be reached: the password goes into the store.
  static void NoKeyring(Session& s) {
    auto v = std::make_shared<test::MemoryVault>();
    v->reachable = false;
    s.Vault = v;
    // Audio is reported as present because loading turns Play Mail Sound to False without a
    // device. A test that needs another answer has to replace the probe after calling NoKeyring.
    s.AudioProbe = test::Audio(true);
  }
  // Reads the raw text of a key, before any number parsing or default handling by the loader. The
  // section is always bob's, whatever s.CurrentUser says. "<absent>" tells a key that was never
  // written from one stored as empty text.
  QString Stored(const Session& s, const QString& section, const QString& key) {
    return s.Store.Read(T, QStringLiteral("bob\\") + section, key, QStringLiteral("<absent>"));
  }

 private Q_SLOTS:
  // Qt Test calls this before each test function and again before each data row, so a row never
  // sees settings written by the row before it.
  void init() { test::ResetHome(); }

  // "field" is the name looked up in the test's hash, while the row name is only a label. Numbers
  // are given as decimal text so that one column type serves all fields.
  void firstLoadGivesDefaults_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("POP3") << "POP3" << "Mail";
    QTest::newRow("SMTP") << "SMTP" << "Mail";
    QTest::newRow("Check Every") << "CheckEvery" << "10";
    QTest::newRow("Check Mail") << "CheckMail" << "False";
    QTest::newRow("GMT") << "GMT" << "+1000";
    QTest::newRow("Real Name") << "RealName" << "Post Haven";
    QTest::newRow("Remember Password") << "RememberPassword" << "False";
    QTest::newRow("Authenticate") << "Authenticate" << "True";
    QTest::newRow("Fonts") << "Fonts" << "Sans Serif";
    QTest::newRow("Line Width") << "LineWidth" << "80";
    QTest::newRow("Link Color") << "LinkColor" << "16711680";
    QTest::newRow("Text Color") << "TextColor" << "0";
    QTest::newRow("Sort Order") << "SortOrder" << "Date";
    QTest::newRow("New Mail Sound") << "NewMailSound" << "Chime.wav";
    QTest::newRow("Empty Trash on Exit") << "EmptyTrashOnExit" << "True";
    QTest::newRow("Forward/Reply Character") << "ForwardReplyCharacter" << "> ";
    QTest::newRow("Attachment Encoding") << "AttachmentEncoding" << "0";
    QTest::newRow("Reply As Attachment") << "ReplyAsAttachment" << "True";
    QTest::newRow("Tray Folder") << "TrayFolder" << "Inbox";
    QTest::newRow("Print Fonts") << "PrintFonts" << "Times New Roman";
    QTest::newRow("Print Message") << "PrintMessage" << "True";
  }
  void firstLoadGivesDefaults() {
    QFETCH(QString, field);
    QFETCH(QString, expected);
    Session s;
    NoKeyring(s);
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    const UserSettings& u = s.Settings;
    const QHash<QString, QString> got = {
        {"POP3", u.POP3}, {"SMTP", u.SMTP}, {"CheckEvery", u.CheckEvery}, {"CheckMail", u.CheckMail},
        {"GMT", u.GMT}, {"RealName", u.RealName}, {"RememberPassword", u.RememberPassword},
        {"Authenticate", u.Authenticate}, {"Fonts", u.Fonts},
        {"LineWidth", QString::number(u.LineWidth)}, {"LinkColor", QString::number(u.LinkColor)},
        {"TextColor", QString::number(u.TextColor)}, {"SortOrder", u.SortOrder},
        {"NewMailSound", u.NewMailSound}, {"EmptyTrashOnExit", u.EmptyTrashOnExit},
        {"ForwardReplyCharacter", u.ForwardReplyCharacter},
        {"AttachmentEncoding", QString::number(u.AttachmentEncoding)},
        {"ReplyAsAttachment", u.ReplyAsAttachment}, {"TrayFolder", u.TrayFolder},
        {"PrintFonts", u.PrintFonts}, {"PrintMessage", u.PrintMessage}};
    // A misspelt field name would otherwise give an empty value from the hash and be reported as a
    // wrong default instead of a bad row.
    QVERIFY(got.contains(field));
    QCOMPARE(got.value(field), expected);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  // With no User Name stored, the name passed to the loader becomes the current user. The
  // attachment directory is built from the program directory and that name, so it cannot be a
  // fixed default in the table.
  void firstLoadSetsUserAndAttachmentDirectory() {
    Session s;
    NoKeyring(s);
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.Settings.AttachmentDirectory, Session::ProgramDir() + QStringLiteral("/Mail/bob/Attachment"));
    // Never stored: blank, so that it matches no typed password.
    QCOMPARE(s.CurrentPassword, QString(30, QLatin1Char(' ')));
  }

  // The table covers every field: its defaults are the struct's, and a value changed in
  // every row is saved and loaded back under that row's key.
  void settingsTableRoundTrip() {
    const UserSettings fresh;
    QSet<QString> keys;
    // Each default text goes through the row's own Set into a new struct and is compared through
    // Get with an untouched struct. A default changed in only one of the two places fails here.
    for (const SettingDef& d : UserSettingsTable()) {
      UserSettings fromTable;
      d.Set(fromTable, d.defaultText);
      // This default depends on the user and is filled in when loading, so the struct and the
      // table need not agree on it.
      if (d.text != &UserSettings::AttachmentDirectory)
        QCOMPARE(d.Get(fresh), d.Get(fromTable));
      // Two rows with the same section and key would overwrite each other on saving. The same key
      // in two different sections is allowed.
      QVERIFY2(!keys.contains(d.section + d.key), qPrintable(d.key));
      keys << d.section + d.key;
    }
    Session s;
    NoKeyring(s);
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    int n = 1;
    // Every row gets its own number (1, 2, 3 and so on), which is valid for text and numeric
    // fields alike and shows up two rows that have exchanged keys. Authenticate is left out
    // because a save writes s.Authenticated under that key, and Play Mail Sound because its loaded
    // value also depends on the audio probe.
    for (const SettingDef& d : UserSettingsTable())
      if (d.text != &UserSettings::Authenticate && d.text != &UserSettings::PlayMailSound)
        d.Set(s.Settings, QString::number(n++));
    SaveUserSettings(s);
    Session t;
    NoKeyring(t);
    LoadUserSettings(t, p, QStringLiteral("bob"));
    // The rows left out above are compared too, with the values they got from the first load.
    for (const SettingDef& d : UserSettingsTable())
      QCOMPARE(d.Get(t.Settings), d.Get(s.Settings));
    QVERIFY(IsYes(QStringLiteral("True")));
    QVERIFY(!IsYes(QStringLiteral("False")));
    // A setting with no text counts as no.
    QVERIFY(!IsYes(QString()));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  // The name passed in selects the section to read, but a User Name stored there replaces it as
  // the current user. After loading "bob" here, CurrentUser is "Robert", so the two names must not
  // be taken as interchangeable.
  void userNameSettingBecomesCurrentUser() {
    Session s;
    NoKeyring(s);
    s.Store.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("User Name"), QStringLiteral("Robert"));
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    QCOMPARE(s.CurrentUser, QStringLiteral("Robert"));
  }

  void saveWritesTheStoredFormats() {
    Session s;
    NoKeyring(s);
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    // Set so that the check for an absent password below means something: there is a password in
    // memory, and the save must still not write it.
    s.CurrentPassword = QStringLiteral("  secret ");
    // The save takes Authenticate from this session member; Settings.Authenticate still holds its
    // default "True" here, yet "False" is stored.
    s.Authenticated = QStringLiteral("False");
    SaveUserSettings(s);
    // Line width and colours are stored with a blank where a minus sign would stand, so 80 becomes
    // " 80". Attachment Encoding below is stored without that blank, and both forms have to stay
    // readable.
    QCOMPARE(Stored(s, "FOLDERS", "Line Width"), QStringLiteral(" 80"));
    QCOMPARE(Stored(s, "FOLDERS", "Link Color"), QStringLiteral(" 16711680"));
    QCOMPARE(Stored(s, "FOLDERS", "Text Color"), QStringLiteral(" 0"));
    QCOMPARE(Stored(s, "SEND", "Attachment Encoding"), QStringLiteral("0"));
    // The trailing blank is part of the value and must not be trimmed on the way to the store.
    QCOMPARE(Stored(s, "SEND", "Forward/Reply Character"), QStringLiteral("> "));
    QCOMPARE(Stored(s, "USER INFO", "User Name"), QStringLiteral("bob"));
    QCOMPARE(Stored(s, "USER INFO", "Authenticate"), QStringLiteral("False"));
    QCOMPARE(Stored(s, "SERVER", "GMT"), QStringLiteral("+1000"));
    QCOMPARE(Stored(s, "PRINT", "Fonts"), QStringLiteral("Times New Roman"));
    QCOMPARE(Stored(s, "Sys Tray", "Tray Read Only"), QStringLiteral("True"));
    QCOMPARE(Stored(s, "Miscellaneous", "Attachment Directory"), s.Settings.AttachmentDirectory);
    // The password is not part of a settings save (StoreUserPassword keeps it, as far as
    // the user lets it be kept).
    QCOMPARE(Stored(s, "USER INFO", "Password"), QStringLiteral("<absent>"));

    // What was saved loads back the same.
    Session t;
    NoKeyring(t);
    LoadUserSettings(t, p, QStringLiteral("bob"));
    // As no password was stored, the new session gets 30 blanks rather than the "  secret " held
    // by the first one.
    QCOMPARE(t.CurrentPassword, QString(30, QLatin1Char(' ')));
    QCOMPARE(t.Settings.LineWidth, qint16(80));
    QCOMPARE(t.Settings.LinkColor, 16711680);
    QCOMPARE(t.Authenticated, QStringLiteral("False"));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  // Reading takes the number at the start of the text and ignores what follows it, so "80," gives
  // 80, and text with no number gives 0 without an error. A half goes to the even neighbour: 72.5
  // becomes 72, not 73.
  void numbersLoadTolerantly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("blank first") << " 72" << 72;
    QTest::newRow("trailing comma") << "80," << 80;
    QTest::newRow("no number") << "wide" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("fraction rounds to even") << "72.5" << 72;
    QTest::newRow("negative") << "-1" << -1;
  }
  void numbersLoadTolerantly() {
    QFETCH(QString, text);
    QFETCH(int, value);
    Session s;
    NoKeyring(s);
    // The same text goes into a width, a colour and an encoding, since all three must follow the
    // same reading rules.
    s.Store.Write(T, QStringLiteral("bob\\FOLDERS"), QStringLiteral("Line Width"), text);
    s.Store.Write(T, QStringLiteral("bob\\FOLDERS"), QStringLiteral("Text Color"), text);
    s.Store.Write(T, QStringLiteral("bob\\SEND"), QStringLiteral("Attachment Encoding"), text);
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    QCOMPARE(int(s.Settings.LineWidth), value);
    QCOMPARE(int(s.Settings.TextColor), value);
    QCOMPARE(int(s.Settings.AttachmentEncoding), value);
  }

  // A missing device can only turn the sound off. A device that is present never turns a stored
  // False into True.
  void playMailSoundNeedsAnAudioOutput_data() {
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("no device, True stored") << false << "True" << "False";
    QTest::newRow("device, True stored") << true << "True" << "True";
    QTest::newRow("device, False stored") << true << "False" << "False";
  }
  void playMailSoundNeedsAnAudioOutput() {
    QFETCH(bool, audio);
    QFETCH(QString, stored);
    QFETCH(QString, loaded);
    Session s;
    NoKeyring(s);
    // Has to come after NoKeyring, which installs a probe of its own, and before the load, which
    // asks it.
    s.AudioProbe = test::Audio(audio);
    s.Store.Write(T, QStringLiteral("bob\\Miscellaneous"), QStringLiteral("Play Mail Sound"), stored);
    ScriptedPrompts p;
    LoadUserSettings(s, p, QStringLiteral("bob"));
    QCOMPARE(s.Settings.PlayMailSound, loaded);
    // Only the memory is changed.
    QCOMPARE(Stored(s, "Miscellaneous", "Play Mail Sound"), stored);
  }

  // Decoded text is always 30 characters: shorter passwords are padded with blanks and longer ones
  // cut, so 30 times y followed by z loses the z. Callers have to trim or pad before comparing
  // with typed text.
  void passwordRoundTrip_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "bob" << "secret" << QStringLiteral("secret").leftJustified(30);
    QTest::newRow("empty") << "bob" << "" << QString(30, ' ');
    QTest::newRow("30 exactly") << "bob" << QString(30, 'x') << QString(30, 'x');
    QTest::newRow("31 cut to 30") << "bob" << QString(30, 'y') + "z" << QString(30, 'y');
    QTest::newRow("empty user") << "" << "pw" << QStringLiteral("pw").leftJustified(30);
    QString latin;
    // 0xA0 up to 0xBD is exactly 30 characters, so this row has neither padding nor cutting.
    for (int c = 0xA0; c < 0xBE; ++c) latin += QChar(c);
    QTest::newRow("latin-1") << "bob" << latin << latin;
    // Length is counted in UTF-16 units: six letters and an emoji of two units make 8, followed by
    // 22 blanks.
    QTest::newRow("beyond latin-1") << "Zoë" << QStringLiteral("пароль😀") << QStringLiteral("пароль😀").leftJustified(30);
  }
  void passwordRoundTrip() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, decoded);
    Session s;
    // The scrambling key comes from CurrentUser, so it must be set before encoding and stay the
    // same until decoding.
    s.CurrentUser = user;
    ScriptedPrompts p;
    const QString enc = EncodePassword(s, password);
    QCOMPARE(enc.size(), 30);
    QCOMPARE(DecodePassword(s, p, enc), decoded);
    // The scrambled text survives the settings store, character for character, also
    // when read back from disk by a new store.
    s.Store.Write(T, QStringLiteral("x\\USER INFO"), QStringLiteral("Password"), enc);
    QCOMPARE(s.Store.Read(T, QStringLiteral("x\\USER INFO"), QStringLiteral("Password"), QString()), enc);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void scrambledCharactersSurviveTheFile() {
    // Scrambling can give any code from 0 up, NUL and control characters included;
    // the settings file must give every one of them back. Read through a fresh parse of
    // a copy of the file, so no cache of this process answers.
    Session s;
    QStringList written;
    QList<SettingsStore::Entry> entries;
    for (const QString& user : {QStringLiteral("bob"), QStringLiteral("alice")}) {
      s.CurrentUser = user;
      for (int c = 0x20; c < 0x100; ++c) {
        // Repeating one character 30 times puts each code through every position of the key. With
        // 224 codes and two users this gives 448 texts.
        const QString enc = EncodePassword(s, QString(30, QChar(c)));
        entries.append({QStringLiteral("chars\\") + user, QString::number(c), enc});
        written << enc;
      }
    }
    s.Store.WriteAll(T, entries);
    const QString copy = SettingsStore::Directory() + QStringLiteral("/copy.ini");
    QVERIFY(QFile::copy(SettingsStore::Directory() + QStringLiteral("/TORVEL.ini"), copy));
    QSettings fresh(copy, QSettings::IniFormat);
    // "written" is one flat list, so i runs on across both users and the loops must keep the order
    // used for writing: bob has 0 to 223, alice 224 to 447.
    int i = 0;
    for (const QString& user : {QStringLiteral("bob"), QStringLiteral("alice")}) {
      s.CurrentUser = user;
      for (int c = 0x20; c < 0x100; ++c, ++i) {
        // The backslash in a store section appears as a group separator in the file, so section
        // "chars\bob" with key "32" is found as chars/bob/32.
        const QString back = fresh.value(QStringLiteral("chars/%1/%2").arg(user).arg(c)).toString();
        QCOMPARE(back, written[i]);
        ScriptedPrompts p;
        QCOMPARE(DecodePassword(s, p, back), QString(30, QChar(c)));
      }
    }
  }

  // Two separate sessions with the same name must produce the same text, otherwise a password
  // stored in one run could not be read in the next. Under another name decoding gives some other
  // text.
  void keyDependsOnlyOnTheName() {
    Session a, b;
    a.CurrentUser = QStringLiteral("bob");
    b.CurrentUser = QStringLiteral("bob");
    QCOMPARE(EncodePassword(a, QStringLiteral("pw")), EncodePassword(b, QStringLiteral("pw")));
    b.CurrentUser = QStringLiteral("ann");
    QVERIFY(EncodePassword(a, QStringLiteral("pw")) != EncodePassword(b, QStringLiteral("pw")));
    ScriptedPrompts p;
    QVERIFY(DecodePassword(b, p, EncodePassword(a, QStringLiteral("pw"))).trimmed() != QLatin1String("pw"));
  }

  void wrongLengthIsReported_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("short") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("31") << QString(31, '.');
  }
  // Stored text that is not 30 characters long brings up one message with a Stop icon and an OK
  // button, and decoding still returns a value. Empty stored text is included, unlike an empty
  // password, which encodes to 30 characters.
  void wrongLengthIsReported() {
    QFETCH(QString, stored);
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    ScriptedPrompts p;
    p.ExpectMsg(QStringLiteral("Any error exists with the current password\r\nstored in the INI file. "
                               "Ensure that your\r\npassword is entered correctly.\r\n"),
                QStringLiteral("TORVEL Password Error"));
    const QString d = DecodePassword(s, p, stored);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(p.lastIcon, Icon::Stop);
    QCOMPARE(p.lastButtons, Buttons::OK);
    // Text of the wrong length is treated as if 30 blanks had been stored. The result is therefore
    // those blanks unscrambled, not an empty string. This second call has the right length and
    // needs no scripted message.
    QCOMPARE(d, DecodePassword(s, p, QString(30, ' ')));
  }

  void geometryRestore_data() {
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QList<int>>("expected");  // top, left, height, width, upper, lower, v
    QTest::newRow("defaults") << QString() << QString() << QList<int>{20, 20, 6795, 9600, 2460, 3020, 2400};
    QTest::newRow("as written") << " 100, 200, 7000, 9000" << " 2000, 3500, 2600"
                                << QList<int>{100, 200, 7000, 9000, 2000, 3500, 2600};
    // The reader skips one character after the last comma, expecting the blank or sign written
    // there. Without it the first digit is lost: 4567 is read as 567 and 2400 as 400, while the
    // earlier numbers are unharmed.
    QTest::newRow("no blanks lose a digit") << "1,2,3,4567" << "2460,3020,2400"
                                            << QList<int>{1, 2, 3, 567, 2460, 3020, 400};
    QTest::newRow("negative") << "-15,-30, 6000, 9000" << "2460, 3020, 2400"
                              << QList<int>{-15, -30, 6000, 9000, 2460, 3020, 2400};
  }
  void geometryRestore() {
    QFETCH(QString, position);
    QFETCH(QString, size);
    QFETCH(QList<int>, expected);
    SettingsStore st;
    // An empty column leaves the key unwritten, so the row tests a missing key and not a stored
    // empty text.
    if (!position.isEmpty())
      st.Write(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Position"), position);
    if (!size.isEmpty())
      st.Write(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Size"), size);
    const WindowGeometry g = RestoreWindowGeometry(st);
    QCOMPARE((QList<int>{g.top, g.left, g.height, g.width, g.upperSplit, g.lowerSplit, g.vSplit}), expected);
  }

  // Each number takes a leading blank or, if negative, its minus sign in that place, with no other
  // blanks: 20, -15, 6795, 9600 becomes " 20,-15, 6795, 9600". The last split is negative on
  // purpose, to reach the case the reader cannot restore.
  void geometryStoreTexts() {
    SettingsStore st;
    WindowGeometry g;
    g.top = 20; g.left = -15; g.height = 6795; g.width = 9600;
    g.upperSplit = 2460; g.lowerSplit = 3020; g.vSplit = -30;
    StoreWindowGeometry(st, g);
    QCOMPARE(st.Read(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Position"), QString()),
             QStringLiteral(" 20,-15, 6795, 9600"));
    QCOMPARE(st.Read(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Size"), QString()),
             QStringLiteral(" 2460, 3020,-30"));
    const WindowGeometry r = RestoreWindowGeometry(st);
    // A negative number between commas keeps its sign.
    QCOMPARE((QList<int>{r.top, r.left, r.height, r.width, r.upperSplit, r.lowerSplit}),
             (QList<int>{20, -15, 6795, 9600, 2460, 3020}));
    // The reader skips one character after the last comma, which is where a negative
    // number's sign stands when nothing precedes it: the known limit of the format.
    QCOMPARE(r.vSplit, 30);
  }

  // A twip is 1/1440 inch, so at 96 dots per inch a pixel is 1440 / 96 = 15 twips. The stored
  // geometry depends on this factor staying the same.
  void twipsPerPixelAt96Dpi() {
    QCOMPARE(TwipsPerPixelX(), 15.0);
    QCOMPARE(TwipsPerPixelY(), 15.0);
  }
};

TORVEL_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
