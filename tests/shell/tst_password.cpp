// Where the mail password is kept. Run three times by ctest: with no keyring at all,
// once without a session bus and once on a bus with no keyring on it (the settings-store
// fallback the user agrees to, with-bare-bus.sh), and inside a private D-Bus session
// with an unlocked gnome-keyring (TORVEL_EXPECT_KEYRING=1, see with-keyring.sh).
#include <QProcess>
#include <sys/prctl.h>

#include "common/FixedAudio.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "shell/Accounts.h"
#include "shell/Login.h"
#include "shell/OptionsLogic.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "core/SettingsTable.h"
#include "shell/SettingsIO.h"
#include "shell/Startup.h"
#include "ShellDoubles.h"

using namespace torvel;
using torvel::test::MemoryVault;
using torvel::test::ScriptedPrompts;

namespace {
const QString kAskTitle = QStringLiteral("TORVEL - Remember Password");
const QString kAskPart = QStringLiteral("no keyring on this desktop");
}  // namespace

class TestPassword : public QObject {
  Q_OBJECT
  bool keyring_ = false;
  const QString T = QStringLiteral("TORVEL");

  QString StoredText(const Session& s) {
    return s.Store.Read(T, s.CurrentUser + QStringLiteral("\\USER INFO"), QStringLiteral("Password"),
                        QStringLiteral("<absent>"));
  }
  QString SettingsFileBytes() {
    QFile f(SettingsStore::Directory() + QStringLiteral("/TORVEL.ini"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private Q_SLOTS:
  void initTestCase() {
    keyring_ = qEnvironmentVariable("TORVEL_EXPECT_KEYRING") == QLatin1String("1");
    // Without a private bus of its own (with-bare-bus.sh), no bus at all.
    if (qEnvironmentVariableIsEmpty("TORVEL_EXPECT_KEYRING"))
      qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/torvel-test-bus");
  }
  void init() { test::ResetHome(); }

  // Kept first: once off, dumps stay off for the whole test process.
  void noCoreDumpsOnceAPasswordIsIn() {
    if (::prctl(PR_GET_DUMPABLE) != 1) QSKIP("this process was started without core dumps");
    Session s;
    s.Vault = std::make_shared<MemoryVault>();
    s.AudioProbe = test::Audio(false);
    ScriptedPrompts p;
    test::FakeWindows w;
    AddUserToList(s, QStringLiteral("bob"));
    QVERIFY(QDir().mkpath(Session::ProgramDir() + QStringLiteral("/Mail/bob/Inbox")));
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);
    LoginLogic login(s, p, w);
    QVERIFY(login.Ok(QStringLiteral("bob"), QStringLiteral("pw"), false, false));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 0);
  }

  void storeAndReadBack_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "bob" << "s3cret-Pass";
    QTest::newRow("blanks around") << "ann" << "  spaced out  ";
    QTest::newRow("non-ascii") << "Zoë" << QStringLiteral("пароль-é😀");
    QTest::newRow("empty") << "carl" << "";
  }
  void storeAndReadBack() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    Session s;
    s.CurrentUser = user;
    s.Settings.RememberPassword = QStringLiteral("True");
    ScriptedPrompts ask;
    if (!keyring_) ask.ExpectMsgContaining(kAskPart, kAskTitle, Answer::Yes);
    StoreUserPassword(s, ask, password);
    QVERIFY2(ask.Done(), qPrintable(ask.Report()));
    const QString stored = StoredText(s);
    if (keyring_) {
      // The keyring holds the password; the settings file holds only the marker.
      QCOMPARE(stored, KeyringMarker);
      QString inRing;
      QCOMPARE(KeyringVault().Read(user, &inRing), PasswordVault::Result::Ok);
      QCOMPARE(inRing, password.trimmed());
    } else {
      QCOMPARE(stored, EncodePassword(s, password.trimmed()));
    }
    if (password.trimmed().size() >= 4)
      QVERIFY2(!SettingsFileBytes().contains(password.trimmed()), "password in clear in the settings file");
    ScriptedPrompts p;
    Session t;
    t.CurrentUser = user;
    QCOMPARE(ReadStoredPassword(t, p).trimmed(), password.trimmed());
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void loadAndLogInComparisonUseTheStoredPassword() {
    Session s;
    s.AudioProbe = test::Audio(false);
    s.CurrentUser = QStringLiteral("bob");
    s.CurrentPassword = QStringLiteral("hunter22");
    s.Settings.RememberPassword = QStringLiteral("True");
    SaveUserSettings(s);
    ScriptedPrompts ask;
    if (!keyring_) ask.ExpectMsgContaining(kAskPart, kAskTitle, Answer::Yes);
    StoreUserPassword(s, ask, s.CurrentPassword);
    Session t;
    t.AudioProbe = test::Audio(false);
    ScriptedPrompts p;
    LoadUserSettings(t, p, QStringLiteral("bob"));
    QCOMPARE(t.CurrentPassword, QStringLiteral("hunter22").leftJustified(30));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void keyringEntryMissingMatchesNothing() {
    if (!keyring_) QSKIP("needs the keyring");
    Session s;
    s.CurrentUser = QStringLiteral("dora");
    s.Settings.RememberPassword = QStringLiteral("True");
    ScriptedPrompts quiet;
    StoreUserPassword(s, quiet, QStringLiteral("pw"));
    QCOMPARE(KeyringVault().Remove(QStringLiteral("dora")), PasswordVault::Result::Ok);
    ScriptedPrompts p;
    bool known = true;
    QCOMPARE(ReadStoredPassword(s, p, &known), QString(30, QLatin1Char(' ')));
    QVERIFY(!known);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void scrambledFormStillReadWithKeyring() {
    // A password stored while no keyring could be reached is still read when one can.
    Session s;
    s.CurrentUser = QStringLiteral("eve");
    s.Store.Write(T, QStringLiteral("eve\\USER INFO"), QStringLiteral("Password"),
                  EncodePassword(s, QStringLiteral("older")));
    ScriptedPrompts p;
    QCOMPARE(ReadStoredPassword(s, p).trimmed(), QStringLiteral("older"));
  }

  void vaultReachability() {
    QString pw;
    const auto r = KeyringVault(3000).Read(QStringLiteral("nobody-here"), &pw);
    if (keyring_)
      QCOMPARE(r, PasswordVault::Result::NotFound);
    else
      QCOMPARE(r, PasswordVault::Result::NoKeyring);
  }

  // Where the password ends up, by the keyring's state and "Remember Password", each
  // time over a password an earlier version stored in both places.
  void storeFollowsTheUsersChoice_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("keyring");  // there, none, locked
    QTest::addColumn<int>("answer");       // to the question; -1: not asked
    QTest::addColumn<QString>("stored");   // marker, scrambled, empty
    QTest::newRow("keyring") << true << "there" << -1 << "marker";
    QTest::newRow("no keyring, user agrees") << true << "none" << int(Answer::Yes) << "scrambled";
    QTest::newRow("no keyring, user declines") << true << "none" << int(Answer::No) << "";
    QTest::newRow("keyring locked or declined") << true << "locked" << -1 << "";
    QTest::newRow("not remembered, keyring") << false << "there" << -1 << "";
    QTest::newRow("not remembered, no keyring") << false << "none" << -1 << "";
  }
  void storeFollowsTheUsersChoice() {
    QFETCH(bool, remember);
    QFETCH(QString, keyring);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    auto vault = std::make_shared<MemoryVault>();
    Session s;
    s.Vault = vault;
    s.CurrentUser = QStringLiteral("bob");
    s.Settings.RememberPassword = YesNoText(remember);
    vault->entries[QStringLiteral("bob")] = QStringLiteral("old");
    s.Store.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Password"),
                  keyring == QLatin1String("there") ? KeyringMarker : EncodePassword(s, QStringLiteral("old")));
    vault->reachable = keyring != QLatin1String("none");
    vault->locked = keyring == QLatin1String("locked");

    ScriptedPrompts p;
    if (answer >= 0) p.ExpectMsgContaining(kAskPart, kAskTitle, Answer(answer));
    StoreUserPassword(s, p, QStringLiteral(" new-pw "));
    // Once asked, the same log-on does not ask again (retrieval stores after each log-on).
    StoreUserPassword(s, p, QStringLiteral("new-pw"));
    QVERIFY2(p.Done(), qPrintable(p.Report()));

    const QString expected = stored == QLatin1String("marker")      ? KeyringMarker
                             : stored == QLatin1String("scrambled") ? EncodePassword(s, QStringLiteral("new-pw"))
                                                                    : QStringLiteral("<absent>");
    QString now = StoredText(s);
    if (now.isEmpty()) now = QStringLiteral("<absent>");
    QCOMPARE(now, expected);
    if (keyring == QLatin1String("there"))
      QCOMPARE(vault->entries.value(QStringLiteral("bob"), QStringLiteral("<none>")),
               remember ? QStringLiteral("new-pw") : QStringLiteral("<none>"));

    // What a later log-on reads: the password where it was kept, else nothing known.
    vault->locked = false;
    bool known = false;
    const QString read = ReadStoredPassword(s, p, &known).trimmed();
    QCOMPARE(known, stored != QLatin1String(""));
    QCOMPARE(read, known ? QStringLiteral("new-pw") : QString());
  }

