// The windows Address Book, Add New Address and Group List.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

#include "BookFixture.h"
#include "addressbook/windows/AddressWindows.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// The compose window as the address book sees it.
struct RecordingCompose : AddressBookHost {
  QStringList calls;
  void MailTo(Box box, const QString& recipient) override {
    // Indexed by the value of Box, so the order here has to follow the order of that enum.
    const char* names[] = {"To", "CC", "BCC"};
    calls << QLatin1String(names[int(box)]) + QStringLiteral(": ") + recipient;
  }
};

// A cell that was not filled has no item at all and reads as an empty string, which keeps the
// result as long as the grid is wide.
QStringList Row(const QTableWidget* grid, int row) {
  QStringList cells;
  for (int c = 0; c < grid->columnCount(); ++c) cells << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
  return cells;
}

// Written in name order: Bob has no name and comes first, so he is row 0 and Jane is row 1 in the
// tests below. A QVERIFY that fails here leaves only this helper, not the calling test.
void WriteBook(const BookFixture& f) {
  QVERIFY(WriteBytes(f.BookPath(), Encode({Entry("bob@y.org", "", "bob", "Work"),
                                           Entry("jane@x.org", "Jane Doe", "jd", "Family;Work")})));
}

}  // namespace

// Drives the real windows through their public widgets and menu actions, then checks both the grid
// and the file behind it. Questions the address book would ask are answered by the fixture's
// scripted prompts, and each test starts from a fresh home directory.
class TestAddressWindows : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void addAddressRefusesWithStatusLine() {
    BookFixture f;
    // "jane" has no "@", so the form is refused.
    fAddAddress dlg(f.session, AddressForm{"jane", "", "", ""});
    dlg.show();
    QVERIFY(!dlg.Save());
    // A child widget counts as visible only while its window is shown, hence the show() above.
    QVERIFY(dlg.aStatus->isVisible());
    QCOMPARE(dlg.aStatus->text(), QStringLiteral("E-Mail address is invalid"));
    QVERIFY(dlg.TimerStatus->isActive());
    QCOMPARE(dlg.TimerStatus->interval(), 2000);
    QVERIFY(dlg.isVisible());
    // Raises the timer's signal by hand, so the test does not have to wait for the interval.
    QMetaObject::invokeMethod(dlg.TimerStatus, "timeout");  // two seconds later
    QVERIFY(!dlg.aStatus->isVisible());

    // 21 characters before the "@", one more than the field holds.
    dlg.aAddress->setText(QString(21, 'u') + "@x.org");  // would be cut to somebody else
    QVERIFY(!dlg.Save());
    QVERIFY(dlg.aStatus->text().contains("20 characters"));

