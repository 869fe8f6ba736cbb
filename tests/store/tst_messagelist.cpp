// The message list: its columns, order, filling, and what a click, a double click, a
// key and the right button do.
#include <QtTest>

#include <QHeaderView>

#include "ListFixture.h"

using namespace torvel;
using namespace torvel::test;

// Drives the message list through a ListFixture that init builds anew for each test and each data
// row. A test files messages with Add, calls FillMessageList, acts on the list or the view, and
// then compares the rows, the session, the index records and the calls the fixture has recorded.
// The list counts its heading as row 0, so messages begin at row 1, while the model's own rows
// begin at 0. Each order test sets the sort settings first, because the list is sorted as it is
// filled.
class TestMessageList : public QObject {
  Q_OBJECT

  std::unique_ptr<ListFixture> fx;

  // Four messages filed in this order (numbers 0 to 3).
  void FileFour() {
    // Numbers 0 and 3 share the same second, which gives the date order a tie. Numbers 1 and 3
    // have subjects that differ only in case.
    fx->Add("Inbox", "beta", "Zed <z@x.org>", Serial(1996, 12, 20, 10, 0, 0));
    fx->Add("Inbox", "Alpha", "amy@x.org", Serial(1997, 1, 15, 9, 0, 0));
    fx->Add("Inbox", "gamma", "Bob <b@x.org>", Serial(1995, 3, 3, 8, 30, 0));
    fx->Add("Inbox", "alpha", "Bob <b@y.org>", Serial(1996, 12, 20, 10, 0, 0));
  }

 private Q_SLOTS:
  void init() { fx = std::make_unique<ListFixture>(); }
  void cleanup() {
    // A prompt that was expected but never came fails here, with the report as its text. QVERIFY2
    // returns at once on failure, so the reset below is then skipped and the next init replaces
    // the fixture instead.
    QVERIFY2(fx->prompts.Done(), qPrintable(fx->prompts.Report()));
    fx.reset();
  }

  void order_data() {
    QTest::addColumn<QString>("sortOrder");
    QTest::addColumn<QString>("ascending");
    QTest::addColumn<QStringList>("subjects");
    // 1995 before December 1996 before January 1997: years count first. The two of the
    // same second keep their index order.
    QTest::newRow("date") << "Date" << "True" << QStringList{"gamma", "beta", "alpha", "Alpha"};
    // Descending is the exact reverse of ascending, ties included: alpha (number 3) now stands
    // before beta (number 0), although both have the same date.
    QTest::newRow("date descending") << "Date" << "False"
                                     << QStringList{"Alpha", "alpha", "beta", "gamma"};
    QTest::newRow("subject") << "Subject" << "True" << QStringList{"Alpha", "alpha", "beta", "gamma"};
    QTest::newRow("subject descending") << "Subject" << "False"
                                        << QStringList{"gamma", "beta", "alpha", "Alpha"};
    // Case does not count in the sender order: amy comes before Bob, whereas a plain comparison of
    // character codes would put the capital B first.
    QTest::newRow("sender") << "Sender" << "True" << QStringList{"Alpha", "gamma", "alpha", "beta"};
    QTest::newRow("setting in other case") << "sender" << "True"
                                           << QStringList{"Alpha", "gamma", "alpha", "beta"};
    // No column sorts by "Size", so the messages stay as filed, numbers 0, 1, 2, 3.
    QTest::newRow("unknown order keeps the index order")
        << "Size" << "True" << QStringList{"beta", "Alpha", "gamma", "alpha"};
  }
  void order() {
    QFETCH(QString, sortOrder);
    QFETCH(QString, ascending);
    QFETCH(QStringList, subjects);
    FileFour();
    fx->session.Settings.SortOrder = sortOrder;
    fx->session.Settings.SortAscending = ascending;
    fx->list->FillMessageList("Inbox");
    QCOMPARE(fx->Subjects(), subjects);
    // Four messages and the heading row make five. Filling also makes the first message the
    // current row.
    QCOMPARE(fx->list->Rows(), 5);
    QCOMPARE(fx->list->CurrentRow(), 1);
  }