  // Saving the settings (Options, the rules) writes no password; the Options dialog
  // removes a stored one when "Remember Password" is switched off.
  void settingsSaveLeavesThePasswordAlone() {
    auto vault = std::make_shared<MemoryVault>();
    Session s;
    s.Vault = vault;
    s.AudioProbe = test::Audio(false);
    s.CurrentUser = QStringLiteral("bob");
    s.CurrentPassword = QStringLiteral("pw");
    SaveUserSettings(s);
    QCOMPARE(StoredText(s), QStringLiteral("<absent>"));
    s.Settings.RememberPassword = QStringLiteral("True");
    SaveUserSettings(s);
    QCOMPARE(vault->writes, 0);

    ScriptedPrompts p;
    StoreUserPassword(s, p, s.CurrentPassword);
    QCOMPARE(StoredText(s), KeyringMarker);
    OptionsFields f = LoadOptionsFields(s);
    f.RememberPassword = false;
    QCOMPARE(ApplyOptions(s, p, nullptr, f, false, nullptr), OptionsOutcome::Saved);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(StoredText(s), QString());
    QVERIFY(!vault->entries.contains(QStringLiteral("bob")));
  }

  // A keyring that does not give the password at start-up: the remembered log-on does
  // not happen, the log-in window asks for the password.
  void lockedKeyringAsksAtTheNextLogOn() {
    auto vault = std::make_shared<MemoryVault>();
    {
      Session s;
      s.Vault = vault;
      s.AudioProbe = test::Audio(false);
      s.CurrentUser = QStringLiteral("bob");
      s.Settings.RememberPassword = QStringLiteral("True");
      AddUserToList(s, QStringLiteral("bob"));
      SaveUserSettings(s);
      ScriptedPrompts p;
      StoreUserPassword(s, p, QStringLiteral("pw"));
    }
    vault->locked = true;
    Session s;
    s.Vault = vault;
    s.AudioProbe = test::Audio(false);
    ScriptedPrompts p;
    test::FakeWindows w;
    SingleInstance inst;
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::LoadMainWindow);
    QVERIFY(w.calls.contains(QStringLiteral("RunLogin")));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

};

TORVEL_TEST_MAIN(TestPassword)
#include "tst_password.moc"
