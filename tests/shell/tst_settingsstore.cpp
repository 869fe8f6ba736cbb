// The settings store: names without regard to case, sub-sections, folder-path keys,
// private files, values of any text.
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "common/TestMain.h"
#include "core/Session.h"
#include "core/SettingsStore.h"

using namespace torvel;

// Checks SettingsStore by writing values under an app, a section and a key and reading them back,
// with a fallback text that tells an absent key from a stored one. Most tests go through the
// store's own Read; where the state on disk matters, ReadFromDisk parses a copy of the file
// instead. Backslashes in sections and keys appear as slashes in the paths given to ReadFromDisk.
// No store or value is shared between tests: init() resets the home first, and the tests that use
// a store create their own.
class TestSettingsStore : public QObject {
  Q_OBJECT
  const QString T = QStringLiteral("TORVEL");

  // Reads a value through a fresh parse of the file as it lies on disk (a copy under
  // a new name, so no cached state of this process answers).
  QString ReadFromDisk(const QString& app, const QString& path) {
    // Static, so the number keeps rising across tests too. QFile::copy does not overwrite, so a
    // reused name could leave older contents to be read.
    static int n = 0;
    const QString copy = SettingsStore::Directory() + QStringLiteral("/copy%1.ini").arg(++n);
    // The result is not checked: without a source file there is no copy, the QSettings is empty
    // and the method returns an empty string. Callers thus cannot tell a missing file, a missing
    // key and an empty value apart. The app name is used as spelled here, with no search for
    // another case.
    QFile::copy(SettingsStore::Directory() + QLatin1Char('/') + app + QStringLiteral(".ini"), copy);
    QSettings s(copy, QSettings::IniFormat);
    const QString v = s.value(path).toString();
    // Removed once the value is held in v. Nothing was set on the QSettings, so its destructor has
    // nothing to write back.
    QFile::remove(copy);
    return v;
  }

 private Q_SLOTS:
  // Qt Test calls this before each test function and before each data row, so rows of one table
  // start afresh as well.
  void init() { test::ResetHome(); }

