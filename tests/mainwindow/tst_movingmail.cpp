// Moving and opening messages the way people do: rows dragged onto a folder of the tree
// (Ctrl: copied), the tree's unread counts, and a message in a window of its own (Enter,
// a double click) that walks its folder and keeps its message when the list changes.
#include <QLineEdit>
#include <QtTest>

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>

#include "common/AppHarness.h"
#include "compose/windows/fNewMail.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "core/Status.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MainWindowWiring.h"
#include "mainwindow/fMailBox.h"
#include "reading/windows/fMessage.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"
#include "store/windows/MessageOps.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

// The folder commands' view of the main window, as the application wires it.

const QString kInbox = QStringLiteral("Inbox");
const QString kWork = QStringLiteral("Work");

}  // namespace

class TestMovingMail : public QObject, test::ShownProgram {
  Q_OBJECT


  // A message whose body and subject say its name ("m3"), dated day days into 1997.
  qint32 File(const QString& folder, const QString& name, int day, qint16 read) {
    const qint32 n = store->NextMessageNumber(folder);
    QFile f(store->MessagePath(folder, n));
    const QByteArray bytes = QStringLiteral("From: ann@example.com\r\nTo: bob@example.com\r\n"
                                            "Subject: %1\r\n\r\nBody of %1\r\n")
                                 .arg(name)
                                 .toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return -1;
    IndexRecord r;
    r.MsgRead = read;
    r.MsgDate = ToDateSerial(QDateTime(QDate(1997, 1, 1).addDays(day), QTime(9, 0)));
    r.Subject = name;
    r.Correspondent = QStringLiteral("ann@example.com");
    r.MsgNumber = static_cast<qint16>(n);
    store->AppendIndexRecord(folder, r);
    return n;
  }

  // Inbox: m0 .. m4 by date, m1 and m3 read; Work empty; Inbox\Family one unread.
  void Fill() {
    for (int i = 0; i < 5; ++i) File(kInbox, QStringLiteral("m%1").arg(i), i, i % 2 ? -1 : 0);
    File(QStringLiteral("Inbox\\Family"), QStringLiteral("f0"), 0, 0);
    BuildFolderTree(*store, *host);
    SelectFolder(*store, *host, kInbox);
    reading->List().FillMessageList(kInbox);
  }