  void columns() {
    // The blanks around the sender and the subject are there to be trimmed in columns 0 and 3. The
    // -1 files the message as read, the 0 in the next call as unread.
    fx->Add("Inbox", "  Hello there ", " Ann <ann@x.org> ", Serial(1997, 3, 5, 14, 7, 9), -1, "RF");
    fx->Add("Inbox", "Second", "b@x.org", Serial(2003, 11, 30, 0, 0, 0), 0);
    fx->list->FillMessageList("Inbox");
    MessageListModel* m = fx->list->Model();
    QCOMPARE(m->columnCount(), 6);
    QStringList headings;
    for (int c = 0; c < 6; ++c) headings << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headings, (QStringList{"Sender", "Rd", "St", "Subject", "Sent", ""}));
    QCOMPARE(fx->Column(0), (QStringList{"Ann <ann@x.org>", "b@x.org"}));
    QCOMPARE(fx->Column(2), (QStringList{"RF", ""}));
    QCOMPARE(fx->Column(3), (QStringList{"Hello there", "Second"}));
    // The year has two digits, and the time is on the 24-hour clock with its seconds.
    QCOMPARE(fx->Column(4), (QStringList{"05 Mar 97 14:07:09", "30 Nov 03 00:00:00"}));
    QCOMPARE(fx->Column(5), (QStringList{"0", "1"}));
    // Each row carries its number as data; the heading row holds none.
    QCOMPARE(m->data(m->index(1, 3), MessageListModel::NumberRole).toInt(), 1);
    // NumberAt takes list rows, so row 0 is the heading and gives -1, and rows 1 and 2 give the
    // numbers 0 and 1.
    QCOMPARE((QList<qint32>{fx->list->NumberAt(0), fx->list->NumberAt(1), fx->list->NumberAt(2)}),
             (QList<qint32>{-1, 0, 1}));
    // The read picture and the unread one, centred like the status letters.
    QCOMPARE(m->data(m->index(0, 1), MessageListModel::ReadRole).toBool(), true);
    QCOMPARE(m->data(m->index(1, 1), MessageListModel::ReadRole).toBool(), false);
    // The pictures are compared as QImage because QPixmap has no comparison of its pixels.
    QCOMPARE(m->data(m->index(0, 1), Qt::DecorationRole).value<QPixmap>().toImage(),
             ReadPicture().toImage());
    QCOMPARE(m->data(m->index(1, 1), Qt::DecorationRole).value<QPixmap>().toImage(),
             UnreadPicture().toImage());
    // Were both pictures alike, the two comparisons above would pass even with the pictures
    // swapped.
    QVERIFY(ReadPicture().toImage() != UnreadPicture().toImage());
    QCOMPARE(ReadPicture().size(), QSize(16, 16));
    for (int c : {1, 2})
      QCOMPARE(m->data(m->index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>(),
               Qt::Alignment(Qt::AlignCenter));
    // Only the left flag is tested, so a vertical alignment may be combined with it.
    for (int c : {0, 3, 4, 5})
      QVERIFY(m->data(m->index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
  }

  void sentHeading_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("heading");
    QTest::newRow("Sent") << "Sent" << "Sent to";
    // Only the folder Sent itself changes the heading; a folder below it keeps "Sender".
    QTest::newRow("sub-folder of Sent") << "Sent\\Old" << "Sender";
    QTest::newRow("Inbox") << "Inbox" << "Sender";
  }
  void sentHeading() {
    QFETCH(QString, folder);
    QFETCH(QString, heading);
    QDir().mkpath(fx->Dir("Sent") + "/Old");
    // Sent is filled first, so the heading already reads "Sent to" and the other two rows show
    // that it changes back.
    fx->list->FillMessageList("Sent");
    fx->list->FillMessageList(folder);
    QCOMPARE(fx->list->Model()->headerData(0, Qt::Horizontal).toString(), heading);
  }

  void emptyOrMissingIndex_data() {
    QTest::addColumn<bool>("indexFile");
    QTest::newRow("missing index") << false;
    QTest::newRow("empty index") << true;
  }
  void emptyOrMissingIndex() {
    QFETCH(bool, indexFile);
    FileFour();
    // The list first holds the four messages of Inbox, so filling from Sent has to take rows away,
    // from five down to two.
    fx->list->FillMessageList("Inbox");
    if (indexFile) WriteBytes(fx->store.IndexPath("Sent"), QByteArray());
    fx->list->FillMessageList("Sent");
    // The heading row and one blank row.
    QCOMPARE(fx->list->Rows(), 2);
    QCOMPARE(fx->Column(3), QStringList{""});
    QCOMPARE(fx->list->NumberText(1), QString());
    // The blank row has no number, and NumberAt answers -1 for it just as for the heading.
    QCOMPARE(fx->list->NumberAt(1), -1);
    QCOMPARE(fx->list->CurrentRow(), 1);
    // The blank row is current but not shown selected.
    QVERIFY(!fx->view.selectionModel()->hasSelection());
  }

  // Clicking a heading sorts by its column, a second click on it reverses the order;
  // the choice is kept in "Sort Order" and "Sort Ascending". The list starts sorted by
  // date, newest first.
  void headingClicks_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("ascending");
    QTest::addColumn<QStringList>("subjects");
    const QStringList byDate{"gamma", "beta", "alpha", "Alpha"};
    const QStringList bySubject{"Alpha", "alpha", "beta", "gamma"};
    // The test starts with Date descending, so one click on column 4 counts as the second click on
    // the sorted column and turns the order to ascending.
    QTest::newRow("Sent again reverses") << QList<int>{4} << "Date" << "True" << byDate;
    QTest::newRow("Subject") << QList<int>{3} << "Subject" << "True" << bySubject;
    QTest::newRow("Subject twice") << QList<int>{3, 3} << "Subject" << "False"
                                   << QStringList{"gamma", "beta", "alpha", "Alpha"};
    // Moving to another column always starts ascending here: Date was descending before the click
    // on Subject, yet coming back to it gives "True".
    QTest::newRow("Subject then Sent") << QList<int>{3, 4} << "Date" << "True" << byDate;
    QTest::newRow("Sender") << QList<int>{0} << "Sender" << "True"
                            << QStringList{"Alpha", "gamma", "alpha", "beta"};
    // The newest-first order of these four happens to equal the subject order, so it is the empty
    // stored settings that show the click changed nothing.
    QTest::newRow("Rd does not sort") << QList<int>{1} << "" << "" << QStringList{"Alpha", "alpha", "beta", "gamma"};
  }
  void headingClicks() {
    QFETCH(QList<int>, clicks);
    QFETCH(QString, order);
    QFETCH(QString, ascending);
    QFETCH(QStringList, subjects);
    FileFour();
    // The start order is set in the session only, not in the settings store, so whatever the store
    // holds afterwards was written by a click.
    fx->session.Settings.SortOrder = QStringLiteral("Date");
    fx->session.Settings.SortAscending = QStringLiteral("False");
    fx->view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fx->view));
    fx->list->FillMessageList("Inbox");
    QHeaderView* h = fx->view.horizontalHeader();
    for (int c : clicks) {
      // With a width of 60 the point 30 pixels in is the middle of the section, away from the
      // edges, where a header takes a press as the start of a resize.
      h->resizeSection(c, 60);
      const QPoint at(h->sectionViewportPosition(c) + 30, h->height() / 2);
      QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(fx->Subjects(), subjects);
    // Reads back what was saved for the current user. The default is a null string, which compares
    // equal to the "" expected when nothing was written.
    auto stored = [this](const char* key) {
      return fx->session.Store.Read(QStringLiteral("TORVEL"), fx->session.CurrentUser + "\\FOLDERS",
                                    QLatin1String(key), QString());
    };
    QCOMPARE(stored("Sort Order"), order);
    QCOMPARE(stored("Sort Ascending"), ascending);
    // The Rd row expects no stored order, so it has no sort column to compare the indicator with.
    if (!order.isEmpty()) {
      QCOMPARE(fx->session.Settings.SortOrder, order);
      QCOMPARE(fx->session.Settings.SortAscending, ascending);
      QCOMPARE(h->sortIndicatorSection(), clicks.last());
      QCOMPARE(h->sortIndicatorOrder(), ascending == "True" ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
  }

  void notAuthenticatedKeepsTheList() {
    FileFour();
    fx->list->FillMessageList("Inbox");
    // Logged off only after Inbox is listed. The next fill must then leave everything alone: Sent
    // has one message and would give two rows and the heading "Sent to".
    fx->session.Authenticated = "False";
    fx->Add("Sent", "other", "x@y.z", Serial(2000, 1, 1));
    fx->list->FillMessageList("Sent");
    QCOMPARE(fx->list->Rows(), 5);
    QCOMPARE(fx->list->Model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Sender"));
  }

  void everyRecordHasItsRow() {
    // Two records with one number: both are listed, no row is left blank.
    const qint32 n = fx->Add("Inbox", "first", "a@x.org", Serial(1999, 1, 1));
    // The copy keeps the number of the first record, so a list that found its rows by message
    // number would lose one of the two.
    IndexRecord twin = *fx->store.FindIndexRecord("Inbox", n);
    twin.Subject = "twin";
    fx->store.AppendIndexRecord("Inbox", twin);
    fx->list->FillMessageList("Inbox");
    QCOMPARE(fx->Column(3), (QStringList{"first", "twin"}));
    QCOMPARE(fx->Column(5), (QStringList{"0", "0"}));
  }

  void rowClickShowsAndMarksRead() {
    FileFour();
    // The tree is built after the messages are filed, so that Inbox gets the unread picture
    // checked below.
    BuildFolderTree(fx->store, &fx->host.tree);
    fx->list->FillMessageList("Inbox");
    fx->view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fx->view));
    QTreeWidgetItem* inbox = FolderItemAt(&fx->host.tree, FolderIndex(&fx->host.tree, "Inbox"));
    QVERIFY(ShowsUnread(inbox));
    // Row 2 is "beta" (number 0) in date order.
    const QRect cell = fx->view.visualRect(fx->list->Model()->index(1, 3));
    QTest::mouseClick(fx->view.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(fx->shown, QList<qint32>{0});
    QCOMPARE(fx->session.SelectedNumber, 0);
    QVERIFY(fx->store.FindIndexRecord("Inbox", 0)->IsRead());
    QVERIFY(!fx->store.FindIndexRecord("Inbox", 1)->IsRead());
    // The list shows the new read flag without being filled again; model row 1 is list row 2, the
    // one clicked.
    QVERIFY(fx->list->Model()->RowRead(1));
    QVERIFY(ShowsUnread(inbox));  // others are still unread

    // Reading the rest turns the folder's picture.
    for (int row = 1; row <= 4; ++row) {
      // Making a row current neither shows the message nor marks it read. RowClick does both.
      fx->list->SetCurrentRow(row);
      fx->list->RowClick();
    }
    QVERIFY(!ShowsUnread(inbox));
    // The first 0 is the mouse click on beta. The loop then shows rows 1 to 4, numbers 2, 0, 3, 1,
    // and a message already read is shown again.
    QCOMPARE(fx->shown, (QList<qint32>{0, 2, 0, 3, 1}));
  }

  void blankRowOffersReindex_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
  }
  void blankRowOffersReindex() {
    QFETCH(bool, yes);
    // Messages on disk, but no index: the list is empty.
    FileFour();
    // Only the index goes; the four message files stay and are what a re-index can find again.
    QFile::remove(fx->store.IndexPath("Inbox"));
    fx->list->FillMessageList("Inbox");
    QCOMPARE(fx->list->Rows(), 2);
    QTreeWidgetItem* inbox = FolderItemAt(&fx->host.tree, FolderIndex(&fx->host.tree, "Inbox"));
    SetFolderPicture(inbox, true);  // as it was before: an unread message listed
    fx->prompts.ExpectMsg("Error in folder\r\nA message is listed that does not really exist.\r\n"
                          "Do you wish to re-index this folder?\r\n",
                          "TORVEL Error", yes ? Answer::Yes : Answer::No);
    // Filling made row 1 current, which is the blank row here, so this click asks the question
    // instead of showing a message.
    fx->list->RowClick();
    QCOMPARE(fx->prompts.lastButtons, Buttons::YesNo);
    QCOMPARE(fx->prompts.lastIcon, Icon::Exclamation);
    QVERIFY(fx->shown.isEmpty());
    if (yes) {
      // The status line shows the work while it runs and then returns to the user's name and
      // state.
      QCOMPARE(fx->status.texts, (QStringList{"Re-Indexing Folder...", "TESTER - Offline"}));
      // Re-indexing keeps the numbers the files already have.
      QCOMPARE(fx->RecordNumbers("Inbox"), (QList<qint32>{0, 1, 2, 3}));
      // The list and the folder's picture show the new index, where every message is read.
      QCOMPARE(fx->list->Rows(), 5);
      QVERIFY(!ShowsUnread(inbox));
    } else {
      QVERIFY(fx->status.texts.isEmpty());
      // After No, nothing is written, not even an empty index.
      QVERIFY(!QFile::exists(fx->store.IndexPath("Inbox")));
    }
  }

  void missingFileOffersReindex() {
    FileFour();
    fx->list->FillMessageList("Inbox");
    QFile::remove(fx->store.MessagePath("Inbox", 2));  // "gamma", row 1
    fx->prompts.ExpectMsgContaining("Error in folder", "TORVEL Error", Answer::No);
    fx->list->SetCurrentRow(1);
    fx->list->RowClick();
    QVERIFY(fx->shown.isEmpty());
    // The record is still listed but stays unread, since its message could not be shown.
    QVERIFY(!fx->store.FindIndexRecord("Inbox", 2)->IsRead());
  }

  void doubleClickInRdMarksUnread() {
    fx->Add("Inbox", "one", "a@x.org", Serial(1999, 1, 1), -1);
    fx->Add("Inbox", "two", "a@x.org", Serial(1999, 1, 2), -1);
    BuildFolderTree(fx->store, &fx->host.tree);
    QTreeWidgetItem* inbox = FolderItemAt(&fx->host.tree, FolderIndex(&fx->host.tree, "Inbox"));
    QVERIFY(!ShowsUnread(inbox));
    fx->list->FillMessageList("Inbox");
    // Row 2 is "two", number 1, by date. It is the record that the double clicks below act on.
    fx->list->SetCurrentRow(2);
    fx->list->RowDoubleClick(MessageListModel::ColSubject);  // another column: nothing
    QVERIFY(fx->store.FindIndexRecord("Inbox", 1)->IsRead());
    // Only the current message loses its read flag. One unread message is enough to turn the
    // folder's picture.
    fx->list->RowDoubleClick(MessageListModel::ColRead);
    QVERIFY(!fx->store.FindIndexRecord("Inbox", 1)->IsRead());
    QVERIFY(fx->store.FindIndexRecord("Inbox", 0)->IsRead());
    QVERIFY(!fx->list->Model()->RowRead(1));
    QVERIFY(ShowsUnread(inbox));
  }

  void doubleClickInQueuedReopens() {
    const qint32 n = fx->Add("Queued", "waiting", "to@x.org", Serial(1999, 1, 1), -1);
    fx->session.CurrentFolder = "Queued";
    fx->list->FillMessageList("Queued");
    fx->list->SetCurrentRow(1);
    // Qt delivers a click before a double click, so the message is shown and marked read before it
    // is reopened.
    fx->list->RowClick();
    // The Subject column does nothing on a double click in Inbox; in Queued it opens the message
    // for editing again.
    fx->list->RowDoubleClick(MessageListModel::ColSubject);
    QCOMPARE(fx->reopened, QList<qint32>{n});
    QVERIFY(fx->store.FindIndexRecord("Queued", n)->IsRead());
  }

  void keys() {
    FileFour();  // date order: numbers 2, 0, 3, 1
    fx->list->FillMessageList("Inbox");
    fx->view.show();
    fx->view.setFocus();
    QTest::keyClick(&fx->view, Qt::Key_Down);
    QCOMPARE(fx->list->CurrentRow(), 2);
    QTest::keyClick(&fx->view, Qt::Key_Up);
    QTest::keyClick(&fx->view, Qt::Key_Up);  // already at the top: row 1 again
    QCOMPARE(fx->list->CurrentRow(), 1);
    fx->list->SetCurrentRow(4);
    QTest::keyClick(&fx->view, Qt::Key_Down);  // already at the bottom
    QTest::keyClick(&fx->view, Qt::Key_Return);
    // Down shows 0, Up shows 2, and Up at the top shows 2 again. SetCurrentRow(4) shows nothing,
    // then Down at the bottom and Return show 1 each.
    QCOMPARE(fx->shown, (QList<qint32>{0, 2, 2, 1, 1}));
    QTest::keyClick(&fx->view, Qt::Key_Delete);
    QCOMPARE(fx->deletes, 1);
  }

  // The keys that jump through the list show the message they land on, as the arrows do.
  void jumpKeysShowTheRow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("Home") << int(Qt::Key_Home) << 3 << 1;
    QTest::newRow("End") << int(Qt::Key_End) << 2 << 4;
    // All four rows fit in one page of the 400 by 300 window set below, so a page key goes
    // straight to the last or the first row.
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 1 << 4;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 4 << 1;
  }
  void jumpKeysShowTheRow() {
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(int, to);
    FileFour();  // date order: numbers 2, 0, 3, 1
    fx->list->FillMessageList("Inbox");
    fx->view.resize(400, 300);
    fx->view.show();
    fx->view.setFocus();
    fx->list->SetCurrentRow(from);
    QTest::keyClick(&fx->view, Qt::Key(key));
    QCOMPARE(fx->list->CurrentRow(), to);
    const QList<qint32> numbers{2, 0, 3, 1};
    // The list must hold exactly one number, so a jump does not show the rows it passes over. End
    // lands on row 4, and numbers[3] is 1.
    QCOMPARE(fx->shown, QList<qint32>{numbers[to - 1]});
  }

  void rightButtonAsksForTheSendToMenu() {
    FileFour();
    fx->list->FillMessageList("Inbox");
    fx->view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fx->view));
    const QPoint at = fx->view.visualRect(fx->list->Model()->index(0, 0)).center();
    // The event goes straight to the viewport, whose coordinates visualRect uses. The menu is
    // asked for at the global point.
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, fx->view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(fx->view.viewport(), &e);
    QCOMPARE(fx->sendToAsked, QList<QPoint>{fx->view.viewport()->mapToGlobal(at)});
  }

  void findListRowAndVisibleRows() {
    // The messages are one minute apart, so date order equals number order and newest first puts
    // number n in row 40 - n.
    for (int i = 0; i < 40; ++i) fx->Add("Inbox", QStringLiteral("m%1").arg(i), "a@x.org", Serial(1999, 1, 1, 0, i));
    fx->session.Settings.SortAscending = "False";
    fx->list->FillMessageList("Inbox");
    QCOMPARE(fx->list->FindListRow(39), 1);
    QCOMPARE(fx->list->FindListRow(0), 40);
    // An unlisted number gives 0. That is the heading row, so it cannot be mistaken for a message.
    QCOMPARE(fx->list->FindListRow(77), 0);
    fx->view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fx->view));
    fx->list->SetCurrentRow(40);
    const int visible = fx->list->VisibleRowCount();
    const int rowHeight = fx->view.rowHeight(0);
    // The division drops a row that is only partly visible.
    QCOMPARE(visible, fx->view.viewport()->height() / rowHeight);
    QCOMPARE(fx->view.rowViewportPosition(0), 0);  // scrolled to the top
    // Room for all 40 rows with 200 pixels to spare for the heading and the frame. When every row
    // fits, the count is 0, not 40.
    fx->view.resize(600, 40 * rowHeight + 200);
    // Retried because the new size may reach the viewport only after events are processed.
    QTRY_COMPARE(fx->list->VisibleRowCount(), 0);
  }
};

TORVEL_TEST_MAIN(TestMessageList)
#include "tst_messagelist.moc"
