// Where the mail password is kept. Run twice by ctest: with no keyring to reach (the
// settings-store fallback), and inside a private D-Bus session with an unlocked
// gnome-keyring (TORVEL_EXPECT_KEYRING=1, see with-keyring.sh).
#include <QProcess>

#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "shell/SettingsIO.h"

using namespace torvel;
using torvel::test::ScriptedPrompts;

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
    if (!keyring_) qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/torvel-test-bus");
  }
  void init() { test::ResetHome(); }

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
    StoreUserPassword(s, password);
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
    s.AudioProbe = [] { return false; };
    s.CurrentUser = QStringLiteral("bob");
    s.CurrentPassword = QStringLiteral("hunter22");
    SaveUserSettings(s);
    Session t;
    t.AudioProbe = [] { return false; };
    ScriptedPrompts p;
    LoadUserSettings(t, p, QStringLiteral("bob"));
    QCOMPARE(t.CurrentPassword, QStringLiteral("hunter22").leftJustified(30));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void keyringEntryMissingMatchesNothing() {
    if (!keyring_) QSKIP("needs the keyring");
    Session s;
    s.CurrentUser = QStringLiteral("dora");
    StoreUserPassword(s, QStringLiteral("pw"));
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
      QCOMPARE(r, PasswordVault::Result::Unreachable);
  }
};

TORVEL_TEST_MAIN(TestPassword)
#include "tst_password.moc"
