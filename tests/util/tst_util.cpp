/*
 * Checks the utility helpers by comparing their results with fixed expected values: text encoding,
 * date serials, number text, file writing and path lookup. Qt Test runs the private slots as
 * tests, and a slot named with a _data suffix fills the table whose rows its partner reads one at
 * a time. The file tests work in a fresh temporary directory and share no fields. The two that
 * change the umask, which belongs to the whole process, put it back before they check results.
 */
#include <QtTest>

#include <limits>
#include <sys/stat.h>

#include "common/TestMain.h"
#include "util/Cp1252.h"
#include "util/DateSerial.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

using namespace torvel;

class TestUtil : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void cp1252RoundTrip() {
    // The last character has no place in the code page, so it comes back as "?" and the trip is
    // lossy for it.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe \u20ac \u2019quoted\u2019 \u4e2d");
    QByteArray b = ToCp1252(text);
    // The literal is split after \xdf because the "e" that follows would otherwise be read as
    // another hex digit.
    QCOMPARE(b, QByteArray("Gr\xfc\xdf" "e \x80 \x92quoted\x92 ?"));
    QCOMPARE(FromCp1252(b), QStringLiteral("Gr\u00fc\u00dfe \u20ac \u2019quoted\u2019 ?"));
  }
  void cp1252Field() {
    // Fields have a fixed width: "abc" in 8 gains five spaces, which reading drops again, and
    // longer text is cut to the width.
    QByteArray f = ToCp1252Field(QStringLiteral("abc"), 8);
    QCOMPARE(f, QByteArray("abc     "));
    QCOMPARE(FromCp1252Field(f.constData(), 8), QStringLiteral("abc"));
    QCOMPARE(ToCp1252Field(QStringLiteral("abcdefghij"), 4), QByteArray("abcd"));
  }
  void dateSerial_data() {
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<double>("serial");
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    // Whole days count from 30 December 1899 and the fraction is the time of day, so noon adds .5
    // and 06:00 adds .25.
    QTest::newRow("noon 1996") << QDateTime(QDate(1996, 12, 15), QTime(12, 0)) << 35414.5;
    QTest::newRow("2026") << QDateTime(QDate(2026, 12, 16), QTime(6, 0)) << 46372.25;
  }
  void dateSerial() {
    QFETCH(QDateTime, dt);
    QFETCH(double, serial);
    QCOMPARE(ToDateSerial(dt), serial);
    QCOMPARE(FromDateSerial(serial), dt);
  }
  // What a damaged index record can hold reads as the epoch, without undefined behaviour.
  void dateSerialOutOfRange() {
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // 1e19 is finite but above the 64-bit integer limit of about 9.22e18, and C++ leaves
    // converting such a double to an integer undefined.
    for (double serial : {7.67938e+170, -1e300, 1e19, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()})
      QCOMPARE(FromDateSerial(serial), epoch);
  }
  void numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("blank") << " 80" << 80.0;
    QTest::newRow("comma") << "80," << 80.0;
    QTest::newRow("none") << "abc" << 0.0;
    // Parsing stops at the first character that cannot continue the number, so "-12x" gives -12,
    // and text with no leading number gives 0.
    QTest::newRow("neg") << "-12x" << -12.0;
    QTest::newRow("frac") << "2.5" << 2.5;
  }
  void numbers() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(Val(text), value);
  }
  void strNum() {
    // A number that is not negative gets a blank where the minus sign would stand.
    QCOMPARE(StrNum(80), QStringLiteral(" 80"));
    QCOMPARE(StrNum(0), QStringLiteral(" 0"));
    QCOMPARE(StrNum(-1), QStringLiteral("-1"));
    // Ties go to the even neighbour, so 2.5 goes down to 2 while 3.5 goes up to 4.
    QCOMPARE(RoundEven(2.5), 2);
    QCOMPARE(RoundEven(3.5), 4);
  }
  void safeWriteAndCase() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Temp/file.txt"));
    // The folder must exist before the write, since SafeWriteFile does not create parents and
    // returns false, as the last check shows.
    QDir(dir.path()).mkdir(QStringLiteral("Temp"));
    QVERIFY(SafeWriteFile(path, "one"));
    QVERIFY(SafeWriteFile(path, "two"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("two"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), 0);
    QCOMPARE(ResolvePathNoCase(dir.path(), QStringLiteral("temp\\FILE.TXT")), path);
    // Only the existing part takes its spelling from disk; the missing last name is kept as given,
    // and backslashes count as separators.
    QCOMPARE(ResolvePathNoCase(dir.path(), QStringLiteral("temp\\new")),
             dir.filePath(QStringLiteral("Temp/new")));
    QVERIFY(!SafeWriteFile(dir.filePath(QStringLiteral("missing/x")), "x"));
  }

  // A new file in a private directory (the mail tree) is 0600; one in a place the user
  // chose takes the mode his umask gives; a file replaced keeps its mode.
  void safeWriteModes_data() {
    QTest::addColumn<int>("dirMode");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("oldMode");  // -1: a new file
    QTest::addColumn<int>("mode");
    // With umask 0 nothing is masked off, so 0600 can only come from the directory's own mode.
    QTest::newRow("private folder") << 0700 << 0 << -1 << 0600;
    QTest::newRow("user's folder, umask 022") << 0755 << 022 << -1 << 0644;
    // The umask is cleared from 0666: 0666 without 027 leaves 0640.
    QTest::newRow("user's folder, umask 027") << 0755 << 027 << -1 << 0640;
    QTest::newRow("user's folder, umask 077") << 0755 << 077 << -1 << 0600;
    // A new file under umask 077 would be 0600, so 0664 shows that the old mode was carried over.
    QTest::newRow("replaced keeps its mode") << 0755 << 077 << 0664 << 0664;
  }
  void safeWriteModes() {
    QFETCH(int, dirMode);
    // This local hides the system function of the same name, so the calls below need the leading
    // "::".
    QFETCH(int, umask);
    QFETCH(int, oldMode);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(dirMode)), 0);
    if (oldMode >= 0) {
      QVERIFY(SafeWriteFile(path, "old"));
      QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
    }
    const mode_t saved = ::umask(mode_t(umask));
    // The result is held until the umask is restored, because a failing QVERIFY returns at once
    // and would leave the changed umask to later tests.
    const bool ok = SafeWriteFile(path, "new");
    ::umask(saved);
    QVERIFY(ok);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permission and special bits.
    QCOMPARE(int(st.st_mode & 07777), mode);
  }

  // Folders the program makes are 0700 from the start, each missing level; one that
  // exists keeps its mode.
  void privateDirs() {
    QTemporaryDir dir;
    const QString mine = dir.filePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkdir(mine));
    QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0755), 0);
    // With umask 0 the system removes no bits, so the 0700 found below is due to MakePrivateDir
    // itself.
    const mode_t saved = ::umask(0);
    const bool ok = MakePrivateDir(mine + QStringLiteral("/a/b")) && MakePrivateDir(mine);
    ::umask(saved);
    QVERIFY(ok);
    auto modeOf = [](const QString& p) {
      struct stat st {};
      // A failed stat gives -1, which matches no real mode, so a missing folder fails the
      // comparison.
      return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(modeOf(mine), 0755);
    QCOMPARE(modeOf(mine + QStringLiteral("/a")), 0700);
    QCOMPARE(modeOf(mine + QStringLiteral("/a/b")), 0700);
  }
};

TORVEL_TEST_MAIN(TestUtil)
#include "tst_util.moc"
