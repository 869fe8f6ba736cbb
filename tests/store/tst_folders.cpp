// The folder tree and the folder commands.
#include <QMenu>
#include <QtTest>

#include "StoreFixture.h"
#include "core/StatusPanel.h"
#include "util/VbText.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// Folder names given to the store and the tree separate levels with a backslash, as in
// Inbox\Family, while the paths the tests check on disk use a forward slash.
const QString kInbox = QStringLiteral("Inbox");
// The title that the tests expect on the error boxes of the folder commands.
const QString kErr = QStringLiteral("TORVEL Error");

// Records status texts in the order they arrive, so a test can compare the whole sequence.
// ShowStatusText and SetText append to the same list, so a test can't tell which of the two was
// called, and status codes are dropped.
class TestStatus : public StatusPanel {
 public:
  QStringList texts;
  void ShowStatusCode(int) override {}
  void ShowStatusText(const QString& t) override { texts << t; }
  void SetText(const QString& t) override { texts << t; }
  // With no text recorded the index is -1, and QStringList::value answers an index out of range
  // with an empty string instead of asserting.
  QString Text() const override { return texts.value(texts.size() - 1); }
};

// Takes paths with forward slashes below root. mkpath makes missing parents too, so
// "Inbox/Deep/Deeper" also creates Inbox/Deep, and a directory that already exists counts as
// success. A failed QVERIFY marks the test as failed but returns from this helper only.
void MakeDirs(const QString& root, const QStringList& rel) {
  for (const QString& r : rel) QVERIFY(QDir(root).mkpath(r));
}

}  // namespace

// Tests that need a store build their own StoreFixture, so no folder, counter or setting carries
// over from one data row to the next. A command test queues the expected prompts with their
// answers, runs the command, and then asks prompts.Done() whether the script was used up. TestHost
// holds the tree and the caption and logs the calls made to it, so comparing host.calls checks
// both what was called and in which order. QtTest runs a slot once for each row of the slot of the
// same name ending in _data.
class TestFolders : public QObject {
  Q_OBJECT

  // A picture of the tree for a look by eye, when TORVEL_SCREENSHOT_DIR is set.
  static void Shoot(TestHost& host, const QString& name) {
    const QString shots = qEnvironmentVariable("TORVEL_SCREENSHOT_DIR");
    if (shots.isEmpty()) return;
    host.tree.setHeaderHidden(true);
    host.tree.resize(240, 200);
    host.tree.show();
    // The tree has to be on screen before it is grabbed, so the picture shows it laid out at the
    // size set above.
    QVERIFY(QTest::qWaitForWindowExposed(&host.tree));
    // QPixmap::save makes no directories, so the one named by the variable has to exist already.
    QVERIFY(host.tree.grab().save(shots + QLatin1Char('/') + name));
  }
 private Q_SLOTS:
  // A new account has five folders, none of them with messages, so none may show the unread
  // picture, yet each needs an icon.
  void freshAccountTree() {
    StoreFixture fx;
    TestHost host;
    BuildFolderTree(fx.store, host);
    QCOMPARE(host.Shown(), (QStringList{"Inbox", "Queued", "Sent", "Temp", "Trash"}));
    // The exact comparison also proves that building the tree doesn't fill the message list: a
    // Fill entry would make the lists differ.
    QCOMPARE(host.calls, (QStringList{"Headings", "Busy", "Idle"}));
    for (QTreeWidgetItem* it : FolderItems(&host.tree)) {
      QVERIFY(!ShowsUnread(it));
      QVERIFY(!it->icon(0).isNull());
    }
    Shoot(host, QStringLiteral("store_folder_tree.png"));
  }

  void orderHiddenAndSubFolders() {
    StoreFixture fx;
    const QString root = fx.session.UserMailDir();
    // rmdir removes empty directories only. Trash comes back below as the parent of Trash/X, while
    // Queued, Sent and Temp stay away, which shows that the tree lists what is on the disk and not
    // a fixed set.
    for (const char* f : {"Temp", "Sent", "Queued", "Trash"}) QDir(root).rmdir(f);
    // The mixed case tests the sorting, Inbox/Deep/Deeper tests the limit of two levels, the names
    // with a leading dot must be left out, and Inbox/A and Private are there to be hidden by the
    // .hidden files below.
    MakeDirs(root, {"zeta", "alpha", "Beta", "Inbox/B", "Inbox/A", "Trash/X", ".secret",
                    "Inbox/.dot", "Inbox/Deep/Deeper", "Private"});
    // A .hidden file names one folder per line and applies to the directory it lies in. Here
    // "private" has to hide the folder Private, so the names are matched without regard to case,
    // and the lines end once with CR LF and once with LF alone.
    WriteBytes(root + QStringLiteral("/.hidden"), "Attachment\r\nprivate\n");
    WriteBytes(root + QStringLiteral("/Inbox/.hidden"), "A\n");
    WriteBytes(root + QStringLiteral("/afile"), "not a folder");
    TestHost host;
    BuildFolderTree(fx.store, host);
    const QStringList shown = host.Shown();
    // Top level sorted without regard to case; sub-folders as the directory lists them.
    QCOMPARE(shown.mid(0, 2), (QStringList{"alpha", "Beta"}));
    QVERIFY(shown.contains(QStringLiteral("  Inbox\\B")));
    QVERIFY(shown.contains(QStringLiteral("  Inbox\\Deep")));
    QVERIFY(shown.contains(QStringLiteral("  Trash\\X")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("Inbox\\A")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("Deeper")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("secret")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("dot")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("Private")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("Attachment")));
    QVERIFY(!shown.join(' ').contains(QStringLiteral("afile")));
    // Shown() indents sub-folders by two blanks, so lines that begin with a non-blank are the top
    // level.
    QCOMPARE(shown.filter(QRegularExpression("^\\S")),
             (QStringList{"alpha", "Beta", "Inbox", "Trash", "zeta"}));
    // Five top-level folders plus Inbox\B, Inbox\Deep and Trash\X make eight, so nothing
    // unexpected has slipped in beside the names checked above.
    QCOMPARE(shown.size(), 8);
    // The store's own list, read from the disk without a tree, is the tree's order.
    QStringList paths;
    for (const QString& line : shown) paths << line.trimmed();
    QCOMPARE(ListFolders(fx.store), paths);
    // Without a user there is no mail directory to list, and the answer is an empty list instead
    // of the folders of some other directory.
    fx.session.CurrentUser.clear();
    QCOMPARE(ListFolders(fx.store), QStringList());
  }

