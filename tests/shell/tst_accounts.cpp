// Accounts, start-up, log-in, log-out and exit.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FixedAudio.h"
#include "ShellDoubles.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "shell/Accounts.h"
#include "shell/Login.h"
#include "shell/PasswordVault.h"
#include "shell/SettingsIO.h"
#include "shell/Startup.h"
#include "shell/windows/fLogin.h"
#include "shell/windows/fSetup.h"

using namespace torvel;
using namespace torvel::test;

namespace {

const QString T = QStringLiteral("TORVEL");
// Tests append the name and a line end to get the whole question, for example "bob\r\n".
const QString kCreatePrefix = QStringLiteral("Create a new account for\r\nUser ");
const QString kOptionsQuestion =
    QStringLiteral("All the necessary options have been completed.\r\nDo you want to go to the "
                   "options window to set up\r\nadditional options?\r\n");

// Gives the session an empty keyring of its own and a fixed audio answer. Calling it again would
// replace the vault and lose the passwords kept in it, so it belongs before MakeAccount.
void Fresh(Session& s) {
  s.Vault = std::make_shared<MemoryVault>();
  s.AudioProbe = test::Audio(true);
}

// Without an argument this is the Mail directory itself, with no slash at the end;
// Mail("bob/Inbox") is the inbox below it.
QString Mail(const QString& rest = QString()) {
  return Session::ProgramDir() + QStringLiteral("/Mail") + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
}

// An account as CreateAccount leaves it, made without dialogs.
void MakeAccount(Session& s, const QString& name, const QString& password, bool remember) {
  // A second session does the work, so the caller's user, password and settings stay as they were.
  // The two share the vault and the files on disk. The caller's user list does not know the
  // account until ReadUserList is called.
  Session a;
  a.Vault = s.Vault;
  a.AudioProbe = s.AudioProbe;
  ScriptedPrompts quiet;
  // Settings are loaded before any field is set, because loading afterwards could overwrite the
  // choice to remember the password.
  LoadUserSettings(a, quiet, name);
  a.CurrentUser = name;
  a.CurrentPassword = password;
  // Flags are kept as the texts "True" and "False", not as bools, and their letter case counts.
  a.Settings.RememberPassword = remember ? QStringLiteral("True") : QStringLiteral("False");
  a.Authenticated = QStringLiteral("True");
  QDir().mkpath(Mail(name + QStringLiteral("/Inbox")));
  AddUserToList(a, name);
  SaveUserSettings(a);
  StoreUserPassword(a, quiet, password);  // kept only when remembered
}

}  // namespace

