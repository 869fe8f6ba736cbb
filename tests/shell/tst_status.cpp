// The status panel, the error log with its dumps, the debug log and its masking.
#include <QDir>
#include <QFile>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "ShellDoubles.h"
#include "common/TestMain.h"
#include "core/DebugLog.h"
#include "core/ErrorLog.h"
#include "core/Status.h"

using namespace torvel;
using namespace torvel::test;

namespace {
// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// with expected bytes or demand some content.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The status panel's logic with its repaint counted instead of run.
class CountingStatus : public StatusController {
 public:
  using StatusController::StatusController;
  // Public, so a test can read the count directly; statusTextGivesWayToOfflineText expects 1 after
  // one status code.
  int painted = 0;

 protected:
  void ProcessEvents() override { ++painted; }
};
}  // namespace

// Exercises three pieces that share a Session: the status text with its return to the idle text,
// the error log with a numbered dump for each error, and the debug log that hides passwords. The
// scratch directory work_ is the working directory for the whole run and is emptied before each
// test, so a log written to a relative path would turn up there. Results are read from the
// controller, the panel double or the files themselves. The debug log remembers where a login
// stands, so its lines must be fed in the order of the conversation.
class TestStatus : public QObject {
  Q_OBJECT
  QString cwd_;
  // Its destructor deletes the directory, and cleanupTestCase leaves it before that happens.
  QTemporaryDir work_;