  // The last argument of AddMessage is the read flag, -1 for read and 0 for unread. Inbox holds
  // one read message and its sub-folder Family an unread one, so Family shows the unread picture
  // and Inbox must not take it over from its child.
  void unreadPictures() {
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"), -1);
    fx.AddMessage(QStringLiteral("Sent"), QStringLiteral("b"), 0);
    QDir(fx.Dir(kInbox)).mkdir(QStringLiteral("Family"));
    fx.AddMessage(QStringLiteral("Inbox\\Family"), QStringLiteral("c"), 0);
    TestHost host;
    BuildFolderTree(fx.store, host);
    QVERIFY(ShowsUnread(FolderItemAt(&host.tree, FolderIndex(&host.tree, QStringLiteral("Inbox\\Family")))));
    Shoot(host, QStringLiteral("store_folder_tree_unread.png"));
    QVERIFY(!ShowsUnread(FolderItemAt(&host.tree, FolderIndex(&host.tree, kInbox))));
    QTreeWidgetItem* sent = FolderItemAt(&host.tree, FolderIndex(&host.tree, QStringLiteral("Sent")));
    QVERIFY(ShowsUnread(sent));
    // QIcon has no equality operator, so the two icons are compared by their pixels at one size.
    QCOMPARE(sent->icon(0).pixmap(16).toImage(), UnreadFolderIcon().pixmap(16).toImage());
    // The store changes only the index and is given no tree, so the picture has to be worked out
    // again by a call of its own.
    fx.store.SetAllReadFlags(QStringLiteral("Sent"), -1);
    RecomputeFolderPicture(fx.store, &host.tree, QStringLiteral("Sent"));
    QVERIFY(!ShowsUnread(sent));
  }

  void selectAndIndex() {
    StoreFixture fx;
    QDir(fx.Dir(kInbox)).mkdir(QStringLiteral("Family"));
    TestHost host;
    BuildFolderTree(fx.store, host);
    // Positions count from 1 down the tree with sub-folders directly after their parent: Inbox is
    // 1, Inbox\Family 2 and Queued 3. That leaves 0 free to mean "not found", and FolderItemAt
    // answers 0 with a null pointer, which callers have to check before use.
    QCOMPARE(FolderIndex(&host.tree, kInbox), 1);
    QCOMPARE(FolderIndex(&host.tree, QStringLiteral("Inbox\\Family")), 2);
    QCOMPARE(FolderIndex(&host.tree, QStringLiteral("Queued")), 3);
    QCOMPARE(FolderIndex(&host.tree, QStringLiteral("inbox")), 0);  // exact comparison
    QCOMPARE(FolderIndex(&host.tree, QStringLiteral("Nowhere")), 0);
    QVERIFY(!FolderItemAt(&host.tree, 0));

    // The trailing underscore is needed because Qt defines signals as a macro.
    int signals_ = 0;
    // Connected after the tree is built, so the count covers SelectFolder alone.
    connect(&host.tree, &QTreeWidget::currentItemChanged, this, [&] { ++signals_; });
    SelectFolder(fx.store, host, QStringLiteral("Inbox\\Family"));
    QCOMPARE(FolderPath(host.tree.currentItem()), QStringLiteral("Inbox\\Family"));
    QCOMPARE(fx.session.CurrentFolder, QStringLiteral("Inbox\\Family"));
    QCOMPARE(host.caption, QStringLiteral("TORVEL - Inbox\\Family"));
    // Selecting from code must stay silent. Otherwise a handler connected to currentItemChanged
    // would run as if the user had clicked the folder.
    QCOMPARE(signals_, 0);
    // No match: the caption changes, the selection stays.
    SelectFolder(fx.store, host, QStringLiteral("Gone"));
    QCOMPARE(host.caption, QStringLiteral("TORVEL - Gone"));
    QCOMPARE(FolderPath(host.tree.currentItem()), QStringLiteral("Inbox\\Family"));
    QCOMPARE(fx.session.CurrentFolder, QStringLiteral("Inbox\\Family"));
  }