// Each test runs the account logic against a scripted set of prompts, fake windows and a home
// directory of its own, then checks three places: the session in memory, the settings files and
// the Mail directory. Tests that must prove something was stored read it through the store, or use
// a second session that shares just the vault. A slot ending in _data supplies the rows for the
// test of the same name.
class TestAccounts : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every test and every data row, so accounts and settings files of one row cannot
  // show up in the next.
  void init() { ResetHome(); }

  // ---- user list and directories ----

  void userListKeys() {
    Session s;
    Fresh(s);
    ReadUserList(s);
    QCOMPARE(s.UserCount, 0);
    // Adding writes the Count and UserN keys to the store and leaves the session's own list alone.
    // Ten names are used so that a key with two digits, User10, occurs.
    for (int i = 1; i <= 10; ++i) AddUserToList(s, QStringLiteral("u%1").arg(i));
    QCOMPARE(s.UserCount, 0);  // memory unchanged
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("USERS"), QStringLiteral("Count"), QString()),
             QStringLiteral("10"));
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("USERS"), QStringLiteral("User10"), QString()),
             QStringLiteral("u10"));
    // Now the stored list reaches the session. It comes back in the order of the numbers, so u10
    // is last and not next to u1, where sorting by text would put it.
    ReadUserList(s);
    QCOMPARE(s.UserCount, 10);
    QCOMPARE(s.UserList.first(), QStringLiteral("u1"));
    QCOMPARE(s.UserList.last(), QStringLiteral("u10"));
  }

  void negativeCountReadsNoUsers() {
    Session s;
    s.Store.Write(QStringLiteral("PostHaven"), QStringLiteral("USERS"), QStringLiteral("Count"), QStringLiteral("-2"));
    ReadUserList(s);
    // UserCount keeps the number as stored, so here it disagrees with the list: -2 against a size
    // of 0.
    QCOMPARE(s.UserCount, -2);
    QVERIFY(s.UserList.isEmpty());
  }

  void userDirExistsIsCaseSensitive() {
    QDir().mkpath(Mail(QStringLiteral("bob")));
    // A plain file under Mail has the right kind of path but is no account. The empty name is a
    // case of its own as well, since its path would be the existing Mail directory.
    QFile f(Mail(QStringLiteral("file")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(UserDirExists(QStringLiteral("bob")));
    QVERIFY(!UserDirExists(QStringLiteral("Bob")));
    QVERIFY(!UserDirExists(QStringLiteral("file")));
    QVERIFY(!UserDirExists(QString()));
  }

  void userNameProblems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "bob" << true;
    QTest::newRow("dots inside") << "bob.smith" << true;
    QTest::newRow("blank inside") << "Bob Smith" << true;
    QTest::newRow("non-ascii") << "Zoë" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "../etc" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("newline") << "a\nb" << false;
    // The NUL is inserted as a QChar, because a QString made from the plain literal "a\0b" would
    // end at the NUL and test the valid name "a".
    QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    // 300 characters are more than the 255 bytes Linux file systems usually allow for one
    // directory name.
    QTest::newRow("too long") << QString(300, 'x') << false;
  }
  void userNameProblems() {
    QFETCH(QString, name);
    QFETCH(bool, ok);
    // UserNameProblem answers with the reason as text, so an empty answer means the name can be
    // used.
    QCOMPARE(UserNameProblem(name).isEmpty(), ok);
  }

  // ---- CreateAccount ----

  void createAccountMakesEverything() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    // This runs in the middle of CreateAccount, the one moment when the AccountCreated flag can be
    // observed. It also fills in what a user would enter, so the store checks below show that
    // settings are saved after the wizard has closed.
    w.onWizard = [&] {
      QCOMPARE(s.LoginFlags, int(AccountCreated));
      s.CurrentPassword = QStringLiteral("wizpw");
      s.Settings.POP3 = QStringLiteral("pop.example.com");
    };
    // Yes to the second question is what brings RunOptions into the list of calls; with No the
    // list ends at the wizard.
    p.ExpectMsg(kCreatePrefix + QStringLiteral("bob\r\n"), QStringLiteral("TORVEL"), Answer::Yes)
        .ExpectMsg(kOptionsQuestion, QStringLiteral("TORVEL - Options"), Answer::Yes);
    QVERIFY(CreateAccount(s, p, w, QStringLiteral("bob")));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(w.calls, (QStringList{"RunSetupWizard", "RunOptions"}));
    for (const QString& d : AccountFolders()) QVERIFY2(QDir(Mail(QStringLiteral("bob/") + d)).exists(), qPrintable(d));
    // Of the two folders compared, Attachment is hidden and Inbox is not.
    QVERIFY(IsHidden(Mail(QStringLiteral("bob/Attachment"))));
    QVERIFY(!IsHidden(Mail(QStringLiteral("bob/Inbox"))));
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.Authenticated, QStringLiteral("False"));
    // Reading the list again proves that the account is in the settings file and not merely in
    // this session.
    ReadUserList(s);
    QCOMPARE(s.UserList, QStringList{QStringLiteral("bob")});
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\SERVER"), QStringLiteral("POP3"), QString()),
             QStringLiteral("pop.example.com"));
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Authenticate"), QString()),
             QStringLiteral("False"));
    // "Remember Password" is off on a new account: the password is kept nowhere.
    ScriptedPrompts q;
    // Starts as true, so the false expected below can come only from the call.
    bool known = true;
    QCOMPARE(ReadStoredPassword(s, q, &known).trimmed(), QString());
    QVERIFY(!known);
  }

  void createAccountAnsweredNoCreatesNothing() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    p.ExpectMsg(kCreatePrefix + QStringLiteral("bob\r\n"), QStringLiteral("TORVEL"), Answer::No);
    QVERIFY(!CreateAccount(s, p, w, QStringLiteral("bob")));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(p.lastIcon, Icon::Question);
    QCOMPARE(p.lastButtons, Buttons::YesNo);
    // Not even the parent directory may exist, which shows that the question comes before anything
    // is written.
    QVERIFY(!QDir(Mail()).exists());
    QVERIFY(w.calls.isEmpty());
    QVERIFY(s.CurrentUser.isEmpty());
    QVERIFY(!QFile::exists(SettingsStore::Directory() + QStringLiteral("/PostHaven.ini")));
  }

  void createAccountRefusesNamesThatAreNoDirectory_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "..";
    QTest::newRow("escape") << "../../outside";
    QTest::newRow("absolute") << "/tmp/x";
    QTest::newRow("backslash") << "a\\b";
  }
  void createAccountRefusesNamesThatAreNoDirectory() {
    QFETCH(QString, name);
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    p.ExpectMsgContaining(QStringLiteral("No account was created"), QStringLiteral("TORVEL - Error"));
    // "../../outside" below Mail would lead to a neighbour of the program directory: one step up
    // from Mail is the program directory, the next its parent. The parent's listing is therefore
    // compared before and after.
    const QStringList before = QDir(Session::ProgramDir() + QStringLiteral("/..")).entryList();
    QVERIFY(!CreateAccount(s, p, w, name));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QVERIFY(!QDir(Mail()).exists());
    QCOMPARE(QDir(Session::ProgramDir() + QStringLiteral("/..")).entryList(), before);
    QVERIFY(w.calls.isEmpty());
  }

  // Account names are one name whatever their letter case: a name that an account,
  // a mail directory or a settings section holds in any case is refused, and nothing
  // of the holder is touched.
  void createAccountRefusesNamesInUse_data() {
    QTest::addColumn<QString>("holder");  // "account", "directory" or "section"
    QTest::addColumn<QString>("name");
    QTest::newRow("account, other case") << "account" << "BOB";
    QTest::newRow("account, same case") << "account" << "bob";
    QTest::newRow("directory") << "directory" << "Bob";
    QTest::newRow("settings section") << "section" << "bOB";
  }
  void createAccountRefusesNamesInUse() {
    QFETCH(QString, holder);
    QFETCH(QString, name);
    Session s;
    Fresh(s);
    // The three holders are tested apart. MakeAccount leaves a directory, a list entry and
    // settings, while the other two cases leave a single trace each, so each trace has to be
    // enough for a refusal.
    if (holder == QLatin1String("account")) MakeAccount(s, QStringLiteral("bob"), QStringLiteral("pw"), false);
    if (holder == QLatin1String("directory")) QDir().mkpath(Mail(QStringLiteral("bob/Inbox")));
    if (holder == QLatin1String("section"))
      s.Store.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Real Name"), QStringLiteral("Bob"));
    // Both settings files are read after the holder is in place and before the attempt, so that
    // any byte the refused creation wrote would show.
    const QByteArray settingsBefore = ReadBytes(SettingsStore::Directory() + QStringLiteral("/TORVEL.ini"));
    const QByteArray usersBefore = ReadBytes(SettingsStore::Directory() + QStringLiteral("/PostHaven.ini"));
    ScriptedPrompts p;
    FakeWindows w;
    p.ExpectMsgContaining(QStringLiteral("is already used by the account"), QStringLiteral("TORVEL - Error"));
    QVERIFY(!CreateAccount(s, p, w, name));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QVERIFY(w.calls.isEmpty());
    QCOMPARE(ReadBytes(SettingsStore::Directory() + QStringLiteral("/TORVEL.ini")), settingsBefore);
    QCOMPARE(ReadBytes(SettingsStore::Directory() + QStringLiteral("/PostHaven.ini")), usersBefore);
    // A settings section alone comes without a directory, hence 0. In the other cases bob's is the
    // single one; a second directory such as "BOB" would make it 2.
    QCOMPARE(QDir(Mail()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), holder == QLatin1String("section") ? 0 : 1);
  }

  // Logging in as "BOB" while "bob" exists is logging in as bob: no new account, bob's
  // password and identity stay, the user list keeps one entry.
  void logInIgnoresLetterCase() {
    Session s;
    Fresh(s);
    MakeAccount(s, QStringLiteral("bob"), QStringLiteral("pw"), false);
    s.Store.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Real Name"), QStringLiteral("Bob Jones"));
    ReadUserList(s);
    ScriptedPrompts p;
    FakeWindows w;
    LoginLogic login(s, p, w);
    // The other spelling is recognised as bob. His password is not remembered, so the name alone
    // cannot log him in and the focus goes to the password box.
    QCOMPARE(login.NameLeft(QStringLiteral("BOB")), LoginLogic::NameOutcome::FocusPassword);
    // Accepted although the account was made with "pw": nothing was kept to compare with, so the
    // log-in goes through and Authenticated stays False.
    QVERIFY(login.Ok(QStringLiteral("BOB"), QStringLiteral("new"), false, false));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QVERIFY(w.calls.isEmpty());
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.Authenticated, QStringLiteral("False"));
    ScriptedPrompts q;
    QCOMPARE(ReadStoredPassword(s, q).trimmed(), QString());  // not remembered: none kept
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Real Name"), QString()),
             QStringLiteral("Bob Jones"));
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("USERS"), QStringLiteral("Count"), QString()),
             QStringLiteral("1"));
    QCOMPARE(QDir(Mail()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("bob")});
  }

  // ---- start-up ----

  void secondInstanceEndsAndLeavesTheFirst() {
    // The first instance has to live through the whole test, as it holds the lock that StartUp
    // must find taken when it tries with the second.
    SingleInstance first;
    QVERIFY(first.Acquire());
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    SingleInstance second;
    p.ExpectMsg(QStringLiteral("TORVEL is already running"), QStringLiteral("TORVEL - Error"));
    QCOMPARE(StartUp(s, p, w, second, QString()), StartOutcome::EndProgram);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(p.lastIcon, Icon::Question);
    // Not even the splash was shown, so the check for a running instance comes before any window.
    QVERIFY(w.calls.isEmpty());
    QVERIFY(first.Acquire());  // still held by the first
  }

  // A data directory others could write to, or someone else's, is not used: the start
  // ends with the reason, and the directory is left exactly as it was.
  void unsafeDataDirectoryEndsTheStart_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<QString>("why");
    QTest::newRow("group can write") << 0770 << false << "can be written to by other users";
    // The leading 1 is the sticky bit. It stops others from deleting foreign files but not from
    // creating their own, so the directory still counts as writable by them.
    QTest::newRow("anyone can write, as /tmp") << 01777 << false << "can be written to by other users";
    // Mode 0700 alone would be accepted, which leaves the owner as the reason for the refusal.
    QTest::newRow("another user's") << 0700 << true << "belongs to another user";
  }
  void unsafeDataDirectoryEndsTheStart() {
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(QString, why);
    const QByteArray home = QFile::encodeName(Session::ProgramDir());
    // Without root the chown below would fail, and the row is skipped instead of reported as an
    // error.
    if (otherOwner && ::geteuid() != 0) QSKIP("giving a directory to another user needs root");
    QCOMPARE(::chmod(home.constData(), mode_t(mode)), 0);
    if (otherOwner) QCOMPARE(::chown(home.constData(), 65534, 65534), 0);
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    SingleInstance inst;
    p.ExpectMsgContaining(why, QStringLiteral("TORVEL - Error"));
    const StartOutcome outcome = StartUp(s, p, w, inst, QString());
    struct stat st {};
    QCOMPARE(::stat(home.constData(), &st), 0);
    // Mode and content are noted first, then owner and mode are put back, and only after that do
    // the checks on the outcome begin. A failing check returns from the test at once; placed
    // earlier, it could leave behind a directory that the following tests cannot use.
    const bool onlyRead = QDir(Session::ProgramDir()).isEmpty();
    ::chown(home.constData(), ::geteuid(), ::getegid());
    ::chmod(home.constData(), 0700);
    QCOMPARE(outcome, StartOutcome::EndProgram);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QVERIFY(w.calls.isEmpty());
    // The mask drops the file type and keeps the permission and special bits, so 01777 is compared
    // with its sticky bit.
    QCOMPARE(int(st.st_mode & 07777), mode);
    QVERIFY2(onlyRead, "something was written into the directory");
  }

  // The mode of a data directory the user made is his: only one the program makes
  // itself is set to 0700.
  void dataDirectoryModeIsTheUsers() {
    const QString home = Session::ProgramDir();
    // Group members may read here but not write, so the directory is accepted. The mode differs
    // from 0700, so a program that reset it would be noticed.
    QCOMPARE(::chmod(QFile::encodeName(home).constData(), 0750), 0);
    SingleInstance inst;
    QVERIFY(inst.Acquire());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(home).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0750);

    const QByteArray saved = qgetenv("TORVEL_HOME");
    // Two levels are missing, so the program has to make both "new" and "deeper".
    const QString made = home + QStringLiteral("/new/deeper");
    qputenv("TORVEL_HOME", QFile::encodeName(made));
    SingleInstance other;
    const bool acquired = other.Acquire();
    // The variable is restored before the result is checked, because a failing check leaves the
    // test at once and the following tests would run with the wrong home.
    qputenv("TORVEL_HOME", saved);
    QVERIFY(acquired);
    // The directory in between is checked too; made with the usual permissions, it would be open
    // to others even if the last one were not.
    for (const QString& dir : {home + QStringLiteral("/new"), made}) {
      QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
      QCOMPARE(int(st.st_mode & 07777), 0700);
    }
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mode");
    QTest::newRow("debug") << QStringList{"torvel", "debug"} << "Debug";
    QTest::newRow("DEBUG") << QStringList{"torvel", "DEBUG"} << "Debug";
    QTest::newRow("Debug") << QStringList{"torvel", "Debug"} << "Debug";
    QTest::newRow("two words") << QStringList{"torvel", "debug", "now"} << "";
    // Blanks are not trimmed, so " debug" is a different text from "debug". Letter case, by
    // contrast, makes no difference in the rows above.
    QTest::newRow("blank around") << QStringList{"torvel", " debug"} << "";
    QTest::newRow("none") << QStringList{"torvel"} << "";
    QTest::newRow("other") << QStringList{"torvel", "-debug"} << "";
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, mode);
    Session s;
    Fresh(s);
    // One account with a remembered password lets StartUp run through to the main window without a
    // prompt or a log-in, so the command line is the one thing that varies.
    MakeAccount(s, QStringLiteral("bob"), QStringLiteral("pw"), true);
    ScriptedPrompts p;
    FakeWindows w;
    SingleInstance inst;
    QCOMPARE(StartUp(s, p, w, inst, CommandLineText(args)), StartOutcome::LoadMainWindow);
    QCOMPARE(s.DebugMode, mode);
  }

  void firstStartCancelledEndsWithoutCreating_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("cancel") << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString());
    QTest::newRow("<none>") << std::optional<QString>(QStringLiteral("<none>"));
  }
  void firstStartCancelledEndsWithoutCreating() {
    QFETCH(std::optional<QString>, answer);
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    SingleInstance inst;
    p.ExpectInput(QStringLiteral("Please enter your e-mail POP account name.\r\nThe name should be the "
                                 "same as your e-mail login name.\r\n"),
                  QStringLiteral("TORVEL New User"), answer);
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::EndProgram);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(p.lastDefault, QStringLiteral("<none>"));
    QVERIFY(!QDir(Mail()).exists());
    QVERIFY(!QFile::exists(SettingsStore::Directory() + QStringLiteral("/PostHaven.ini")));
  }

  void firstStartCreatesTheAccount() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    // The blanks around the password are there to be removed: the session must end up with "pw".
    w.onWizard = [&] { s.CurrentPassword = QStringLiteral("  pw  "); };
    SingleInstance inst;
    p.ExpectInput(QString(), QStringLiteral("TORVEL New User"), QStringLiteral("bob"))
        .ExpectMsg(kCreatePrefix + QStringLiteral("bob\r\n"), QStringLiteral("TORVEL"), Answer::Yes)
        .ExpectMsg(kOptionsQuestion, QStringLiteral("TORVEL - Options"), Answer::No);
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::LoadMainWindow);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    // The splash is up before the wizard runs. RunOptions is missing because the options question
    // was answered with No.
    QCOMPARE(w.calls, (QStringList{"ShowSplash", "RunSetupWizard"}));
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.CurrentPassword, QStringLiteral("pw"));
    QCOMPARE(s.Authenticated, QStringLiteral("False"));
  }

  void firstStartAnsweredNoOpensWithNoUser() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    SingleInstance inst;
    p.ExpectInput(QString(), QStringLiteral("TORVEL New User"), QStringLiteral("bob"))
        .ExpectMsg(QString(), QStringLiteral("TORVEL"), Answer::No);
    // Unlike cancelling the name box, which ends the program, refusing to create the account still
    // opens the main window, just without a user.
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::LoadMainWindow);
    QVERIFY(s.CurrentUser.isEmpty());
    QVERIFY(!QDir(Mail()).exists());
  }

  void oneUserWithRememberedPasswordNeedsNoLogIn() {
    // The seed session puts the account on disk and in the vault. The session under test shares
    // the vault but starts empty, so whatever it knows afterwards was read from storage.
    Session seed;
    Fresh(seed);
    MakeAccount(seed, QStringLiteral("bob"), QStringLiteral("pw"), true);
    // MakeAccount stored "True". Turning it to "False" shows that start-up takes over the stored
    // value and does not count a remembered password as proof.
    seed.Store.Write(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Authenticate"), QStringLiteral("False"));
    Session s;
    s.Vault = seed.Vault;
    s.AudioProbe = seed.AudioProbe;
    ScriptedPrompts p;
    FakeWindows w;
    SingleInstance inst;
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::LoadMainWindow);
    QVERIFY(!w.calls.contains(QStringLiteral("RunLogin")));
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.CurrentPassword, QStringLiteral("pw"));  // trimmed
    QCOMPARE(s.Authenticated, QStringLiteral("False"));  // as stored
  }

  void oneUserWithoutRememberedPasswordLogsIn_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("password");
    QTest::newRow("not remembered") << false << "pw";
    // A blank password that was remembered is of no use for logging in, so this row must behave
    // like one that remembers nothing.
    QTest::newRow("remembered but blank") << true << "";
  }
  void oneUserWithoutRememberedPasswordLogsIn() {
    QFETCH(bool, remember);
    QFETCH(QString, password);
    Session seed;
    Fresh(seed);
    MakeAccount(seed, QStringLiteral("bob"), password, remember);
    Session s;
    s.Vault = seed.Vault;
    s.AudioProbe = seed.AudioProbe;
    ScriptedPrompts p;
    FakeWindows w;
    int flags = -1;
    // The flags are copied while the log-in is open, since that is when the window would read
    // them.
    w.onLogin = [&] { flags = s.LoginFlags; return true; };
    SingleInstance inst;
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::LoadMainWindow);
    QVERIFY(w.calls.contains(QStringLiteral("RunLogin")));
    // With a single account the name is known and can be filled in, leaving just the password to
    // be typed.
    QCOMPARE(flags, int(PrefillUser));
  }

  void severalUsersLogIn() {
    Session seed;
    Fresh(seed);
    MakeAccount(seed, QStringLiteral("bob"), QStringLiteral("pw"), true);
    MakeAccount(seed, QStringLiteral("ann"), QStringLiteral("pw2"), true);
    Session s;
    s.Vault = seed.Vault;
    s.AudioProbe = seed.AudioProbe;
    // An arbitrary leftover value. The callback has to see 0, which shows that StartUp sets the
    // flags itself when there is a choice of users.
    s.LoginFlags = 99;
    ScriptedPrompts p;
    FakeWindows w;
    int flags = -1;
    w.onLogin = [&] { flags = s.LoginFlags; return false; };
    SingleInstance inst;
    // Both passwords are remembered, and still the log-in runs: with two accounts nothing says
    // which one is meant. The callback's false answer ends the program.
    QCOMPARE(StartUp(s, p, w, inst, QString()), StartOutcome::EndProgram);  // cancelled
    QCOMPARE(flags, 0);
  }

  // ---- the log-in logic ----

  void logInRememberedUserByLeavingTheNameBox() {
    Session seed;
    Fresh(seed);
    MakeAccount(seed, QStringLiteral("bob"), QStringLiteral("pw"), true);
    MakeAccount(seed, QStringLiteral("ann"), QStringLiteral("pw2"), false);
    Session s;
    s.Vault = seed.Vault;
    s.AudioProbe = seed.AudioProbe;
    ReadUserList(s);
    ScriptedPrompts p;
    FakeWindows w;
    fLogin dlg(s, p, w);
    dlg.show();
    QVERIFY(!dlg.lCheckOnStartup->isChecked());
    // The blanks around the name must not keep the account from being found.
    dlg.lUsername->setText(QStringLiteral(" ann "));
    dlg.UserNameLeft();  // not remembered: focus to the password
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.lPassword->isVisibleTo(&dlg));
    dlg.lUsername->setText(QStringLiteral("bob"));
    // The password of bob is remembered, so leaving the name box is enough to accept the window;
    // no button is pressed.
    dlg.UserNameLeft();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The closed window makes isVisible false for everything in it. isVisibleTo asks instead
    // whether the box itself was hidden, which is what has to be shown.
    QVERIFY(!dlg.lPassword->isVisibleTo(&dlg));
    QVERIFY(dlg.lpwLabel->text().isEmpty());
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.CurrentPassword, QStringLiteral("pw"));
    QCOMPARE(s.Authenticated, QStringLiteral("True"));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void logInPassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("authenticated");
    QTest::newRow("right") << "pw" << true << true << "True";
    QTest::newRow("right with blanks") << "  pw " << false << true << "True";
    // Passwords are compared with their letter case, unlike account names.
    QTest::newRow("wrong") << "PW" << true << true << "False";
    QTest::newRow("empty") << "" << false << true << "False";
    // Nothing kept to compare with: the mail server judges it at the next check.
    QTest::newRow("right, not remembered") << "pw" << false << false << "False";
  }
  void logInPassword() {
    QFETCH(QString, typed);
    QFETCH(bool, check);
    QFETCH(bool, remember);
    QFETCH(QString, authenticated);
    Session s;
    Fresh(s);
    MakeAccount(s, QStringLiteral("bob"), QStringLiteral("pw"), remember);
    ReadUserList(s);
    ScriptedPrompts p;
    FakeWindows w;
    LoginLogic login(s, p, w);
    // Ok returns true in every row, the wrong password included. Its result says that the log-in
    // window may close, and Authenticated says whether the password matched the stored one.
    QVERIFY(login.Ok(QStringLiteral("bob"), typed, check, false));
    QCOMPARE(s.Authenticated, authenticated);
    QCOMPARE(s.CurrentPassword, typed.trimmed());
    // The tick in the log-in window is a setting of the account: it has to reach both the session
    // and the SERVER section of the store, replacing what was there.
    const QString c = check ? QStringLiteral("True") : QStringLiteral("False");
    QCOMPARE(s.Settings.CheckOnStartup, c);
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\SERVER"), QStringLiteral("Check On Startup"), QString()), c);
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Authenticate"), QString()),
             authenticated);
    // An existing account's stored password is left as it was.
    ScriptedPrompts q;
    QCOMPARE(ReadStoredPassword(s, q).trimmed(), remember ? QStringLiteral("pw") : QString());
    QVERIFY2(p.Done(), qPrintable(p.Report()));
  }

  void logInUnknownNameCreatesAccountWithTheLogInPassword() {
    Session s;
    Fresh(s);
    MakeAccount(s, QStringLiteral("ann"), QStringLiteral("x"), false);
    MakeAccount(s, QStringLiteral("bob"), QStringLiteral("y"), false);
    ReadUserList(s);
    ScriptedPrompts p;
    FakeWindows w;
    // The wizard leaves a password of its own. The one typed at the log-in has to win, so Ok sets
    // it after the account has been created, and without its blanks.
    w.onWizard = [&] { s.CurrentPassword = QStringLiteral("typed-in-wizard"); };
    p.ExpectMsg(kCreatePrefix + QStringLiteral("carl\r\n"), QStringLiteral("TORVEL"), Answer::Yes)
        .ExpectMsg(kOptionsQuestion, QStringLiteral("TORVEL - Options"), Answer::No);
    LoginLogic login(s, p, w);
    // A name that is not known yet has no effect when the box is left; the question about a new
    // account waits until Ok.
    QCOMPARE(login.NameLeft(QStringLiteral("carl")), LoginLogic::NameOutcome::Nothing);
    QVERIFY(login.Ok(QStringLiteral("carl"), QStringLiteral(" typed-at-login "), false, false));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(s.CurrentUser, QStringLiteral("carl"));
    QCOMPARE(s.CurrentPassword, QStringLiteral("typed-at-login"));
    QCOMPARE(s.Authenticated, QStringLiteral("False"));
    ScriptedPrompts q;
    QCOMPARE(ReadStoredPassword(s, q).trimmed(), QString());  // a new account remembers none
    QVERIFY(UserDirExists(QStringLiteral("carl")));
  }

  void logInRefusesNameThatIsNoDirectory() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    p.ExpectMsgContaining(QStringLiteral("path separator"), QStringLiteral("TORVEL - Error"));
    LoginLogic login(s, p, w);
    // The refusal message is the one prompt scripted here, so the name is judged before the
    // question about creating an account is asked.
    QVERIFY(!login.Ok(QStringLiteral("../x"), QStringLiteral("pw"), false, false));
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QVERIFY(s.CurrentUser.isEmpty());
    QVERIFY(!QDir(Mail()).exists());
  }

  void logInWithUnreachableStoredPasswordIsNotAuthenticated() {
    Session s;
    // Kept under its own type, because the lock is switched on later and the session knows the
    // vault by its base class alone.
    auto vault = std::make_shared<MemoryVault>();
    s.Vault = vault;
    s.AudioProbe = test::Audio(true);
    MakeAccount(s, QStringLiteral("bob"), QString(), true);  // empty password, in the keyring
    // Locked after the empty password was stored, so the entry exists but cannot be read.
    vault->locked = true;
    ScriptedPrompts p;
    FakeWindows w;
    LoginLogic login(s, p, w);
    // The typed password is empty, and so is a string that a failed read left untouched. Comparing
    // the two texts would call this a match, so the result of the read has to count as well.
    QVERIFY(login.Ok(QStringLiteral("bob"), QString(), false, false));
    QCOMPARE(s.Authenticated, QStringLiteral("False"));
  }

  void logInWindowPrefilled() {
    Session s;
    Fresh(s);
    s.CurrentUser = QStringLiteral("bob");
    s.LoginFlags = PrefillUser;
    s.Settings.CheckOnStartup = QStringLiteral("True");
    ScriptedPrompts p;
    FakeWindows w;
    fLogin dlg(s, p, w);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QCOMPARE(dlg.lUsername->text(), QStringLiteral("bob"));
    // With the name filled in, the password is the next thing to type, so it gets the focus.
    QCOMPARE(dlg.focusWidget(), dlg.lPassword);
    QVERIFY(dlg.lCheckOnStartup->isChecked());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("TORVEL Login"));
    QCOMPARE(dlg.lCheckOnStartup->text(), QStringLiteral("Check on startup?"));
    QCOMPARE(dlg.lPassword->echoMode(), QLineEdit::Password);
  }

  void logInWindowCancelRejects() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    fLogin dlg(s, p, w);
    dlg.show();
    dlg.button_cancel->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
  }

  // ---- the new-user wizard ----

  void wizardPages() {
    // The pages run from address to password, real name, POP3 server and SMTP server, and Page()
    // counts them from 0. Blanks are typed around several entries on purpose; the values compared
    // at the end are trimmed.
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    fSetup dlg(s, p);
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("TORVEL - New User"));
    // The address comes first.
    QVERIFY(dlg.lbl->text().startsWith(QStringLiteral("Enter your full e-mail address.\nThis information")));
    QCOMPARE(dlg.frText->echoMode(), QLineEdit::Normal);
    QVERIFY(!dlg.button_back->isEnabled());
    QTest::keyClicks(dlg.frText, QStringLiteral(" bob@example.com "));  // typing replaces "<none>"
    QTest::keyClick(dlg.frText, Qt::Key_Return);  // Enter is "Next >"
    QCOMPARE(dlg.Logic().Page(), 1);
    QCOMPARE(dlg.lbl->text(), QStringLiteral("Enter you e-mail login password."));
    // One text box serves all pages, so its echo mode has to change to hidden for the password and
    // back to normal on the next page. Otherwise the password would be readable, or the real name
    // would not.
    QCOMPARE(dlg.frText->echoMode(), QLineEdit::Password);
    QCOMPARE(dlg.frText->text(), QString());
    QVERIFY(dlg.button_back->isEnabled());
    QTest::keyClicks(dlg.frText, QStringLiteral(" pw "));
    QTest::keyClick(dlg.frText, Qt::Key_Return);
    QCOMPARE(dlg.Logic().Page(), 2);
    QCOMPARE(dlg.lbl->text(), QStringLiteral("Enter your Real Name."));
    QCOMPARE(dlg.frText->text(), QStringLiteral("<none>"));
    QCOMPARE(dlg.frText->selectedText(), QStringLiteral("<none>"));
    QCOMPARE(dlg.frText->echoMode(), QLineEdit::Normal);
    // "<none>" left in the box is refused; the page stays.
    p.ExpectMsg(QStringLiteral("You must enter data before you continue"), QStringLiteral("TORVEL - Error"));
    dlg.button_next->click();
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    QCOMPARE(p.lastIcon, Icon::Question);
    QCOMPARE(dlg.Logic().Page(), 2);
    // An emptied box is accepted.
    dlg.frText->clear();
    dlg.button_next->click();
    QCOMPARE(dlg.Logic().Page(), 3);
    QVERIFY(dlg.lbl->text().startsWith(QStringLiteral("Enter the POP3 mail server name.\nThis information")));
    dlg.button_back->click();  // back stores nothing
    QCOMPARE(dlg.Logic().Page(), 2);
    dlg.frText->setText(QStringLiteral(" Bob Smith "));
    dlg.button_next->click();
    dlg.frText->setText(QStringLiteral("pop.example.com"));
    dlg.button_next->click();
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.lbl->text().startsWith(QStringLiteral("Enter the SMTP mail server name.\nThis information")));
    dlg.frText->setText(QStringLiteral("smtp.example.com"));
    // "Next >" on the last page accepts the window instead of turning to another page.
    dlg.button_next->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(s.CurrentPassword, QStringLiteral("pw"));
    QCOMPARE(s.Settings.RealName, QStringLiteral("Bob Smith"));
    QCOMPARE(s.Settings.ReplyAddress, QStringLiteral("bob@example.com"));
    QCOMPARE(s.Settings.POP3, QStringLiteral("pop.example.com"));
    QCOMPARE(s.Settings.SMTP, QStringLiteral("smtp.example.com"));
  }

  // "< Back" keeps what was typed on every page, the page left included; the address
  // page refuses what is no address, with the reason.
  void wizardBackKeepsTextAndRefusesNoAddress() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    fSetup dlg(s, p);
    dlg.show();
    // Sets the text directly instead of typing it, so whatever the box showed before is replaced.
    auto next = [&](const QString& text) {
      dlg.frText->setText(text);
      dlg.button_next->click();
    };
    const QString addressBefore = s.Settings.ReplyAddress;
    for (const QString& bad : {QStringLiteral("bob"), QStringLiteral("bob@"), QStringLiteral("@example.com"),
                               QStringLiteral("bob smith@example.com"), QString()}) {
      // Each bad address must bring its own message, so a new expectation is scripted per round
      // and the page must still be 0 afterwards.
      p.ExpectMsg(AddressRefusedText(), QStringLiteral("TORVEL - Error"));
      next(bad);
      QVERIFY2(p.Done(), qPrintable(bad + QLatin1Char(' ') + p.Report()));
      QCOMPARE(dlg.Logic().Page(), 0);
    }
    QCOMPARE(s.Settings.ReplyAddress, addressBefore);
    next(QStringLiteral("bob@example.com"));
    next(QStringLiteral("pw"));
    next(QStringLiteral("Bob Smith"));
    dlg.frText->setText(QStringLiteral("pop.exa"));  // typed, not yet taken
    // The order is that of going back from page 3: real name, password, address.
    const QStringList shownBack = {QStringLiteral("Bob Smith"), QStringLiteral("pw"),
                                   QStringLiteral("bob@example.com")};
    for (const QString& shown : shownBack) {
      dlg.button_back->click();
      QCOMPARE(dlg.frText->text(), shown);
    }
    QCOMPARE(dlg.Logic().Page(), 0);
    // Going forward again shows pages 1 to 3. The last text, "pop.exa", was left through "< Back"
    // and never taken over by "Next >", so it is back only because the page itself remembered it.
    for (const QString& shown : {QStringLiteral("pw"), QStringLiteral("Bob Smith"), QStringLiteral("pop.exa")}) {
      dlg.button_next->click();
      QCOMPARE(dlg.frText->text(), shown);
    }
    QCOMPARE(dlg.Logic().Page(), 3);
  }

  void wizardCancelKeepsWhatWasStored() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    fSetup dlg(s, p);
    dlg.show();
    dlg.frText->setText(QStringLiteral("bob@example.com"));
    dlg.button_next->click();
    dlg.frText->setText(QStringLiteral("pw"));
    dlg.button_next->click();
    dlg.button_cancel->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.Discovery().Running());  // Cancel stops the look for servers
    QCOMPARE(s.Settings.ReplyAddress, QStringLiteral("bob@example.com"));
    QCOMPARE(s.CurrentPassword, QStringLiteral("pw"));
    // This page was never passed, so the real name is still the default. The two pages before it
    // were stored as they were left, and Cancel does not undo that.
    QCOMPARE(s.Settings.RealName, QStringLiteral("Post Haven"));
  }

  // ---- main window load, log in, log out, exit ----

  void mainWindowLoadSteps_data() {
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QString>("checkMail");
    QTest::addColumn<QString>("debug");
    QTest::newRow("plain") << true << "True" << "";
    QTest::newRow("not authenticated") << false << "" << "";
    QTest::newRow("debug") << true << "False" << "Debug";
  }
  void mainWindowLoadSteps() {
    QFETCH(bool, authenticated);
    QFETCH(QString, checkMail);
    QFETCH(QString, debug);
    Session s;
    Fresh(s);
    s.CurrentUser = QStringLiteral("bob");
    s.CurrentPassword = QStringLiteral("pw");
    s.Settings.POP3 = QStringLiteral("  pop.example.com ");
    s.Settings.CheckMail = checkMail;
    s.DebugMode = debug;
    s.LoginFlags = PrefillUser;
    // An old log is laid out before the start. It must be gone when debug mode is on and untouched
    // when it is off.
    QFile log(Session::ProgramDir() + QStringLiteral("/bob-debug.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    TextPanel panel;
    FakeHost host(panel);
    host.authenticatedAnswer = authenticated;
    ScriptedPrompts p;
    MainWindowLoad(s, p, host);
    QVERIFY2(p.Done(), qPrintable(p.Report()));
    // The flags were set for the log-in that is now over, and loading the main window clears them.
    QCOMPARE(s.LoginFlags, 0);
    QCOMPARE(log.exists(), debug.isEmpty());
    QCOMPARE(panel.text, QStringLiteral("BOB - Offline"));
    // No line width was set, so the margin follows the viewer: 9435 less 500 gives 8935 twips.
    QCOMPARE(host.margin, 9435 - 500);
    QCOMPARE(host.checkTimer, checkMail == QLatin1String("True"));
    // The whole list is compared, so the order is part of the check: the folder is selected before
    // the user is authenticated, messages are listed only after that succeeds, and the splash
    // closes last, when the window is ready.
    QStringList expected{"SendToBack", "ShowTrayIcon", "ApplyGeometry",
                         "BuildFolderTree", "SelectFolder Inbox", "EnsureAuthenticated"};
    if (authenticated) expected << "FillMessageList Inbox";
    expected << QStringLiteral("SetCheckTimer %1").arg(checkMail == QLatin1String("True")) << "CloseSplash";
    QCOMPARE(host.calls, expected);
    // No position has been stored in this home, so the width is the default one.
    QCOMPARE(host.applied.width, 9600);
  }

  void checkOnStartup_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("retrieves");
    QTest::newRow("on") << "True" << true;
    QTest::newRow("off") << "False" << false;
    // Only the exact text "True" switches the check on.
    QTest::newRow("lower case") << "true" << false;
  }
  void checkOnStartup() {
    QFETCH(QString, setting);
    QFETCH(bool, retrieves);
    Session s;
    Fresh(s);
    s.CurrentUser = QStringLiteral("bob");
    s.Settings.CheckOnStartup = setting;
    s.Authenticated = QStringLiteral("True");
    TextPanel panel;
    FakeHost host(panel);
    CheckOnStartup(s, host);
    QCOMPARE(host.calls.contains(QStringLiteral("RetrieveMail retreive")), retrieves);
    // The default "-" tells a value that was never written from a stored "False". The flag is
    // saved when mail is retrieved and is left alone otherwise.
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\USER INFO"), QStringLiteral("Authenticate"), QStringLiteral("-")),
             retrieves ? QStringLiteral("True") : QStringLiteral("-"));
  }

  void logInFromTheMenu_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("right") << "pw" << true;
    QTest::newRow("wrong") << "guess" << false;
  }
  void logInFromTheMenu() {
    QFETCH(QString, typed);
    QFETCH(bool, authenticated);
    Session s;
    Fresh(s);
    MakeAccount(s, QStringLiteral("bob"), QStringLiteral("pw"), true);
    s.Store.Write(T, QStringLiteral("bob\\SERVER"), QStringLiteral("Check Mail"), QStringLiteral("True"));
    // The width is stored with a blank in front, which must not spoil reading it as a number.
    s.Store.Write(T, QStringLiteral("bob\\FOLDERS"), QStringLiteral("Line Width"), QStringLiteral(" 72"));
    ReadUserList(s);
    ScriptedPrompts p;
    FakeWindows w;
    TextPanel panel;
    FakeHost host(panel);
    s.SelectedNumber = 3;  // the previous user's message
    QStringList beforeLogin;
    int selectedAtLogin = 0;
    // Stands for the user at the log-in window. It first copies the host's calls and the selected
    // message, to show what had already been done when the window opened, and then follows the
    // window's order: leave the name box, then press OK.
    w.onLogin = [&] {
      beforeLogin = host.calls;
      selectedAtLogin = s.SelectedNumber;
      LoginLogic login(s, p, w);
      // The password of bob is remembered, so this step alone can log him in with the stored one.
      // Ok comes afterwards and has to replace it with the typed one.
      login.NameLeft(QStringLiteral("bob"));
      return login.Ok(QStringLiteral("bob"), typed, false, false);
    };
    // True for the wrong password too: false is kept for a cancelled log-in, which ends the
    // program.
    QVERIFY(LogIn(s, p, w, host));
    QCOMPARE(s.IsAuthenticated(), authenticated);
    // The server judges the password the user typed, never the stored one (a mail
    // connection takes the session's password when it is made).
    QCOMPARE(s.CurrentPassword, typed);
    // The previous user's list, header box and viewer were emptied before the window.
    QCOMPARE(beforeLogin, (QStringList{"ClearMessageList", "ClearHeaderAndViewer"}));
    // -1 means that no message is selected. The old number, 3, would otherwise point into a list
    // that has been emptied.
    QCOMPARE(selectedAtLogin, -1);
    QCOMPARE(host.calls.contains(QStringLiteral("ShowNotAuthenticated")), !authenticated);
    // Logging in selects the inbox but does not fill the message list itself, even when the
    // password is right.
    QVERIFY(!host.calls.contains(QStringLiteral("FillMessageList Inbox")));
    QVERIFY(host.calls.contains(QStringLiteral("SelectFolder Inbox")));
    // A set line width decides the margin instead of the viewer's width: 72 characters at 80 twips
    // each make 5760.
    QCOMPARE(host.margin, 72 * 80);
    QVERIFY(host.checkTimer);
    QCOMPARE(panel.text, QStringLiteral("BOB - Offline"));
  }

  void logInCancelledEndsTheProgram() {
    Session s;
    Fresh(s);
    ScriptedPrompts p;
    FakeWindows w;
    w.onLogin = [] { return false; };
    TextPanel panel;
    FakeHost host(panel);
    QVERIFY(!LogIn(s, p, w, host));
    // The old user's messages are cleared before the window opens, so they are gone even when the
    // log-in is cancelled. Nothing further happens: no folder is selected and no timer is set.
    QCOMPARE(host.calls, (QStringList{"ClearMessageList", "ClearHeaderAndViewer"}));
  }

  void logOutEmptiesEverything() {
    Session s;
    Fresh(s);
    s.CurrentUser = QStringLiteral("bob");
    s.CurrentPassword = QStringLiteral("pw");
    s.Authenticated = QStringLiteral("True");
    s.Settings.POP3 = QStringLiteral("pop");
    s.Settings.CheckMail = QStringLiteral("True");
    TextPanel panel;
    // The panel is given a text beforehand, so that the check below would notice LogOut clearing
    // or replacing it.
    panel.text = QStringLiteral("BOB - Offline");
    FakeHost host(panel);
    LogOut(s, host);
    QVERIFY(s.CurrentUser.isEmpty());
    QVERIFY(s.CurrentPassword.isEmpty());
    QCOMPARE(s.Authenticated, QStringLiteral("False"));
    QVERIFY(s.Settings.POP3.isEmpty());
    // The folder tree goes as well here, while a log-in from the menu clears just the message
    // list, header and viewer before its window.
    QCOMPARE(host.calls, (QStringList{"ClearFolderTree", "ClearMessageList", "ClearHeaderAndViewer"}));
    QCOMPARE(panel.text, QStringLiteral("BOB - Offline"));  // unchanged
    QVERIFY(!QFile::exists(SettingsStore::Directory() + QStringLiteral("/TORVEL.ini")));  // nothing saved
  }

  void closingSteps_data() {
    QTest::addColumn<bool>("minimised");
    QTest::newRow("normal") << false;
    QTest::newRow("minimised") << true;
  }
  void closingSteps() {
    QFETCH(bool, minimised);
    Session s;
    TextPanel panel;
    FakeHost host(panel);
    host.minimised = minimised;
    // Just the top edge is set; the other three numbers expected below are the defaults of the
    // geometry.
    host.current.top = 300;
    CloseMainWindow(s, host);
    // The timer is stopped before the trash is emptied, and both steps are taken whether or not
    // the window is minimised.
    QCOMPARE(host.calls, (QStringList{"StopLoadTimer", "EmptyTrash"}));
    // The position is stored as one text beginning with the top edge. A minimised window stores
    // none, so its geometry does not replace the last usable one.
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("Windows"), QStringLiteral("Position"), QString()),
             minimised ? QString() : QStringLiteral(" 300, 20, 6795, 9600"));
  }
};

TORVEL_TEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