  QTreeWidgetItem* Entry(const QString& path) {
    return FolderItemAt(w->mbFolders, FolderIndex(w->mbFolders, path));
  }
  QString EntryText(const QString& path) {
    QTreeWidgetItem* item = Entry(path);
    return item ? item->text(0) : QStringLiteral("<no entry>");
  }
  // The subjects of a folder's index, in index order.
  QStringList Subjects(const QString& folder) {
    QStringList out;
    for (const IndexRecord& r : store->ReadIndex(folder)) out << r.Subject.trimmed();
    return out;
  }
  // The subjects the list shows, top to bottom.
  QStringList ListSubjects() {
    QStringList out;
    MessageListModel* m = reading->List().Model();
    for (int r = 0; r < m->MessageCount(); ++r) out << m->RecordAt(r)->Subject.trimmed();
    return out;
  }
  int RowOf(const QString& subject) { return int(ListSubjects().indexOf(subject)) + 1; }
  QModelIndex Cell(int row, int column) { return reading->List().Model()->index(row - 1, column); }
  QPoint CellCentre(int row, int column) { return w->mbBranchs->visualRect(Cell(row, column)).center(); }
  // A double click as the view takes it: the press of its first click lands on the cell.
  void DoubleClick(int row, int column) {
    QTest::mouseClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    QTest::mouseDClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, CellCentre(row, column));
  }

  // Drags rows first..last of the list onto the folder's entry, as the views hand it over.
  bool Drop(int first, int last, const QString& folder, Qt::KeyboardModifiers mods) {
    QItemSelectionModel* sel = w->mbBranchs->selectionModel();
    sel->select(QItemSelection(Cell(first, 0), Cell(last, 0)),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::unique_ptr<QMimeData> data(reading->List().Model()->mimeData(sel->selectedIndexes()));
    if (!data) return false;
    QWidget* target = w->mbFolders->viewport();
    const QPoint at = w->mbFolders->visualItemRect(Entry(folder)).center();
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, mods);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, mods);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(at, actions, data.get(), Qt::LeftButton, mods);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

  fMessage* OnlyMessageWindow() {
    const QList<fMessage*> open = reading->MessageWindows();
    return open.size() == 1 ? open.first() : nullptr;
  }

 private Q_SLOTS:
  void init() { QVERIFY(Start({QStringLiteral("Work"), QStringLiteral("Inbox/Family")})); }
  void cleanup() {
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    h.reset();
  }

  void dragRowsOntoAFolder_data() {
    QTest::addColumn<QString>("rows");  // subjects of the first and last row dragged
    QTest::addColumn<QString>("onto");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QStringList>("inbox");
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QString>("inboxEntry");
    QTest::addColumn<QString>("targetEntry");

    const QStringList all = {"m0", "m1", "m2", "m3", "m4"};
    QTest::newRow("one row moves") << "m2 m2" << kWork << false << QStringList{"m0", "m1", "m3", "m4"}
                                   << QStringList{"m2"} << "Inbox (1)" << "Work (1)";
    QTest::newRow("three rows move into a sub-folder")
        << "m1 m3" << "Inbox\\Family" << false << QStringList{"m0", "m4"}
        << QStringList{"f0", "m1", "m2", "m3"} << "Inbox (1)" << "Family (2)";
    QTest::newRow("Ctrl copies") << "m0 m1" << kWork << true << all << QStringList{"m0", "m1"}
                                 << "Inbox (2)" << "Work (1)";
    QTest::newRow("into Queued") << "m0 m0" << "Queued" << false << QStringList{"m1", "m2", "m3", "m4"}
                                 << QStringList{"m0"} << "Inbox (1)" << "Queued (1)";
  }
  void dragRowsOntoAFolder() {
    QFETCH(QString, rows);
    QFETCH(QString, onto);
    QFETCH(bool, ctrl);
    QFETCH(QStringList, inbox);
    QFETCH(QStringList, target);
    QFETCH(QString, inboxEntry);
    QFETCH(QString, targetEntry);
    Fill();
    // The message open stays open when the rows are copied.
    reading->List().SetCurrentRow(RowOf("m4"));
    reading->List().RowClick();
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (2)"));

    const QStringList ends = rows.split(' ');
    QVERIFY(Drop(RowOf(ends[0]), RowOf(ends[1]), onto, ctrl ? Qt::ControlModifier : Qt::NoModifier));
    QCOMPARE(Subjects(kInbox), inbox);
    QStringList there = Subjects(onto);
    there.sort();
    QCOMPARE(there, target);
    QCOMPARE(ListSubjects(), inbox);  // the list shows the folder as it is now
    QCOMPARE(EntryText(kInbox), inboxEntry);
    QCOMPARE(EntryText(onto), targetEntry);
    QCOMPARE(FolderPath(Entry(onto)), onto);  // the entry still names its folder
    QCOMPARE(session->CurrentFolder, kInbox);
    if (ctrl) {
      QCOMPARE(session->SelectedNumber, 4);
      QCOMPARE(reading->List().CurrentRow(), RowOf("m4"));
    }
    // Each message file is where its record is.
    for (const QString& folder : {kInbox, onto})
      for (const IndexRecord& r : store->ReadIndex(folder))
        QVERIFY(QFile::exists(store->MessagePath(folder, r.MsgNumber)));
  }

  // Dropped on the folder they are in, rows stay as they are.
  void dropOnItsOwnFolderDoesNothing() {
    Fill();
    const QByteArray index = [&] {
      QFile f(store->IndexPath(kInbox));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!Drop(1, 2, kInbox, Qt::NoModifier));
    QVERIFY(!Drop(1, 2, kInbox, Qt::ControlModifier));
    QFile f(store->IndexPath(kInbox));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), index);
  }

  // The tree counts each folder's unread messages as they are read and marked.
  void unreadCountsFollowReading() {
    Fill();
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (3)"));
    QCOMPARE(EntryText(kWork), kWork);
    QCOMPARE(EntryText("Inbox\\Family"), QStringLiteral("Family (1)"));
    MessageList& list = reading->List();
    QTest::mouseClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, CellCentre(RowOf("m0"), 3));
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (2)"));
    // Reading a message already read changes nothing.
    QTest::mouseClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, CellCentre(RowOf("m1"), 3));
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (2)"));
    // A double click on "Rd" marks it unread again.
    DoubleClick(RowOf("m1"), 1);
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (3)"));
    QVERIFY(reading->MessageWindows().isEmpty());
    list.SetCurrentRow(RowOf("m2"));
    list.MarkSelected(true);
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (2)"));
    reading->Ops().MarkFolderRead();
    QCOMPARE(EntryText(kInbox), kInbox);
    QVERIFY(!ShowsUnread(Entry(kInbox)));
    reading->Ops().MarkFolderUnread();
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (5)"));
    // Deleting an unread message takes it to Trash's count.
    list.SetCurrentRow(RowOf("m0"));
    reading->Ops().DeleteMessage();
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (3)"));  // the next one was opened
    QCOMPARE(EntryText("Trash"), QStringLiteral("Trash (1)"));
  }

  void enterAndDoubleClickOpenAWindow_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Enter") << kInbox << "enter" << true;
    QTest::newRow("double click on the subject") << kInbox << "subject" << true;
    QTest::newRow("double click on the sender") << kInbox << "sender" << true;
    QTest::newRow("double click on Rd") << kInbox << "rd" << false;
    QTest::newRow("double click in Queued") << "Queued" << "subject" << false;
    QTest::newRow("Enter in Queued") << "Queued" << "enter" << false;
  }
  void enterAndDoubleClickOpenAWindow() {
    QFETCH(QString, folder);
    QFETCH(QString, how);
    QFETCH(bool, opens);
    Fill();
    File("Queued", "m2", 2, 0);
    SelectFolder(*store, *host, folder);
    reading->List().FillMessageList(folder);
    const int row = RowOf("m2");
    if (how == "enter") {
      reading->List().SetCurrentRow(row);
      QTest::keyClick(w->mbBranchs, Qt::Key_Return);
    } else {
      const int column = how == "rd" ? 1 : how == "sender" ? 0 : 3;
      DoubleClick(row, column);
    }
    fMessage* m = OnlyMessageWindow();
    QCOMPARE(m != nullptr, opens);
    // Queued keeps its double click: the message is opened again for sending, in a
    // compose window.
    QStringList requeued;
    for (fNewMail* c : fNewMail::Windows())
      if (c->isVisible()) requeued << c->nSubject->text();
    QCOMPARE(requeued, (folder == "Queued" && how != "enter" ? QStringList{"m2"} : QStringList{}));
    if (!opens) return;
    QCOMPARE(m->objectName(), QStringLiteral("fMessage"));
    QTRY_VERIFY(m->isVisible());
    QCOMPARE(m->Folder(), folder);
    QCOMPARE(m->Number(), 2);
    QVERIFY2(m->fText->toPlainText().startsWith("Body of m2"), qPrintable(m->fText->toPlainText()));
    QVERIFY(m->fHeader->toPlainText().contains("Subject: m2"));
    for (const char* name : {"button_reply", "button_forward", "button_delete", "button_print",
                             "button_next", "button_previous"})
      QVERIFY2(m->findChild<QPushButton*>(name), name);
    // Opening it again brings the same window forward.
    QCOMPARE(reading->OpenMessageWindow(folder, 2), m);
    QCOMPARE(reading->MessageWindows().size(), 1);
  }

  // Next and Previous walk the folder in the list's order and mark what they show read.
  void nextAndPreviousWalkTheFolder() {
    Fill();
    session->Settings.SortAscending = "False";  // m4 first
    reading->List().FillMessageList(kInbox);
    fMessage* m = reading->OpenMessageWindow(kInbox, 4);
    QVERIFY(m);
    QVERIFY(!m->button_previous->isEnabled());
    QStringList walked{m->fHeader->toPlainText().section('\n', 3, 3)};
    while (m->button_next->isEnabled()) {
      m->button_next->click();
      walked << m->fHeader->toPlainText().section('\n', 3, 3);
    }
    QCOMPARE(walked, (QStringList{"Subject: m4", "Subject: m3", "Subject: m2", "Subject: m1", "Subject: m0"}));
    QCOMPARE(store->UnreadCount(kInbox), 0);
    QCOMPARE(EntryText(kInbox), kInbox);
    QVERIFY(reading->List().Model()->RowRead(RowOf("m0") - 1));
    m->button_previous->click();
    QCOMPARE(m->Number(), 1);
    QVERIFY(m->fText->toPlainText().startsWith("Body of m1"));
  }

  // The window holds its folder and number: refilling, re-sorting and moving other rows
  // leave it on its message; Delete takes it to Trash and shows the next one.
  void windowKeepsItsMessage() {
    Fill();
    fMessage* m = reading->OpenMessageWindow(kInbox, 2);
    QVERIFY(m);
    const QString text = m->fText->toPlainText();
    reading->List().HeadingClick(MessageListModel::ColSent);  // now newest first
    QVERIFY(Drop(RowOf("m0"), RowOf("m0"), kWork, Qt::NoModifier));
    reading->List().FillMessageList(kInbox);
    QCOMPARE(m->Number(), 2);
    QCOMPARE(m->fText->toPlainText(), text);
    QCOMPARE(m->NextNumber(), 1);  // m1, in the list's new order
    QCOMPARE(m->PreviousNumber(), 3);
    // Delete: the message goes to Trash, the window shows the next, the list follows.
    m->button_delete->click();
    QCOMPARE(Subjects("Trash"), QStringList{"m2"});
    QCOMPARE(m->Number(), 1);
    QCOMPARE(ListSubjects(), (QStringList{"m4", "m3", "m1"}));
    QCOMPARE(EntryText(kInbox), QStringLiteral("Inbox (1)"));
    QCOMPARE(EntryText("Trash"), QStringLiteral("Trash"));  // it had been read here
    // The last one of the folder closes the window.
    m->ShowMessage(kInbox, 4);
    for (int i = 0; i < 3; ++i) m->button_delete->click();
    QTRY_VERIFY(reading->MessageWindows().isEmpty());
    QCOMPARE(ListSubjects(), QStringList{});
  }
};

TORVEL_TEST_MAIN(TestMovingMail)
#include "tst_movingmail.moc"