 private Q_SLOTS:
  void initTestCase() {
    // Must be read before the change of directory, or cleanupTestCase would have no way back.
    cwd_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work_.path()));
  }
  void cleanupTestCase() { QDir::setCurrent(cwd_); }
  void init() {
    ResetHome();
    QDir w(work_.path());
    for (const QString& f : w.entryList(QDir::Files)) w.remove(f);
    // NoDotAndDotDot is essential: with ".." in the list, removeRecursively would be run on the
    // parent of the scratch directory.
    for (const QString& d : w.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) QDir(w.filePath(d)).removeRecursively();
  }

  // ---- status texts ----

  void codeTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Texts are compared letter for letter, spelling and closing full stop included, so any edit
    // to the table has to be made here too.
    QTest::newRow("4") << 4 << "System level interrupt interrupted socket operation.";
    QTest::newRow("60") << 60 << "The current connection has timedout.";
    QTest::newRow("202") << 202 << "FTP command is not implemented";
    QTest::newRow("217") << 217 << "CC address(es) are invalid.";
    QTest::newRow("229") << 229 << "Unable to retrieve UIDL information.";
    QTest::newRow("601") << 601 << "Retreiving message count";
    QTest::newRow("602") << 602 << "Logging On";
    QTest::newRow("607") << 607 << "Closing conneciton";
    // A code without an entry gives an empty text rather than an error. 609 lies among codes that
    // do have one.
    QTest::newRow("609 absent") << 609 << "";
    QTest::newRow("610") << 610 << "Finished Retreiving Mail";
    QTest::newRow("617") << 617 << "Decoding message";
    QTest::newRow("0 absent") << 0 << "";
    QTest::newRow("-1 absent") << -1 << "";
  }
  void codeTable() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(StatusCodeText(code), text);
  }

  void codeTableHas66Entries() {
    int n = 0;
    // Goes through all 65536 values of a signed 16-bit number and counts the non-empty texts, so
    // an added or dropped entry shows even when codeTable has no row for it.
    for (int c = -32768; c < 32768; ++c) n += StatusCodeText(c).isEmpty() ? 0 : 1;
    QCOMPARE(n, 66);
  }

  void offlineText() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    // The name is put in capitals. With no user the rest stays as it is, leading blank included.
    QCOMPARE(OfflineText(s), QStringLiteral("BOB - Offline"));
    s.CurrentUser.clear();
    QCOMPARE(OfflineText(s), QStringLiteral(" - Offline"));
  }

  void statusTextGivesWayToOfflineText() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    CountingStatus st(s);
    // A reference, so it follows the count as the controller repaints.
    int& painted = st.painted;
    QCOMPARE(st.TimerError()->interval(), 2000);
    QVERIFY(st.TimerError()->isSingleShot());
    // Sets the text, repaints once and starts the two-second timer.
    st.ShowStatusCode(602);
    QCOMPARE(st.Text(), QStringLiteral("Logging On"));
    QCOMPARE(painted, 1);
    QVERIFY(st.TimerError()->isActive());
    s.CurrentUser = QStringLiteral("ann");  // the idle text is built when it is shown
    // Waiting here runs the event loop, without which the timer could not fire. Ten seconds leaves
    // a slow machine ample room over the two that are needed.
    QTRY_COMPARE_WITH_TIMEOUT(st.Text(), QStringLiteral("ANN - Offline"), 10000);
    QVERIFY(!st.TimerError()->isActive());
    // An unknown code blanks the text and still starts the timer, so the blank also gives way to
    // the idle text.
    st.ShowStatusCode(609);
    QCOMPARE(st.Text(), QString());
    QVERIFY(st.TimerError()->isActive());
  }

  void codesRestartTheTimerTextsDoNot() {
    Session s;
    CountingStatus st(s);
    st.ShowStatusCode(601);
    // About 1300 of the 2000 ms are left after this. The limit of 1400 allows 100 ms of slack and
    // is still far below the 2000 that a restart would show.
    QTest::qWait(700);
    st.ShowStatusText(QStringLiteral("caught"));
    QCOMPARE(st.Text(), QStringLiteral("caught"));
    QVERIFY(st.TimerError()->remainingTime() <= 1400);  // running on, not restarted
    st.ShowStatusCode(604);
    QVERIFY(st.TimerError()->remainingTime() > 1400);   // counts two seconds from now
    // Setting a plain text does not stop the countdown, so it too will be replaced when the timer
    // fires.
    st.SetText(QStringLiteral("plain"));
    QVERIFY(st.TimerError()->isActive());
  }

  void textChangedReachesThePanel() {
    Session s;
    CountingStatus st(s);
    QStringList seen;
    // Sender and receiver live in the same thread, so the slot runs during the emit and seen is
    // complete once the two calls return.
    connect(&st, &StatusController::TextChanged, this, [&](const QString& t) { seen << t; });
    st.ShowStatusText(QStringLiteral("one"));
    st.SetText(QStringLiteral("two"));
    // Comparing the whole list also rules out doubled signals.
    QCOMPARE(seen, (QStringList{"one", "two"}));
  }

  void debugMenuGesture_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("gesture");
    // Control and the right button are both required; Shift or Alt held as well does not matter.
    // The remaining rows lack one of the two.
    QTest::newRow("ctrl right") << int(Qt::RightButton) << int(Qt::ControlModifier) << true;
    QTest::newRow("ctrl shift right") << int(Qt::RightButton) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    QTest::newRow("ctrl alt right") << int(Qt::RightButton) << int(Qt::ControlModifier | Qt::AltModifier) << true;
    QTest::newRow("right alone") << int(Qt::RightButton) << 0 << false;
    QTest::newRow("shift right") << int(Qt::RightButton) << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl left") << int(Qt::LeftButton) << int(Qt::ControlModifier) << false;
    QTest::newRow("ctrl middle") << int(Qt::MiddleButton) << int(Qt::ControlModifier) << false;
  }
  void debugMenuGesture() {
    QFETCH(int, button);
    QFETCH(int, mods);
    QFETCH(bool, gesture);
    QCOMPARE(IsDebugMenuGesture(Qt::MouseButton(button), Qt::KeyboardModifiers(mods)), gesture);
  }

  void gestureFilterOnTheStatusBar() {
    QWidget bar;
    int triggered = 0;
    // Declared after bar and so destroyed before it; Qt drops a destroyed filter from the object
    // it watched.
    DebugMenuGestureFilter filter([&] { ++triggered; });
    bar.installEventFilter(&filter);
    bar.show();
    QTest::mouseClick(&bar, Qt::RightButton, Qt::ControlModifier);
    QTest::mouseClick(&bar, Qt::RightButton, Qt::NoModifier);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(&bar, Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier);
    // The first and the fourth click qualify. Since a click is a press and a release, a count of 2
    // also shows that the filter acts once per click, not on both events.
    QCOMPARE(triggered, 2);
  }

  void debugMenuToggles() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    StatusController st(s);
    bool visible = false;
    // The function takes the present state and returns the new one, so the caller has to store the
    // result for the next toggle to go the other way.
    visible = ToggleDebugMenu(visible, st);
    QVERIFY(visible);
    QCOMPARE(st.Text(), QStringLiteral("Debug: On"));
    QVERIFY(st.TimerError()->isActive());
    visible = ToggleDebugMenu(visible, st);
    QVERIFY(!visible);
    QCOMPARE(st.Text(), QStringLiteral("Debug: Off"));
  }

  void captureMailCommands() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    QDir().mkpath(Session::ProgramDir());
    DebugLog log(s);
    // Leaves a log from an earlier capture, which switching capture on must remove.
    QVERIFY(log.Append(QStringLiteral("old")));
    TextPanel panel;
    bool ticked = ToggleCaptureMailCommands(s, false, panel);
    QVERIFY(ticked);
    // The mode is held in the session as text: "Debug" while capture is on, empty while it is off.
    QCOMPARE(s.DebugMode, QStringLiteral("Debug"));
    QVERIFY(!QFile::exists(log.Path()));
    QCOMPARE(panel.text, QStringLiteral("Debug: On"));
    // Needs the value returned by the first call; passing false again would switch capture on a
    // second time.
    ticked = ToggleCaptureMailCommands(s, ticked, panel);
    QVERIFY(!ticked);
    QVERIFY(s.DebugMode.isEmpty());
    QCOMPARE(panel.text, QStringLiteral("Debug: Off"));
    // Without a log file nothing fails.
    QVERIFY(ToggleCaptureMailCommands(s, false, panel));
  }

  // ---- error log and dumps ----

  void printZones_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("line");
    QTest::newRow("one") << QStringList{"abc"} << "abc";
    // Zones are 14 columns wide: two letters and 12 blanks fill the first, and the next item
    // starts in column 15.
    QTest::newRow("short") << QStringList{"ab", "c"} << QString("ab") + QString(12, ' ') + "c";
    // Fifteen characters overrun the first zone by one, so 13 blanks fill up the second and the
    // next item starts at 28 + 1.
    QTest::newRow("15 chars to col 29") << QStringList{"15-Dec-96 14:30", "msg"}
                                        << QString("15-Dec-96 14:30") + QString(13, ' ') + "msg";
    QTest::newRow("three") << QStringList{"a", "b", "c"}
                           << QString("a") + QString(13, ' ') + "b" + QString(13, ' ') + "c";
    // An empty item still uses up its zone: 1 letter and 27 blanks put the third item in column
    // 29.
    QTest::newRow("empty item") << QStringList{"a", "", "c"} << QString("a") + QString(27, ' ') + "c";
  }
  void printZones() {
    QFETCH(QStringList, items);
    QFETCH(QString, line);
    QCOMPARE(PrintZones(items), line);
  }

  void errorLogDate() {
    // Seconds are cut off, not rounded: 14:30:59 stays 14:30.
    QCOMPARE(ErrorLogDate(QDateTime(QDate(1996, 12, 15), QTime(14, 30, 59))), QStringLiteral("15-Dec-96 14:30"));
    QCOMPARE(ErrorLogDate(QDateTime(QDate(2026, 3, 5), QTime(9, 5))), QStringLiteral("05-Mar-26 09:05"));
  }

  void logErrorWritesLineAndNumberedDumps() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    s.UserCount = 2;
    s.Authenticated = QStringLiteral("True");
    // Passed in instead of the current time, so the log line can be compared exactly.
    const QDateTime when(QDate(1996, 12, 15), QTime(14, 30));
    const QString first = LogError(s, QStringLiteral("Timeout"), QStringLiteral("mail_get_server_message"),
                                   QStringLiteral("0"), QStringLiteral("none"), nullptr, when);
    // Both go beside the data, never into the working directory.
    QCOMPARE(first, Session::ProgramDir() + QStringLiteral("/Message Dump 00001.Log"));
    // The counter names the next dump and is stored with a leading blank. The file name has the
    // bare number filled up to five digits.
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("ERROR"), QStringLiteral("Next Message"), QString()),
             QStringLiteral(" 2"));
    // Has to read the " 2" stored by the first call, blank and all, to arrive at 00002.
    const QString second = LogError(s, QStringLiteral("Again"), QStringLiteral("forward_on_receipt"),
                                    QStringLiteral("0"), QStringLiteral("none"), nullptr, when);
    QCOMPARE(second, Session::ProgramDir() + QStringLiteral("/Message Dump 00002.Log"));
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("ERROR"), QStringLiteral("Next Message"), QString()),
             QStringLiteral(" 3"));

    // The working directory is work_, so a log opened by a bare file name would show up here.
    QVERIFY(QDir(work_.path()).isEmpty());
    const QList<QByteArray> log = ReadAll(Session::ProgramDir() + QStringLiteral("/Error.Log")).split('\n');
    QCOMPARE(log.size(), 3);  // two lines and the empty rest
    // The date runs into the second zone, so the message starts in the third; Timeout with 7
    // blanks fills that one. The \r stays because the split is at \n alone.
    QCOMPARE(log[0], QByteArray("15-Dec-96 14:30             Timeout       mail_get_server_message\r"));
    // Offset 28 is where the third zone begins, after a date of the same length.
    QCOMPARE(log[1].mid(28, 5), QByteArray("Again"));

    const QString dump = QString::fromUtf8(ReadAll(first));
    const QStringList lines = dump.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 35);  // 34 lines and the empty rest
    // The label is exactly 14 characters long. A zone filled to the brim pushes the next item a
    // full zone further, here 14 blanks.
    QCOMPARE(lines[0], QStringLiteral("Error Message:              Timeout"));
    QCOMPARE(lines[1], QStringLiteral("Sub-Routine:  mail_get_server_message"));
    QCOMPARE(lines[2], QStringLiteral("Folder Name:  none"));
    QCOMPARE(lines[3], QStringLiteral("Current User:               bob"));
    // The message number "0" is filled up to eight digits, even though no message belongs to this
    // error.
    QCOMPARE(lines[4], QStringLiteral("Message Name: \\MS00000000.MSG"));
    QCOMPARE(lines[5], QStringLiteral("Globals ") + QString(40, '-'));
    // The label ends in the second zone, so the number goes to the third, where a blank in the
    // place of the sign precedes the 2.
    QCOMPARE(lines[7], QStringLiteral("Number of Users:             2"));
    QCOMPARE(lines[8], QStringLiteral("Options ") + QString(40, '-'));
    // No server was set in this session, so the dump shows the default "Mail".
    QVERIFY(lines[9].startsWith(QStringLiteral("POP3 Server Name:           Mail")));
    QVERIFY(lines[9].endsWith(QStringLiteral("Server Domain Name :        Mail")));
    QVERIFY(lines[18].startsWith(QStringLiteral("Link Color:    16711680")));
    QVERIFY(lines[19].endsWith(QStringLiteral(" 80")));
    QVERIFY(lines[16].endsWith(QStringLiteral("True")));
    QCOMPARE(lines[32], QStringLiteral("Message ") + QString(40, '-'));
    // Message 0 in folder "none" stands for no message, and the dump says so in place of the text.
    QCOMPARE(lines[33], QStringLiteral("No Mail message to load"));
  }

  void logErrorDumpsTheMessageFile() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    const QString dir = Session::ProgramDir() + QStringLiteral("/Mail/bob/Sent");
    QDir().mkpath(dir);
    QFile m(dir + QStringLiteral("/MS00000042.MSG"));
    QVERIFY(m.open(QIODevice::WriteOnly));
    // The byte \xe9 followed by \r is not valid UTF-8, so decoding the message on its way into the
    // dump would change it.
    m.write("Subject: hi\r\n\r\nbody \xe9\r\n");
    m.close();
    // The folder is on disk as Sent and asked for as sent, so the message has to be found without
    // regard to case.
    const QString dump = LogError(s, QStringLiteral("x"), QStringLiteral("forward_on_receipt"),
                                  QStringLiteral("42"), QStringLiteral("sent"));
    const QByteArray bytes = ReadAll(dump);
    QVERIFY(bytes.contains("Message Name: \\MS00000042.MSG\r\n"));
    // After the ruled line come the file's bytes unchanged, then one more line end added by the
    // dump.
    QVERIFY(bytes.endsWith(QByteArray(40, '-') + "\r\nSubject: hi\r\n\r\nbody \xe9\r\n\r\n"));
    // A missing message file leaves line 34 empty.
    const QByteArray none = ReadAll(LogError(s, QStringLiteral("x"), QStringLiteral("r"),
                                             QStringLiteral("7"), QStringLiteral("Sent")));
    // The first line end closes the ruled line, the second is the empty line itself.
    QVERIFY(none.endsWith(QByteArray(40, '-') + "\r\n\r\n"));
  }

  // The logs hold mail and settings: created owner-only from the first byte whatever
  // the umask, and never written through a link or into a file that is not a regular
  // one of the user's own standing under their name.
  void logFilesAreTheUsersAlone_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hazard");  // none, link, fifo, foreign
    QTest::newRow("new Error.Log") << "Error.Log" << "none";
    QTest::newRow("new dump") << "Message Dump 00001.Log" << "none";
    QTest::newRow("new debug log") << "bob-debug.log" << "none";
    QTest::newRow("Error.Log a link") << "Error.Log" << "link";
    QTest::newRow("dump a link") << "Message Dump 00001.Log" << "link";
    QTest::newRow("debug log a link") << "bob-debug.log" << "link";
    // Opening a FIFO for writing normally waits for a reader, and there is none here. A logger
    // that did so would hang the test instead of failing it.
    QTest::newRow("Error.Log a FIFO") << "Error.Log" << "fifo";
    QTest::newRow("dump another user's") << "Message Dump 00001.Log" << "foreign";
  }
  void logFilesAreTheUsersAlone() {
    QFETCH(QString, name);
    QFETCH(QString, hazard);
    const QString path = Session::ProgramDir() + QLatin1Char('/') + name;
    // Lies outside the program directory, so a write that followed the link would alter a file
    // elsewhere.
    const QString target = work_.path() + QStringLiteral("/elsewhere");
    if (hazard == QLatin1String("link")) {
      QFile t(target);
      QVERIFY(t.open(QIODevice::WriteOnly));
      t.write("precious\n");
      t.close();
      QVERIFY(QFile::link(target, path));
    } else if (hazard == QLatin1String("fifo")) {
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (hazard == QLatin1String("foreign")) {
      // Skipping leaves the function here, before the umask has been touched.
      if (::geteuid() != 0) QSKIP("giving a file to another user needs root");
      QFile t(path);
      QVERIFY(t.open(QIODevice::WriteOnly));
      t.write("theirs\n");
      t.close();
      QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    TextPanel panel;
    // With no bits masked, the mode on disk is the one asked for at creation. A logger relying on
    // the umask for privacy would leave a file that others can read.
    const mode_t oldMask = ::umask(0);
    // LogError writes both Error.Log and the dump, so those two names share a branch; the debug
    // log has its own writer. The old umask returns before the first check, as a failing check
    // leaves the function.
    if (name.endsWith(QLatin1String("debug.log")))
      DebugLog(s).Append(QStringLiteral("trace"));
    else
      LogError(s, QStringLiteral("Boom"), QStringLiteral("r"), QStringLiteral("0"), QStringLiteral("none"), &panel);
    ::umask(oldMask);

    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a link and report on its target.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    if (hazard == QLatin1String("none")) {
      QVERIFY(S_ISREG(st.st_mode));
      // The mask takes in the set-id and sticky bits too, so the mode must be 0600 and nothing
      // more.
      QCOMPARE(int(st.st_mode & 07777), 0600);
      QVERIFY(!ReadAll(path).isEmpty());
    } else if (hazard == QLatin1String("link")) {
      // The link has to remain and its target keep its contents: the logger neither replaces the
      // one nor writes through to the other.
      QVERIFY(S_ISLNK(st.st_mode));
      QCOMPARE(ReadAll(target), QByteArray("precious\n"));
    } else if (hazard == QLatin1String("foreign")) {
      QCOMPARE(ReadAll(path), QByteArray("theirs\n"));
    }
    // The link cases leave their target in work_, the others leave nothing. Any further file would
    // be a log that strayed into the working directory.
    QVERIFY(QDir(work_.path()).entryList(QDir::Files) == QStringList() ||
            QDir(work_.path()).entryList(QDir::Files) == QStringList{QStringLiteral("elsewhere")});
  }

  void unwritableEverywhereIsShown() {
    // Error.Log and the dump name a directory that cannot be opened as a file.
    QDir().mkpath(Session::ProgramDir() + QStringLiteral("/Error.Log"));
    // A fresh home starts counting at 1, so this directory takes the very name the dump will ask
    // for.
    QDir().mkpath(Session::ProgramDir() + QStringLiteral("/Message Dump 00001.Log"));
    Session s;
    TextPanel panel;
    // An empty path is how LogError reports that no dump was written.
    QVERIFY(LogError(s, QStringLiteral("Lost?"), QStringLiteral("r"), QStringLiteral("0"),
                     QStringLiteral("none"), &panel).isEmpty());
    // With both files out of reach the panel is the last place for the error, so its text must be
    // among what was shown.
    QVERIFY(panel.shown.join('|').contains(QStringLiteral("Lost?")));
    // The counter only moves when a dump was written.
    QCOMPARE(s.Store.Read(QStringLiteral("PostHaven"), QStringLiteral("ERROR"), QStringLiteral("Next Message"),
                          QStringLiteral("1")), QStringLiteral("1"));
  }

  // ---- debug log ----

  void debugEntries() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    DebugLog log(s);
    QCOMPARE(log.Path(), Session::ProgramDir() + QStringLiteral("/bob-debug.log"));
    const QDateTime when(QDate(2026, 1, 7), QTime(8, 5, 3));
    QCOMPARE(DebugEntryHeader(when), QStringLiteral("Debug: 07 Jan 26  08:05:03 --------------"));
    // Append writes the header line, the text and an empty line, each ended by CR LF. A line break
    // inside the text stays as it is, and the second entry follows the first instead of replacing
    // it.
    QVERIFY(log.Append(QStringLiteral("+OK ready"), when));
    QVERIFY(log.Append(QStringLiteral("line one\r\nline two"), when));
    QCOMPARE(ReadAll(log.Path()),
             QByteArray("Debug: 07 Jan 26  08:05:03 --------------\r\n+OK ready\r\n\r\n"
                        "Debug: 07 Jan 26  08:05:03 --------------\r\nline one\r\nline two\r\n\r\n"));
    QVERIFY(!(QFile::permissions(log.Path()) & (QFile::ReadOther | QFile::ReadGroup)));
    log.Delete();
    QVERIFY(!QFile::exists(log.Path()));
    log.Delete();  // a missing file is no error
  }

  void masking_data() {
    // user "bob", password "Sesame99"; lines are fed in order to one log.
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QStringList>("written");
    // The length is given because the data starts with a NUL, which would otherwise end the string
    // at once: 1 + 3 + 1 + 8 makes 13 bytes, or 20 characters in base64.
    const QString plain = QString::fromLatin1(QByteArray("\0bob\0Sesame99", 13).toBase64());
    const QString user64 = QString::fromLatin1(QByteArray("bob").toBase64());
    const QString pw64 = QString::fromLatin1(QByteArray("Sesame99").toBase64());
    // The stars match the hidden text in number, eight for eight, so the log still shows its
    // length.
    QTest::newRow("PASS") << QStringList{"PASS Sesame99"} << QStringList{"PASS ********"};
    // The command is recognised in lower case and after a direction mark; mark, spelling and line
    // end are written unchanged.
    QTest::newRow("PASS with direction mark") << QStringList{"> pass Sesame99\r\n"}
                                              << QStringList{"> pass ********\r\n"};
    // What follows PASS is masked even when it is not the session's password, here seven
    // characters.
    QTest::newRow("PASS other password") << QStringList{"C: PASS old-one"} << QStringList{"C: PASS *******"};
    QTest::newRow("AUTH PLAIN initial") << QStringList{"AUTH PLAIN " + plain}
                                        << QStringList{"AUTH PLAIN " + QString(plain.size(), '*')};
    // The bare command announces a payload. The server's "+ " is passed through, the next client
    // line is masked, and the reply after it is plain again.
    QTest::newRow("AUTH PLAIN then payload")
        << QStringList{"AUTH PLAIN", "+ ", plain, "+OK Logged in."}
        << QStringList{"AUTH PLAIN", "+ ", QString(plain.size(), '*'), "+OK Logged in."};
    // Two payloads follow this command, name and password, and both are masked although the
    // server's prompts between them stay readable.
    QTest::newRow("AUTH LOGIN")
        << QStringList{"AUTH LOGIN", "334 VXNlcm5hbWU6", user64, "334 UGFzc3dvcmQ6", pw64, "235 2.7.0 ok"}
        << QStringList{"AUTH LOGIN", "334 VXNlcm5hbWU6", QString(user64.size(), '*'), "334 UGFzc3dvcmQ6",
                       QString(pw64.size(), '*'), "235 2.7.0 ok"};
    // The name comes with the command, so one payload is left. It matches neither encoded value
    // made above and is masked purely because of its place in the exchange.
    QTest::newRow("AUTH LOGIN initial") << QStringList{"AUTH LOGIN " + user64, "334 UGFzc3dvcmQ6", "c2VjcmV0"}
                                        << QStringList{"AUTH LOGIN " + QString(user64.size(), '*'),
                                                       "334 UGFzc3dvcmQ6", "********"};
    // The line starting with * neither counts as the payload nor ends the exchange, so the
    // password after it is still caught. Once the server has said +OK, STAT passes untouched.
    QTest::newRow("client and server marks")
        << QStringList{"C: AUTH LOGIN", "S: + VXNlcm5hbWU6", "C: " + user64, "* SASL step", "S: + UGFzc3dvcmQ6",
                       "C: " + pw64, "S: +OK Logged in.", "C: STAT"}
        << QStringList{"C: AUTH LOGIN", "S: + VXNlcm5hbWU6", "C: " + QString(user64.size(), '*'), "* SASL step",
                       "S: + UGFzc3dvcmQ6", "C: " + QString(pw64.size(), '*'), "S: +OK Logged in.", "C: STAT"};
    // A refusal ends the wait for a payload. Otherwise UIDL would be masked as if it were one.
    QTest::newRow("payload ends at reply") << QStringList{"AUTH PLAIN", "-ERR no", "UIDL"}
                                           << QStringList{"AUTH PLAIN", "-ERR no", "UIDL"};
    // No login is under way here, so the password is found by its text, plain (8 stars) as well as
    // in base64 (12 stars).
    QTest::newRow("password anywhere") << QStringList{"echo Sesame99 and " + pw64}
                                       << QStringList{"echo ******** and " + QString(pw64.size(), '*')};
    // The user name on its own is not masked, and "passes" inside a line is not taken for the
    // command.
    QTest::newRow("ordinary lines") << QStringList{"USER bob", "+OK 2 messages", "RETR 1", "Subject: passes"}
                                    << QStringList{"USER bob", "+OK 2 messages", "RETR 1", "Subject: passes"};
  }
  void masking() {
    QFETCH(QStringList, trace);
    QFETCH(QStringList, written);
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    s.CurrentPassword = QStringLiteral("Sesame99");
    // One log serves the whole row, since masking a payload depends on the lines before it. A new
    // row starts with a new log and so with no login pending.
    DebugLog log(s);
    QStringList out;
    for (const QString& t : trace) out << log.Mask(t);
    QCOMPARE(out, written);
  }

  void passwordNeverReachesTheFile() {
    Session s;
    s.CurrentUser = QStringLiteral("bob");
    // Blanks surround the stored password while the trace carries it without them, so the masking
    // must also hold for the trimmed form.
    s.CurrentPassword = QStringLiteral(" Sesame99 ");
    DebugLog log(s);
    const QByteArray plain = QByteArray("\0bob\0Sesame99", 13).toBase64();
    // The last two lines are hidden payloads because AUTH LOGIN precedes them in the same log;
    // this order has to stay.
    for (const QString& t : {QStringLiteral("PASS Sesame99"), QStringLiteral("AUTH PLAIN ") + QString::fromLatin1(plain),
                             QStringLiteral("AUTH LOGIN"), QStringLiteral("Ym9i"), QStringLiteral("U2VzYW1lOTk=")})
      QVERIFY(log.Append(t));
    const QByteArray file = ReadAll(log.Path());
    QVERIFY(!file.contains("Sesame99"));
    QVERIFY(!file.contains(plain));
    // The closing = is left out of the search, so the encoded password would be found with or
    // without its padding.
    QVERIFY(!file.contains("U2VzYW1lOTk"));
  }
};

TORVEL_TEST_MAIN(TestStatus)
#include "tst_status.moc"