  void whereDataLives() {
    // Kept so that the variable can be put back after the fallback has been looked at.
    const QByteArray home = qgetenv("TORVEL_HOME");
    QCOMPARE(Session::ProgramDir(), QString::fromLocal8Bit(home));
    QVERIFY(SettingsStore::Directory().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')));
    qunsetenv("TORVEL_HOME");
    // Taken into a variable rather than compared at once: a failing QCOMPARE leaves the function,
    // and TORVEL_HOME would then stay unset for the tests that follow.
    const QString fallback = Session::ProgramDir();
    qputenv("TORVEL_HOME", home);
    QCOMPARE(fallback, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // Two empty strings would pass the comparison above, so emptiness is ruled out separately.
    QVERIFY(!fallback.isEmpty());
    // The mail tree is found without regard to case.
    QDir().mkpath(Session::ProgramDir() + QStringLiteral("/Mail/bob/Inbox/Family"));
    Session s;
    s.CurrentUser = QStringLiteral("BOB");
    // The user is BOB but the directory is bob: the path returned carries the spelling found on
    // disk, not the one asked for.
    QCOMPARE(s.UserMailDir(), Session::ProgramDir() + QStringLiteral("/Mail/bob"));
    // A folder name holds its levels separated by backslashes; both levels are matched without
    // case, so inbox\family gives Inbox/Family.
    QCOMPARE(s.FolderDir(QStringLiteral("inbox\\family")), Session::ProgramDir() + QStringLiteral("/Mail/bob/Inbox/Family"));
  }

  void absentKeyGivesDefault() {
    SettingsStore st;
    QCOMPARE(st.Read(T, QStringLiteral("bob\\SERVER"), QStringLiteral("POP3"), QStringLiteral("Mail")),
             QStringLiteral("Mail"));
  }

  void namesMatchWithoutCase_data() {
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // The first five rows address the same entry, TORVEL, Bob\SERVER, Check Every, changing no
    // part, one part or all three.
    QTest::newRow("exact") << "TORVEL" << "Bob\\SERVER" << "Check Every";
    QTest::newRow("app") << "torvel" << "Bob\\SERVER" << "Check Every";
    QTest::newRow("section") << "TORVEL" << "BOB\\server" << "Check Every";
    QTest::newRow("key") << "TORVEL" << "Bob\\SERVER" << "CHECK EVERY";
    QTest::newRow("all") << "Torvel" << "bob\\Server" << "check every";
    // Belongs to the second entry, whose app is written in mixed case as PostHaven, so another
    // file has to be found by a different spelling too.
    QTest::newRow("posthaven") << "POSTHAVEN" << "users" << "count";
  }
  void namesMatchWithoutCase() {
    QFETCH(QString, app);
    QFETCH(QString, section);
    QFETCH(QString, key);
    SettingsStore st;
    // Both entries are written for every row, although a row reads just one of them.
    st.Write(QStringLiteral("TORVEL"), QStringLiteral("Bob\\SERVER"), QStringLiteral("Check Every"),
             QStringLiteral("15"));
    st.Write(QStringLiteral("PostHaven"), QStringLiteral("USERS"), QStringLiteral("Count"),
             QStringLiteral("15"));
    QCOMPARE(st.Read(app, section, key, QStringLiteral("x")), QStringLiteral("15"));
    // Writing through another spelling changes the same key.
    st.Write(app, section, key, QStringLiteral("20"));
    // Reads with yet another spelling. For the row "exact" this asks for TORVEL, bob\server, CHECK
    // EVERY and must get the 20 written under Bob\SERVER.
    QCOMPARE(st.Read(app.toUpper(), section.toLower(), key.toUpper(), QStringLiteral("x")),
             QStringLiteral("20"));
  }

  // In a folder tree a name such as Inbox is a key with a value and also the start of longer keys.
  // The store has to keep both, at any of the three depths used here.
  void folderPathKeysStandBesideTheirParent() {
    SettingsStore st;
    const QString mb = QStringLiteral("bob\\MailBox");
    st.Write(T, mb, QStringLiteral("Inbox"), QStringLiteral("7"));
    st.Write(T, mb, QStringLiteral("Inbox\\Family"), QStringLiteral("3"));
    st.Write(T, mb, QStringLiteral("Inbox\\Family\\Old"), QStringLiteral("2"));
    st.Write(T, mb, QStringLiteral("temp"), QStringLiteral("4"));
    QCOMPARE(st.Read(T, mb, QStringLiteral("Inbox"), QStringLiteral("0")), QStringLiteral("7"));
    QCOMPARE(st.Read(T, mb, QStringLiteral("Inbox\\Family"), QStringLiteral("0")), QStringLiteral("3"));
    QCOMPARE(st.Read(T, mb, QStringLiteral("INBOX\\family\\old"), QStringLiteral("0")),
             QStringLiteral("2"));
    QCOMPARE(st.Read(T, mb, QStringLiteral("Temp"), QStringLiteral("0")), QStringLiteral("4"));
    // Changing the parent leaves the children alone, and the other way round.
    st.Write(T, mb, QStringLiteral("INBOX"), QStringLiteral("8"));
    st.Write(T, mb, QStringLiteral("inbox\\family"), QStringLiteral("9"));
    QCOMPARE(st.Read(T, mb, QStringLiteral("Inbox"), QStringLiteral("0")), QStringLiteral("8"));
    QCOMPARE(st.Read(T, mb, QStringLiteral("Inbox\\Family"), QStringLiteral("0")), QStringLiteral("9"));
    // The grandchild was not written again, so it still has its 2 after the parent became 8 and
    // the child 9.
    QCOMPARE(st.Read(T, mb, QStringLiteral("Inbox\\Family\\Old"), QStringLiteral("0")), QStringLiteral("2"));
  }

  // Deletion follows the section tree: BOB takes the keys of bob itself as well as those of
  // bob\SERVER and bob\MailBox.
  void deleteSectionRemovesSubSections() {
    SettingsStore st;
    st.Write(T, QStringLiteral("bob\\SERVER"), QStringLiteral("POP3"), QStringLiteral("a"));
    st.Write(T, QStringLiteral("bob\\MailBox"), QStringLiteral("Inbox\\Family"), QStringLiteral("3"));
    st.Write(T, QStringLiteral("bob"), QStringLiteral("Top"), QStringLiteral("t"));
    // Shares its first three letters with bob but is another section. A deletion that compared
    // bare prefixes without the separator would take it along.
    st.Write(T, QStringLiteral("bobby\\SERVER"), QStringLiteral("POP3"), QStringLiteral("b"));
    st.DeleteSection(T, QStringLiteral("BOB"));
    QCOMPARE(st.Read(T, QStringLiteral("bob\\SERVER"), QStringLiteral("POP3"), QStringLiteral("gone")),
             QStringLiteral("gone"));
    QCOMPARE(st.Read(T, QStringLiteral("bob\\MailBox"), QStringLiteral("Inbox\\Family"), QStringLiteral("gone")),
             QStringLiteral("gone"));
    QCOMPARE(st.Read(T, QStringLiteral("bob"), QStringLiteral("Top"), QStringLiteral("gone")),
             QStringLiteral("gone"));
    QCOMPARE(st.Read(T, QStringLiteral("bobby\\SERVER"), QStringLiteral("POP3"), QStringLiteral("gone")),
             QStringLiteral("b"));
    // The reads above ask the store; this one makes sure the entry has left the file as well.
    QCOMPARE(ReadFromDisk(T, QStringLiteral("bob/SERVER/POP3")), QString());
    // Deleting only a sub-section keeps its parent.
    st.Write(T, QStringLiteral("ann\\SERVER"), QStringLiteral("POP3"), QStringLiteral("a"));
    st.Write(T, QStringLiteral("ann\\SEND"), QStringLiteral("Send RTF"), QStringLiteral("True"));
    // Given in another case than it was written. The sibling section ann\SEND must survive.
    st.DeleteSection(T, QStringLiteral("ann\\server"));
    QCOMPARE(st.Read(T, QStringLiteral("ann\\SERVER"), QStringLiteral("POP3"), QStringLiteral("gone")),
             QStringLiteral("gone"));
    QCOMPARE(st.Read(T, QStringLiteral("ann\\SEND"), QStringLiteral("Send RTF"), QStringLiteral("x")),
             QStringLiteral("True"));
  }

  void writeAllWritesEveryEntry() {
    SettingsStore st;
    // Gives the batch an entry to overwrite; its first item names the same key in another
    // spelling, its second is new.
    st.Write(T, QStringLiteral("bob\\SERVER"), QStringLiteral("POP3"), QStringLiteral("old"));
    st.WriteAll(T, {{QStringLiteral("BOB\\server"), QStringLiteral("pop3"), QStringLiteral("new")},
                    {QStringLiteral("bob\\MailBox"), QStringLiteral("Inbox\\Family"), QStringLiteral("5")}});
    QCOMPARE(st.Read(T, QStringLiteral("bob\\SERVER"), QStringLiteral("POP3"), QString()), QStringLiteral("new"));
    // The path has the spelling of the first write, while the batch said BOB\server and pop3. The
    // new value must be found there.
    QCOMPARE(ReadFromDisk(T, QStringLiteral("bob/SERVER/POP3")), QStringLiteral("new"));
    QCOMPARE(ReadFromDisk(T, QStringLiteral("bob/MailBox/Inbox/Family")), QStringLiteral("5"));
  }

  void filesAreOwnerOnly() {
    SettingsStore st;
    st.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Password"), QStringLiteral("x"));
    st.Write(QStringLiteral("PostHaven"), QStringLiteral("USERS"), QStringLiteral("Count"), QStringLiteral("1"));
    // Writes to a file that already exists, so the permissions must hold after a rewrite and not
    // just after creation.
    st.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Real Name"), QStringLiteral("B"));
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                        QFile::ExeGroup | QFile::ExeOther;
    for (const QString& f : {QStringLiteral("/TORVEL.ini"), QStringLiteral("/PostHaven.ini")}) {
      const auto p = QFile::permissions(SettingsStore::Directory() + f);
      // Both owner bits are required, whereas one bit out of the others mask is enough to fail the
      // next check.
      QVERIFY2((p & owner) == owner, qPrintable(f));
      QVERIFY2(!(p & others), qPrintable(f));
    }
    // Without read permission others cannot list the directory, and without execute permission
    // they cannot reach files inside it.
    QVERIFY(!(QFile::permissions(SettingsStore::Directory()) &
              (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther | QFile::ExeGroup)));
  }

  void writesLeaveNoScratchFiles() {
    SettingsStore st;
    for (int i = 0; i < 5; ++i)
      st.Write(T, QStringLiteral("bob\\SERVER"), QStringLiteral("K%1").arg(i), QStringLiteral("v"));
    // Hidden is included so that a leftover with a leading dot would be seen. The list must then
    // hold exactly one name after five writes.
    const QStringList files = QDir(SettingsStore::Directory()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList{QStringLiteral("TORVEL.ini")});
  }

  void valuesKeepEveryCharacter_data() {
    QTest::addColumn<QString>("value");
    // A stored empty value must come back empty. Falling back to "default" would mean the store
    // takes it for absent.
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("  80  ");
    QTest::newRow("ini syntax") << QStringLiteral("a=b; c, d # e [f] \"g\" 'h'");
    // The closing backslash matters in a format that escapes with backslashes: left as it is, it
    // could swallow what follows.
    QTest::newRow("backslashes") << QStringLiteral("C:\\Mail\\bob\\Attachment\\");
    // CR LF and a lone LF stand side by side, so turning one into the other would show.
    QTest::newRow("line breaks") << QStringLiteral("one\r\ntwo\nthree");
    QTest::newRow("reply prefix") << QStringLiteral("-> ");
    QTest::newRow("non-ascii") << QStringLiteral("Zoë Ærø – 東京 😀");
    QString controls;
    // Starts at 0, so the value begins with a NUL character and any handling as a C string would
    // cut it to nothing.
    for (int c = 0; c < 32; ++c) controls += QChar(c);
    QTest::newRow("control characters") << controls;
    QString high;
    for (int c = 128; c < 256; ++c) high += QChar(c);
    QTest::newRow("latin-1 range") << high;
    // QSettings marks its own encoded types with a leading @, so a plain text of that shape has to
    // be escaped to return as text.
    QTest::newRow("at sign") << QStringLiteral("@String(x)");
  }
  void valuesKeepEveryCharacter() {
    QFETCH(QString, value);
    SettingsStore st;
    st.Write(T, QStringLiteral("bob\\SEND"), QStringLiteral("Forward/Reply Character"), value);
    QCOMPARE(st.Read(T, QStringLiteral("bob\\SEND"), QStringLiteral("Forward/Reply Character"),
                     QStringLiteral("default")),
             value);
    // The key itself contains a slash, which QSettings takes as a group separator; the path
    // therefore reads as one level deeper than section and key suggest.
    QCOMPARE(ReadFromDisk(T, QStringLiteral("bob/SEND/Forward/Reply Character")), value);
    // The part of the name before the slash is a key of its own: writing it leaves the
    // longer key's value alone, and the other way round.
    st.Write(T, QStringLiteral("bob\\SEND"), QStringLiteral("Forward"), QStringLiteral("other"));
    QCOMPARE(st.Read(T, QStringLiteral("bob\\SEND"), QStringLiteral("Forward"), QStringLiteral("none")),
             QStringLiteral("other"));
    QCOMPARE(st.Read(T, QStringLiteral("bob\\SEND"), QStringLiteral("Forward/Reply Character"),
                     QStringLiteral("default")),
             value);
  }
};

TORVEL_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