    dlg.aAddress->setText("jane@x.org");
    dlg.aName->setText("Jane Doe");
    QVERIFY(dlg.Save());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // A successful Save closes the dialog, and Form still returns what was typed.
    QCOMPARE(dlg.Form(), (AddressForm{"jane@x.org", "Jane Doe", "", ""}));
  }

  void groupsMenu() {
    BookFixture f;
    {
      // Without stored group names the menu holds a single item labelled "Group". The block ends
      // this dialog before the names are written, and the next one is built afterwards to pick
      // them up.
      fAddAddress none(f.session, AddressForm{});
      QCOMPARE(none.Groups->actions().size(), 1);
      QCOMPARE(none.Groups->actions().first()->text(), QStringLiteral("Group"));
    }
    WriteGroupNames(f.session, {"Family", "Work"});
    fAddAddress dlg(f.session, AddressForm{});
    const QList<QAction*> items = dlg.Groups->actions();
    QCOMPARE(items.size(), 2);
    // Names are added in the order they are picked, not in menu order: "Work" goes into the empty
    // field as it is, "Family" follows after a ";".
    items.at(1)->trigger();
    QCOMPARE(dlg.aGroup->text(), QStringLiteral("Work"));
    items.at(0)->trigger();
    QCOMPARE(dlg.aGroup->text(), QStringLiteral("Work;Family"));
  }

  void gridShowsTheBook() {
    BookFixture f;
    WriteBook(f);
    fAddressBook w(f.session, f.prompts);
    w.show();
    // The column widths checked below depend on the real size of the viewport, which is settled
    // once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.FillAddressGrid();
    QCOMPARE(w.windowTitle(), QStringLiteral("Address Book"));
    QStringList headings;
    for (int c = 0; c < 4; ++c) headings << w.fGrid->horizontalHeaderItem(c)->text();
    QCOMPARE(headings, (QStringList{"E-Mail Name", "Name", "Alias", "Group"}));
    QCOMPARE(w.fGrid->rowCount(), 2);
    QCOMPARE(Row(w.fGrid, 0), (QStringList{"bob@y.org", "", "bob", "Work;"}));
    QCOMPARE(Row(w.fGrid, 1), (QStringList{"jane@x.org", "Jane Doe", "jd", "Family;Work;"}));
    // Columns share the width, a quarter each.
    QCOMPARE(w.fGrid->columnWidth(0), w.fGrid->viewport()->width() / 4);
    // An emptied book shows no rows.
    QVERIFY(DeleteEntries(f.session, "bob@y.org") && DeleteEntries(f.session, "jane@x.org"));
    // The entries were deleted directly in the file, so the grid has to be filled again to show
    // it.
    w.FillAddressGrid();
    QCOMPARE(w.fGrid->rowCount(), 0);
  }

  void newEditDelete() {
    BookFixture f;
    WriteBook(f);
    fAddressBook w(f.session, f.prompts);
    w.FillAddressGrid();

    // The answer has to be queued before the menu item is triggered, because the window is asked
    // for during trigger().
    f.prompts.ExpectAddAddress("", AddressForm{"ann@w.org", "Ann Lee", "al", "Friends"});
    w.menu_address_new->trigger();
    // "Ann Lee" sorts after Bob's empty name and before "Jane Doe", so the new entry becomes row 1
    // and Jane moves to row 2.
    QCOMPARE(Addresses(ReadAddressBook(f.session)), (QStringList{"bob@y.org", "ann@w.org", "jane@x.org"}));
    QCOMPARE(Row(w.fGrid, 1), (QStringList{"ann@w.org", "Ann Lee", "al", "Friends;"}));

    // Cancel changes nothing.
    const QByteArray before = ReadBytes(f.BookPath());
    // nullopt stands for a cancelled window; the file is then compared byte for byte.
    f.prompts.ExpectAddAddress("", std::nullopt);
    w.menu_address_new->trigger();
    QCOMPARE(ReadBytes(f.BookPath()), before);

    // Edit opens the window with the current row and replaces the entry.
    w.fGrid->setCurrentCell(2, 0);
    f.prompts.ExpectAddAddress("jane@x.org", AddressForm{"jane@x.org", "Jane Roe", "jd", "Family;"});
    w.menu_address_edit->trigger();
    // The window was offered the old entry, with its groups as the column shows them, including
    // the last ";".
    QCOMPARE(f.prompts.lastAddressForm, (AddressForm{"jane@x.org", "Jane Doe", "jd", "Family;Work;"}));
    // "Jane Roe" still sorts after "Ann Lee", so the edited entry keeps its place at index 2.
    QCOMPARE(ReadAddressBook(f.session).at(2).EntryName, QStringLiteral("Jane Roe"));
    QCOMPARE(Row(w.fGrid, 2).at(3), QStringLiteral("Family;"));

    // Delete removes the current row's address.
    w.fGrid->setCurrentCell(0, 0);
    w.menu_address_delete->trigger();
    // Row 0 was Bob, so Ann and Jane are left, in the file and in the grid.
    QCOMPARE(Addresses(ReadAddressBook(f.session)), (QStringList{"ann@w.org", "jane@x.org"}));
    QCOMPARE(w.fGrid->rowCount(), 2);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  void mailToCompose() {
    BookFixture f;
    WriteBook(f);
    RecordingCompose compose;
    fAddressBook w(f.session, f.prompts, &compose);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.FillAddressGrid();
    // visualRect gives viewport coordinates, which is why the clicks go to the viewport and not to
    // the grid.
    const QRect bob = w.fGrid->visualRect(w.fGrid->model()->index(0, 1));
    // A single click must not mail anyone: the calls compared below hold just one "To", from the
    // double-click.
    QTest::mouseClick(w.fGrid->viewport(), Qt::LeftButton, {}, bob.center());
    QTest::mouseDClick(w.fGrid->viewport(), Qt::LeftButton, {}, bob.center());
    w.fGrid->setCurrentCell(1, 0);
    w.menu_mailto_cc->trigger();
    w.menu_mailto_bcc->trigger();
    // Bob has no name and is passed as a bare address; Jane gets the form with her name and the
    // address in angle brackets.
    QCOMPARE(compose.calls, (QStringList{"To: bob@y.org", "CC: Jane Doe <jane@x.org>", "BCC: Jane Doe <jane@x.org>"}));
    // An empty field takes the recipient without a comma in front.
    QCOMPARE(AppendRecipient("", "bob@y.org"), QStringLiteral("bob@y.org"));
    QCOMPARE(AppendRecipient("jd", "bob@y.org"), QStringLiteral("jd, bob@y.org"));
  }

  void groupList() {
    BookFixture f;
    WriteBook(f);
    WriteGroupNames(f.session, {"Family", "Work"});
    fAddressBook w(f.session, f.prompts);
    w.FillAddressGrid();
    w.fGrid->setCurrentCell(0, 0);
    // The group list the Groups item opens, modal.
    bool drove = false;
    // The menu item opens a modal window and blocks until it closes, so the steps that drive it
    // are queued first and run in that window's event loop.
    QTimer::singleShot(0, this, [&] {
      auto* groups = qobject_cast<fGroups*>(QApplication::activeModalWidget());
      // On failure this leaves only the lambda, so the test needs drove to notice that the steps
      // did not run to the end.
      QVERIFY(groups);
      fGroups& g = *groups;
      QCOMPARE(g.windowTitle(), QStringLiteral("Group List"));
      QCOMPARE(g.gList->toPlainText(), QStringLiteral("Family\nWork\n"));
      // A double-click on a word puts it into the current row's groups.
      g.show();
      QVERIFY(QTest::qWaitForWindowExposed(&g));
      // Block 1 is the second line, "Work". One step to the right puts the cursor inside the word,
      // so the double-click selects that word.
      QTextCursor work(g.gList->document()->findBlockByNumber(1));
      work.movePosition(QTextCursor::Right);
      const QRect word = g.gList->cursorRect(work);
      QTest::mouseDClick(g.gList->viewport(), Qt::LeftButton, {}, word.center());
      // Blank lines are dropped; a name too long for a slot is refused, the window stays.
      g.gList->setPlainText("Family\n\n  Friends  \nColleagues12\n");
      // "Colleagues12" has 12 characters for a slot of 10, so closing brings up a message and the
      // window stays open.
      f.prompts.ExpectMsgContaining("Colleagues12", "");
      g.reject();
      QVERIFY(g.isVisible());
      g.gList->setPlainText("Family\n\n  Friends  \nWork\n");
      // With names that fit, closing stores the list; the blanks around "Friends" and the empty
      // line are gone when it is read back below.
      g.reject();
      QVERIFY(!g.isVisible());
      drove = true;
    });
    w.menu_options_groups->trigger();
    QVERIFY(drove);
    // Bob was in "Work" already; the double-click adds the name a second time.
    QCOMPARE(Row(w.fGrid, 0).at(3), QStringLiteral("Work;Work;"));
    QCOMPARE(ReadGroupNames(f.session), (QStringList{"Family", "Friends", "Work"}));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));

    // Opening and closing without a change leaves the list as it was.
    QTimer::singleShot(0, this, [] {
      // Closes the window without touching the text, so what is stored must match what was loaded.
      if (auto* g = qobject_cast<fGroups*>(QApplication::activeModalWidget())) g->reject();
    });
    w.menu_options_groups->trigger();
    QCOMPARE(ReadGroupNames(f.session), (QStringList{"Family", "Friends", "Work"}));
  }

  // Not a test: pictures of the three windows for a look at them. Runs when
  // TORVEL_SHOTS names a directory, on a real display.
  void screenshots() {
    const QString dir = qEnvironmentVariable("TORVEL_SHOTS");
    if (dir.isEmpty()) QSKIP("TORVEL_SHOTS not set");
    QDir().mkpath(dir);
    BookFixture f;
    QVERIFY(WriteBytes(f.BookPath(), Encode({Entry("ann@w.org", "Ann Lee", "al", "Friends"),
                                             Entry("bob@y.org", "", "bob", "Work"),
                                             Entry("jane.doe@example.org", "Jane Doe", "jd", "Family;Work"),
                                             Entry("zoe@x.org", "Zoë Ærø", "zoe", "")})));
    WriteGroupNames(f.session, {"Family", "Work", "Friends"});
    auto shoot = [&](const QString& name) {
      QTest::qWait(800);  // a loaded machine may take a while to map a window
      // Window 0 stands for the whole screen, so menus and overlapping windows are in the picture
      // as well.
      QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
    };
    fAddressBook w(f.session, f.prompts);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    shoot("addressbook");
    // The address "jane" is invalid on purpose: Save() below is refused and the picture shows the
    // status line.
    fAddAddress add(f.session, AddressForm{"jane", "Jane Doe", "jd", "Family"}, &w, &w);
    add.show();
    QTest::qWait(200);
    add.Save();
    shoot("addaddress");
    // popup() returns at once, where exec() would block until the menu closes and no picture could
    // be taken.
    add.Groups->popup(add.aGroup->mapToGlobal(QPoint(10, add.aGroup->height())));
    shoot("addaddress-groups");
    add.Groups->hide();
    add.hide();
    fGroups groups(f.session, f.prompts, &w);
    // Shown without exec() for the same reason: the picture is taken from this function while the
    // window is open.
    groups.show();
    shoot("groups");
    groups.hide();
  }
};

TORVEL_TEST_MAIN(TestAddressWindows)
#include "tst_addresswindows.moc"