  void authentication() {
    StoreFixture fx;
    TestHost host;
    QVERIFY(EnsureAuthenticated(fx.session, fx.prompts));
    // The flag is a string, not a bool. The fixture starts out authenticated, as the check above
    // shows.
    fx.session.Authenticated = QStringLiteral("False");
    const QString text = NotAuthenticatedText();
    QCOMPARE(text.count(CRLF), 6);
    QVERIFY(text.startsWith(QStringLiteral("You have not yet been authenticated by the mail server.\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("the retreive button.   This will validate your password.")));
    // EnsureAuthenticated shows the message itself, so a caller has only to stop when it returns
    // false.
    fx.prompts.ExpectMsg(text, kErr);
    QVERIFY(!EnsureAuthenticated(fx.session, fx.prompts));
    // The folder click and every folder command stop at the message.
    fx.prompts.ExpectMsg(text, kErr).ExpectMsg(text, kErr).ExpectMsg(text, kErr)
        .ExpectMsg(text, kErr).ExpectMsg(text, kErr);
    // Five calls meet five queued messages, one each. No name prompt is queued, so a command that
    // asked for a folder name before checking the login would fail here.
    ShowFolder(fx.store, host, kInbox);
    NewFolder(fx.store, host);
    NewSubFolder(fx.store, host);
    RenameFolder(fx.store, host);
    DeleteFolder(fx.store, host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    // The refused folder click must leave the viewer and the list as they are, without even a
    // Busy.
    QVERIFY(host.calls.isEmpty());
  }

  // The tree is never built here, so "Sent" has no item to select. CurrentFolder changes all the
  // same, unlike with SelectFolder, which keeps the old folder when nothing matches.
  void showFolder() {
    StoreFixture fx;
    TestHost host;
    ShowFolder(fx.store, host, QStringLiteral("Sent"));
    QCOMPARE(host.caption, QStringLiteral("TORVEL - Sent"));
    QCOMPARE(fx.session.CurrentFolder, QStringLiteral("Sent"));
    // The viewer is cleared before the list changes, so no message of the former folder stays
    // visible beside the new list, and Busy and Idle enclose the filling.
    QCOMPARE(host.calls, (QStringList{"ClearViewer", "Busy", "Fill Sent", "Idle", "TrayPlain"}));
  }

  void sendToMenu() {
    StoreFixture fx;
    QDir(fx.Dir(kInbox)).mkdir(QStringLiteral("R&D"));
    TestHost host;
    BuildFolderTree(fx.store, host);
    QMenu menu;
    menu.addAction(QStringLiteral("stale"));
    BuildSendToMenu(&menu, &host.tree);
    const QList<QAction*> acts = menu.actions();
    // The five standard folders plus Inbox\R&D. The action added beforehand must be gone, so the
    // menu is rebuilt and not appended to.
    QCOMPARE(acts.size(), 6);
    QCOMPARE(acts[0]->data().toString(), kInbox);
    QVERIFY(acts[0]->isEnabled());
    QCOMPARE(acts[1]->data().toString(), QStringLiteral("Inbox\\R&D"));
    // A single ampersand in a menu text marks the shortcut letter and would vanish, so it is
    // doubled for display. The data keeps the real path, so code that moves messages has to read
    // the data and never the text.
    QCOMPARE(acts[1]->text(), QStringLiteral("Inbox\\R&&D"));
    QCOMPARE(acts[5]->data().toString(), QStringLiteral("Trash"));
  }

  void moveToTrash() {
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    fx.AddMessage(kInbox, QStringLiteral("b"));
    // MoveToTrash has to cope with a missing Trash folder by making it again.
    QDir(fx.session.UserMailDir()).rmdir(QStringLiteral("Trash"));
    fx.session.CurrentFolder = kInbox;
    // The messages a and b have the numbers 0 and 1 in Inbox. Moving 1 therefore takes b, which
    // gets the number 0 in Trash, because each folder numbers its own messages.
    QVERIFY(MoveToTrash(fx.store, 1));
    QVERIFY(QFileInfo(fx.Dir(QStringLiteral("Trash"))).isDir());
    QCOMPARE(fx.RecordNumbers(QStringLiteral("Trash")), (QList<qint32>{0}));
    // Deleting in Trash files the message again under a new number.
    fx.session.CurrentFolder = QStringLiteral("Trash");
    QVERIFY(MoveToTrash(fx.store, 0));
    QCOMPARE(fx.RecordNumbers(QStringLiteral("Trash")), (QList<qint32>{1}));
    QVERIFY(fx.Consistent(QStringLiteral("Trash")));
    // The id proves that the file behind the new number 1 is still message b, first moved from
    // Inbox and then filed again within Trash.
    QCOMPARE(MessageId(fx.store.MessagePath(QStringLiteral("Trash"), 1)), QStringLiteral("b"));
  }

  void emptyTrash_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("removed");
    QTest::newRow("True") << "True" << true;
    QTest::newRow("False") << "False" << false;
  }
  void emptyTrash() {
    QFETCH(QString, setting);
    QFETCH(bool, removed);
    StoreFixture fx;
    fx.session.Settings.EmptyTrashOnExit = setting;
    fx.AddMessage(QStringLiteral("Trash"), QStringLiteral("a"));
    const QString trash = fx.Dir(QStringLiteral("Trash"));
    EmptyTrash(fx.store);
    // With the setting on, the Trash directory itself goes and not just its files. With "False" it
    // stays untouched.
    QCOMPARE(QFileInfo::exists(trash), !removed);
    EmptyTrash(fx.store);  // a missing Trash is no error
    // Numbering in Trash goes on where it was.
    fx.session.CurrentFolder = kInbox;
    fx.AddMessage(kInbox, QStringLiteral("b"));
    QVERIFY(MoveToTrash(fx.store, 0));
    // Message a had the number 0, so the next one gets 1, even after the whole directory was
    // removed: the counter has to outlive the folder. last() serves both rows, since the list is
    // {1} after emptying and {0, 1} without.
    QCOMPARE(fx.RecordNumbers(QStringLiteral("Trash")).last(), 1);
  }

  // The user's "Empty Trash" asks first and then empties Trash whatever "Empty Trash
  // on Exit" says; Trash stays in the tree, its counter goes on, and a list of Trash is
  // filled again.
  void emptyTrashNow_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes, Trash shown") << "Trash" << true;
    QTest::newRow("yes, Inbox shown") << "Inbox" << true;
    QTest::newRow("no") << "Trash" << false;
  }
  void emptyTrashNow() {
    QFETCH(QString, current);
    QFETCH(bool, yes);
    StoreFixture fx;
    fx.session.Settings.EmptyTrashOnExit = QStringLiteral("False");
    fx.AddMessage(QStringLiteral("Trash"), QStringLiteral("a"));
    fx.AddMessage(QStringLiteral("Trash"), QStringLiteral("b"));
    // A sub-folder of Trash that has to survive, since only the files directly in Trash are
    // removed.
    QVERIFY(QDir(fx.Dir(QStringLiteral("Trash"))).mkdir(QStringLiteral("Old")));
    TestHost host;
    BuildFolderTree(fx.store, host);
    fx.session.CurrentFolder = current;
    fx.session.SelectedNumber = 1;
    bool guarded = false;
    // OnAsk runs while the question is open. The session must count as busy at that moment, so
    // that no other operation starts behind the box, and must be free again once the command
    // returns, whatever the answer.
    fx.prompts.OnAsk = [&] { guarded = fx.session.OperationBusy(); };
    fx.prompts.ExpectMsg(EmptyTrashQuestion(), QStringLiteral("TORVEL - Empty Trash"),
                         yes ? Answer::Yes : Answer::No);
    // Drops the entries from building the tree, so that the "no" row can demand an empty log.
    host.calls.clear();
    EmptyTrashNow(fx.store, host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QVERIFY(guarded);
    QCOMPARE(fx.prompts.lastButtons, Buttons::YesNo);
    QVERIFY(!fx.session.OperationBusy());
    if (!yes) {
      QCOMPARE(fx.RecordNumbers(QStringLiteral("Trash")), (QList<qint32>{0, 1}));
      QVERIFY(host.calls.isEmpty());
      return;
    }
    QVERIFY(fx.store.ReadIndex(QStringLiteral("Trash")).isEmpty());
    QVERIFY(QDir(fx.Dir(QStringLiteral("Trash"))).entryList(QDir::Files).isEmpty());
    QVERIFY(QFileInfo(fx.Dir(QStringLiteral("Trash")) + QStringLiteral("/Old")).isDir());
    QCOMPARE(host.Shown(), (QStringList{"Inbox", "Queued", "Sent", "Temp", "Trash", "  Trash\\Old"}));
    QCOMPARE(fx.session.CurrentFolder, current);
    QCOMPARE(host.caption, QStringLiteral("TORVEL - ") + current);
    const bool trashShown = current == QLatin1String("Trash");
    QCOMPARE(host.calls.contains(QStringLiteral("Fill Trash")), trashShown);
    QCOMPARE(host.calls.contains(QStringLiteral("ClearViewer")), trashShown);
    // The number 1 pointed at a message that has just been deleted if Trash was shown, so it is
    // reset to -1. With Inbox shown it belongs to another list and has to stay.
    QCOMPARE(fx.session.SelectedNumber, trashShown ? -1 : 1);
    // Numbering in Trash goes on where it was.
    fx.session.CurrentFolder = kInbox;
    fx.AddMessage(kInbox, QStringLiteral("c"));
    QVERIFY(MoveToTrash(fx.store, 0));
    // Messages 0 and 1 are gone, yet c gets 2, so a number once used in Trash isn't handed out
    // again.
    QCOMPARE(fx.RecordNumbers(QStringLiteral("Trash")), (QList<qint32>{2}));
  }

  void emptyTrashWithoutUser() {
    StoreFixture fx;
    fx.AddMessage(QStringLiteral("Trash"), QStringLiteral("a"));
    // A user named Trash must not lose his files to a logged-out EmptyTrash.
    const QString other = Session::ProgramDir() + QStringLiteral("/Mail/Trash");
    QVERIFY(QDir().mkpath(other));
    WriteBytes(other + QStringLiteral("/keep.txt"), "keep");
    // With an empty user name, a path put together from Mail, the user and Trash shrinks to
    // Mail/Trash, which is the directory of the user in question.
    fx.session.CurrentUser.clear();
    EmptyTrash(fx.store);
    QVERIFY(QFile::exists(other + QStringLiteral("/keep.txt")));
  }

  // An empty error means the folder is created, "-" means that the command ends without a message,
  // and other texts have to appear in the error box.
  void newFolder_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");  // empty: created
    QTest::addColumn<QString>("created");
    QTest::newRow("plain") << "Family" << "" << "Family";
    QTest::newRow("sub-folder path") << "Inbox\\Family" << "" << "Inbox/Family";
    QTest::newRow("blanks inside") << "My Mail" << "" << "My Mail";
    QTest::newRow("default answer") << "<none>" << "-" << "";
    QTest::newRow("empty") << "" << "-" << "";
    // A QString column can't hold "no answer", so this marker is turned into an empty optional in
    // the test. An empty answer and a cancelled box are thus separate rows.
    QTest::newRow("cancel") << "#cancel" << "-" << "";
    QTest::newRow("exists") << "Inbox" << "already exists" << "";
    QTest::newRow("exists other case") << "INBOX" << "already exists" << "";
    QTest::newRow("blanks only") << "   " << "empty" << "";
    QTest::newRow("dot") << "." << "names no folder" << "";
    QTest::newRow("dot dot") << ".." << "names no folder" << "";
    QTest::newRow("climb") << "..\\escape" << "names no folder" << "";
    // A path that climbs only back to the user's own directory is refused as well, since ".." is
    // checked at each level and not just at the start.
    QTest::newRow("inner climb") << "Inbox\\.." << "names no folder" << "";
    QTest::newRow("slash") << "a/b" << "\"/\"" << "";
    QTest::newRow("control") << "a\tb" << "control character" << "";
    QTest::newRow("three levels") << "a\\b\\c" << "more than 2 levels" << "";
    // The leading backslash makes the first level empty, and an empty level is not skipped.
    QTest::newRow("leading backslash") << "\\abs" << "level" << "";
    QTest::newRow("hidden") << ".cache" << "hidden" << "";
    QTest::newRow("missing parent") << "Nope\\Family" << "does not exist" << "";
  }
  void newFolder() {
    QFETCH(QString, answer);
    QFETCH(QString, error);
    QFETCH(QString, created);
    StoreFixture fx;
    TestHost host;
    BuildFolderTree(fx.store, host);
    // Hidden entries are included, because the ".cache" row could otherwise create its folder
    // unnoticed.
    const QStringList before = QDir(fx.session.UserMailDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::optional<QString> a = answer;
    if (answer == QLatin1String("#cancel")) a = std::nullopt;
    fx.prompts.ExpectInput(QStringLiteral("Enter the name for the new folder."),
                           QStringLiteral("TORVEL New Folder"), a);
    if (!error.isEmpty() && error != QLatin1String("-")) fx.prompts.ExpectMsgContaining(error, kErr);
    host.calls.clear();
    NewFolder(fx.store, host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QCOMPARE(fx.prompts.lastDefault, QStringLiteral("<none>"));
    if (error.isEmpty()) {
      QVERIFY(QFileInfo(fx.session.UserMailDir() + QLatin1Char('/') + created).isDir());
      // The tree is rebuilt and the Inbox shown.
      QVERIFY(FolderIndex(&host.tree, QString(created).replace('/', '\\')) > 0);
      QCOMPARE(fx.session.CurrentFolder, kInbox);
      QVERIFY(host.calls.contains(QStringLiteral("Fill Inbox")));
    } else {
      QCOMPARE(QDir(fx.session.UserMailDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
      QVERIFY(host.calls.isEmpty());
    }
    // The "climb" row would end up here, beside the user's directory, where the comparison of
    // listings above doesn't look.
    QVERIFY(!QFileInfo::exists(Session::ProgramDir() + QStringLiteral("/Mail/escape")));
  }

  void newSubFolder() {
    StoreFixture fx;
    TestHost host;
    fx.session.CurrentFolder = QStringLiteral("Sent");
    // The prompt names the current folder, which becomes the parent. The answer is the new level
    // alone, not a path.
    fx.prompts.ExpectInput(QStringLiteral("Enter the name for the new folder.This will be a sub-folder in the Sent"),
                           QStringLiteral("TORVEL New Folder"), QStringLiteral("Old"));
    NewSubFolder(fx.store, host);
    QVERIFY(QFileInfo(fx.Dir(QStringLiteral("Sent\\Old"))).isDir());
    QVERIFY(FolderIndex(&host.tree, QStringLiteral("Sent\\Old")) > 0);
    QCOMPARE(fx.session.CurrentFolder, kInbox);

    // A third level is made but not shown; a backslash in the answer is refused.
    fx.session.CurrentFolder = QStringLiteral("Sent\\Old");
    fx.prompts.ExpectInputContaining(QStringLiteral("sub-folder in the Sent\\Old"), QString(), QStringLiteral("1999"));
    NewSubFolder(fx.store, host);
    QVERIFY(QFileInfo(fx.Dir(QStringLiteral("Sent\\Old\\1999"))).isDir());
    // The tree stops at two levels, so the lookup gives 0 although the directory exists on disk.
    QCOMPARE(FolderIndex(&host.tree, QStringLiteral("Sent\\Old\\1999")), 0);
    fx.session.CurrentFolder = QStringLiteral("Sent");
    fx.prompts.ExpectInputContaining(QString(), QString(), QStringLiteral("x\\y"))
        .ExpectMsgContaining(QStringLiteral("\"\\\""), kErr);
    NewSubFolder(fx.store, host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
  }

  void renameFolder_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("plain") << "Work" << "Jobs" << "";
    // On a file system that ignores case, WORK already "exists" as Work itself, so the check for
    // an existing target must not refuse this row.
    QTest::newRow("case only") << "Work" << "WORK" << "";
    QTest::newRow("into a sub-folder") << "Work" << "Inbox\\Work" << "";
    QTest::newRow("sub-folder to top level") << "Inbox\\Family" << "Family" << "";
    QTest::newRow("onto existing") << "Work" << "Sent" << "already exists";
    QTest::newRow("onto existing other case") << "Work" << "sent" << "already exists";
    // A POSIX rename silently replaces an empty directory, so the target has to be checked
    // beforehand instead of relying on the rename to fail.
    QTest::newRow("onto empty existing") << "Work" << "Empty" << "already exists";
    // The name itself is valid and the target is free, so this row gets as far as the rename,
    // which fails because a directory can't move into itself.
    QTest::newRow("into itself") << "Work" << "Work\\New" << "could not be renamed";
    QTest::newRow("climb") << "Work" << "..\\Work" << "names no folder";
    QTest::newRow("cancel") << "Work" << "<none>" << "-";
    QTest::newRow("name unchanged") << "Work" << "Work" << "-";
    QTest::newRow("folder gone") << "Gone" << "Jobs" << "does not exist";
  }
  void renameFolder() {
    QFETCH(QString, current);
    QFETCH(QString, answer);
    QFETCH(QString, error);
    StoreFixture fx;
    const QString root = fx.session.UserMailDir();
    MakeDirs(root, {"Work/Sub", "Inbox/Family", "Empty"});
    fx.AddMessage(QStringLiteral("Work"), QStringLiteral("w"));
    fx.AddMessage(QStringLiteral("Inbox\\Family"), QStringLiteral("f"));
    TestHost host;
    BuildFolderTree(fx.store, host);
    fx.session.CurrentFolder = current;
    const QString title = QStringLiteral("TORVEL - Rename Folder");
    // The caution comes before the name is asked for, so it appears even in rows where the user
    // then cancels.
    fx.prompts
        .ExpectMsg(QStringLiteral("Caution!!!!\r\nRenaming a folder may cause problems with various\r\n"
                                  "rules you have in place.   Once the folder is renamed, check\r\n"
                                  "the rules, and modify any necessary rules."),
                   title)
        .ExpectInput(QStringLiteral("Folders previous name: ") + current +
                         QStringLiteral("\r\nEnter the new name for the folder."),
                     title, answer);
    if (!error.isEmpty() && error != QLatin1String("-")) fx.prompts.ExpectMsgContaining(error, kErr);
    RenameFolder(fx.store, host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QCOMPARE(fx.prompts.lastDefault, current);  // the box offers the present name
    // Tells which message has to turn up afterwards. The "Gone" row has no message, and the checks
    // below leave it out.
    const QString id = current == QLatin1String("Work") ? QStringLiteral("w") : QStringLiteral("f");
    if (error.isEmpty()) {
      // The old path must be gone, except when only the case changed: where the file system
      // ignores case, Work is still found after the folder has become WORK.
      QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + QString(current).replace('\\', '/')) ||
              answer.compare(current, Qt::CaseInsensitive) == 0);
      QCOMPARE(MessageId(fx.store.MessagePath(answer, 0)), id);
      QCOMPARE(host.caption, QStringLiteral("TORVEL - ") + answer);
      if (!answer.contains('\\')) QCOMPARE(fx.session.CurrentFolder, answer);
      // A fresh counter under the new name does not reuse number 0.
      QCOMPARE(fx.store.NextMessageNumber(answer), 1);
    } else if (current != QLatin1String("Gone")) {
      // A refused rename leaves the message under its old path, and the folder Empty is neither
      // replaced nor removed.
      QCOMPARE(MessageId(fx.store.MessagePath(current, 0)), id);
      QVERIFY(QFileInfo(root + QStringLiteral("/Empty")).isDir());
    }
    // The tree matches the disk.
    TestHost fresh;
    BuildFolderTree(fx.store, fresh);
    if (error != QLatin1String("-")) QCOMPARE(host.Shown(), fresh.Shown());
  }

  void deleteFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("messages");
    // One entry for each question in order. The second question comes only when the folder holds
    // messages, so the rows without messages have a single answer.
    QTest::addColumn<QList<int>>("answers");  // Yes = 1, No = 0
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty, yes") << "Work" << false << QList<int>{1} << true << "";
    QTest::newRow("empty, no") << "Work" << false << QList<int>{0} << false << "";
    QTest::newRow("messages, yes yes") << "Work" << true << QList<int>{1, 1} << true << "";
    QTest::newRow("messages, yes no") << "Work" << true << QList<int>{1, 0} << false << "";
    QTest::newRow("sub-folder") << "Inbox\\Family" << true << QList<int>{1, 1} << true << "";
    // The refusal comes after both questions are answered with Yes, and the message in Inbox has
    // to be there still.
    QTest::newRow("holds sub-folders") << "Inbox" << true << QList<int>{1, 1} << false << "sub-folders";
    // An empty folder name must not be taken for the user's own directory, which would put all
    // mail at risk.
    QTest::newRow("no folder selected") << "" << false << QList<int>{1} << false << "does not exist";
    QTest::newRow("climb") << ".." << false << QList<int>{1} << false << "does not exist";
  }
  void deleteFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, messages);
    QFETCH(QList<int>, answers);
    QFETCH(bool, deleted);
    QFETCH(QString, error);
    StoreFixture fx;
    const QString root = fx.session.UserMailDir();
    MakeDirs(root, {"Work", "Inbox/Family"});
    // A file directly in the user's directory, which would be lost if an empty or climbing name
    // led the deletion there.
    WriteBytes(root + QStringLiteral("/XUIDL.MSG"), "seen ids");
    if (messages && !folder.isEmpty()) fx.AddMessage(folder, QStringLiteral("x"));
    // A file that is no message. It doesn't raise the second question, so "empty, yes" deletes the
    // folder together with this file after one answer.
    WriteBytes(fx.Dir(folder.isEmpty() ? QStringLiteral("Work") : folder) + QStringLiteral("/notes.txt"), "n");
    TestHost host;
    BuildFolderTree(fx.store, host);
    fx.session.CurrentFolder = folder;
    const QString title = QStringLiteral("TORVEL - Delete Folder");
    fx.prompts.ExpectMsg(QStringLiteral("Do you want to delete the folder ") + folder + QStringLiteral(" ?"), title,
                         answers[0] ? Answer::Yes : Answer::No);
    if (answers.size() > 1)
      fx.prompts.ExpectMsg(QStringLiteral("Files stilll exist in this folder. \r\nIf these mail messages are "
                                          "important, then \r\nmove them to other folders first.\r\n"
                                          "You you still want to delete this folder?"),
                           title, answers[1] ? Answer::Yes : Answer::No);
    if (!error.isEmpty()) fx.prompts.ExpectMsgContaining(error, kErr);
    DeleteFolder(fx.store, host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    // The empty name and ".." have no folder of their own to look for, so the checks on root below
    // cover them.
    if (!folder.isEmpty() && folder != QLatin1String(".."))
      QCOMPARE(QFileInfo::exists(fx.Dir(folder)), !deleted);
    if (!deleted && messages) QCOMPARE(MessageId(fx.store.MessagePath(folder, 0)), QStringLiteral("x"));
    // Nothing outside the folder is touched.
    QVERIFY(QFile::exists(root + QStringLiteral("/XUIDL.MSG")));
    QVERIFY(QFileInfo(root).isDir());
    if (deleted) {
      QCOMPARE(FolderIndex(&host.tree, folder), 0);
      QCOMPARE(fx.session.CurrentFolder, kInbox);
    }
  }

  void reindexFolders() {
    StoreFixture fx;
    TestStatus status;
    fx.store.Status = &status;
    QDir(fx.Dir(kInbox)).mkdir(QStringLiteral("Family"));
    // The file is written past the store, so neither an index record nor a counter knows of it.
    // Re-indexing has to find the number 4 from the file alone.
    WriteBytes(fx.store.MessagePath(QStringLiteral("Inbox\\Family"), 4), MessageText(QStringLiteral("f")));
    TestHost host;
    BuildFolderTree(fx.store, host);
    fx.session.CurrentFolder = QStringLiteral("Inbox\\Family");
    QTreeWidgetItem* family = FolderItemAt(&host.tree, FolderIndex(&host.tree, QStringLiteral("Inbox\\Family")));
    SetFolderPicture(family, true);  // as it was before: an unread message listed
    host.calls.clear();
    ReindexFolders(fx.store, host);
    // Folders are worked through in the order of the tree, sub-folders included, and the last text
    // puts back the normal status line.
    QCOMPARE(status.texts, (QStringList{"Re-Indexing Inbox", "Re-Indexing Inbox\\Family", "Re-Indexing Queued",
                                        "Re-Indexing Sent", "Re-Indexing Temp", "Re-Indexing Trash",
                                        "TESTER - Offline"}));
    // The pictures and the list show the new indexes.
    // The pictures and the list show the new indexes, where every message is read.
    QCOMPARE(host.calls, (QStringList{"Busy", "Fill Inbox\\Family", "Idle"}));
    QVERIFY(!ShowsUnread(family));
    QCOMPARE(fx.RecordNumbers(QStringLiteral("Inbox\\Family")), QList<qint32>{4});
    // The counter holds the next free number, one above the highest file found: 4 gives 5. Folders
    // without messages get 1, as Trash shows below.
    QCOMPARE(fx.Counter(QStringLiteral("Inbox\\Family")), QStringLiteral("5"));
    QCOMPARE(fx.Counter(QStringLiteral("Trash")), QStringLiteral("1"));
  }

  // An empty folder value means a cancelled second box when the choice is "1". With other choices
  // that box isn't shown and the value goes unused.
  void debugOptions_data() {
    QTest::addColumn<std::optional<QString>>("choice");
    QTest::addColumn<std::optional<QString>>("folder");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("reindexed");
    // The box itself offers "InBox", so the name has to be matched to the folder Inbox without
    // regard to case.
    QTest::newRow("1, InBox") << std::optional<QString>("1") << std::optional<QString>("InBox") << "" << true;
    QTest::newRow("1, blanks around") << std::optional<QString>("1") << std::optional<QString>(" Inbox ") << "" << true;
    QTest::newRow("2") << std::optional<QString>("2") << std::optional<QString>() << "" << false;
    QTest::newRow("cancelled") << std::optional<QString>() << std::optional<QString>() << "" << false;
    QTest::newRow("folder cancelled") << std::optional<QString>("1") << std::optional<QString>() << "" << false;
    QTest::newRow("no such folder") << std::optional<QString>("1") << std::optional<QString>("Nope") << "does not exist" << false;
    QTest::newRow("climb") << std::optional<QString>("1") << std::optional<QString>("..\\..") << "names no folder" << false;
  }
  void debugOptions() {
    QFETCH(std::optional<QString>, choice);
    QFETCH(std::optional<QString>, folder);
    QFETCH(QString, error);
    QFETCH(bool, reindexed);
    StoreFixture fx;
    TestStatus status;
    fx.store.Status = &status;
    WriteBytes(fx.store.MessagePath(kInbox, 2), MessageText(QStringLiteral("a")));
    fx.prompts.ExpectInput(QStringLiteral("Select from the options below.\r\n1. Re-Index a specific Folder\r\n"),
                           QStringLiteral("TORVEL Debug Options"), choice);
    // An empty optional never equals a string, so the cancelled row queues no second prompt.
    if (choice == QStringLiteral("1"))
      fx.prompts.ExpectInput(QStringLiteral("Enter the Folder Name"), QStringLiteral("TORVEL - Reindex Folder"), folder);
    if (!error.isEmpty()) fx.prompts.ExpectMsgContaining(error, kErr);
    TestHost host;
    BuildFolderTree(fx.store, host);
    fx.session.CurrentFolder = kInbox;
    QTreeWidgetItem* inbox = FolderItemAt(&host.tree, FolderIndex(&host.tree, kInbox));
    SetFolderPicture(inbox, true);  // as it was before: an unread message listed
    host.calls.clear();
    DebugOptions(fx.store, &host);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QCOMPARE(fx.RecordNumbers(kInbox), reindexed ? QList<qint32>{2} : QList<qint32>{});
    if (reindexed) {
      // The status text repeats the name as typed, so the blanks in " Inbox " show up here
      // although the lookup ignores them.
      QCOMPARE(status.texts, (QStringList{QStringLiteral("Re-Indexing ") + *folder, "TESTER - Offline"}));
      QCOMPARE(fx.prompts.lastDefault, QStringLiteral("InBox"));
      // The name typed as "InBox" or " Inbox " has to be recognised as the folder on show, or its
      // list would keep the old index.
      QCOMPARE(host.calls, QStringList{QStringLiteral("Fill Inbox")});
    }
    // The unread picture was set by hand, so it stays where nothing was re-indexed and goes only
    // when the picture is worked out from the new index.
    QCOMPARE(ShowsUnread(inbox), !reindexed);  // re-indexed messages are read
  }

  void folderNameChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "Work" << 2 << true;
    QTest::newRow("two levels") << "Inbox\\Work" << 2 << true;
    QTest::newRow("two levels, one allowed") << "Inbox\\Work" << 1 << false;
    QTest::newRow("trailing backslash") << "Work\\" << 2 << false;
    // Only a level that consists of dots alone is refused, not dots within a name.
    QTest::newRow("dots inside a name") << "a..b" << 2 << true;
    // DEL is the one ASCII control character above the blank, so a test for codes below 0x20 alone
    // would let it through.
    QTest::newRow("DEL") << "a\x7f" << 2 << false;
    QTest::newRow("newline") << "a\nb" << 2 << false;
    QTest::newRow("unicode") << QString::fromUtf8("Grüße") << 2 << true;
  }
  void folderNameChecks() {
    QFETCH(QString, name);
    QFETCH(int, levels);
    QFETCH(bool, ok);
    // CheckFolderName returns the text of the objection, and an empty text means that the name is
    // allowed. The wording is checked by the newFolder rows.
    QCOMPARE(CheckFolderName(name, levels).isEmpty(), ok);
  }
};

TORVEL_TEST_MAIN(TestFolders)
#include "tst_folders.moc"
