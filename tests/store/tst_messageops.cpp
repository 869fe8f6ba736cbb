// The commands that change stored messages: Delete Message, Send To, the three Mark
// commands, Change Subject and Message Information.
#include <QtTest>

#include "ListFixture.h"
#include "store/windows/MessageOps.h"

using namespace torvel;
using namespace torvel::test;

namespace {
}  // namespace

// Runs the commands of MessageOps on real message and index files and checks the result in the
// folders, the index records, the list, the folder tree and the receipts. Most tests file
// messages, fill the list, pick rows, run one command and compare. Delete and Send To work on the
// selected rows, whereas Change Subject and Message Information need a message that was opened,
// which the session remembers in SelectedNumber. Because a move gives a message a new number,
// tests follow messages by the id inside the file.
class TestMessageOps : public QObject {
  Q_OBJECT

  std::unique_ptr<ListFixture> fx;
  std::unique_ptr<MessageOps> ops;
  ReceiptLog receipts;

  // Messages m0 .. m(count-1) in Inbox, listed in that order (by date).
  void FileMessages(int count, const QString& folder = "Inbox") {
    // One minute apart, so in an empty folder message m2 gets number 2 and stands in list row 3.
    for (int i = 0; i < count; ++i)
      fx->Add(folder, QStringLiteral("m%1").arg(i), "a@x.org", Serial(1999, 1, 1, 0, i));
  }
  void SelectRows(int first, int last) {
    QAbstractItemModel* m = fx->list->Model();
    // The current row is set before the range is added, since moving it afterwards could replace
    // the selection. List rows start at 1 and model rows at 0, hence the -1 on both ends.
    fx->list->SetCurrentRow(first);
    fx->view.selectionModel()->select(QItemSelection(m->index(first - 1, 0), m->index(last - 1, 5)),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QStringList Ids(const QString& folder) const {
    QStringList out;
    // The ids come from the message files, not from the index, so a file that was lost or left
    // behind shows up even if the records look right. Sorting makes the comparison independent of
    // the numbers.
    for (qint32 n : fx->FileNumbers(folder)) out << MessageId(fx->store.MessagePath(folder, n));
    std::sort(out.begin(), out.end());
    return out;
  }

 private Q_SLOTS:
  void init() {
    fx = std::make_unique<ListFixture>();
    ops = std::make_unique<MessageOps>(fx->store, fx->host, *fx->list);
    receipts.sent.clear();
    // The store is new for each test and needs the pointer again. The log belongs to the test
    // object, which serves all the tests, so it is cleared first.
    fx->store.Receipts = &receipts;
  }
  void cleanup() {
    QVERIFY2(fx->prompts.Done(), qPrintable(fx->prompts.Report()));
    // The commands were built on the fixture's store, host and list, so they go before the fixture
    // does.
    ops.reset();
    fx.reset();
  }

  void deleteMiddleRange() {
    FileMessages(5);
    fx->list->FillMessageList("Inbox");
    SelectRows(3, 5);
    ops->DeleteMessage();
    QCOMPARE(Ids("Trash"), (QStringList{"m2", "m3", "m4"}));
    QCOMPARE(Ids("Inbox"), (QStringList{"m0", "m1"}));
    QVERIFY(fx->Consistent("Inbox"));
    QVERIFY(fx->Consistent("Trash"));
    // Two messages and the heading; the last row is current, opened and read.
    QCOMPARE(fx->list->Rows(), 3);
    // Rows 3 to 5 are gone and only m0 and m1 remain, so the current row falls back to row 2,
    // which is m1 with number 1.
    QCOMPARE(fx->list->CurrentRow(), 2);
    QCOMPARE(fx->list->SelectedRange(), std::make_pair(2, 2));
    QCOMPARE(fx->shown, QList<qint32>{1});
    QCOMPARE(fx->session.SelectedNumber, 1);
    QVERIFY(fx->store.FindIndexRecord("Inbox", 1)->IsRead());
    QCOMPARE(fx->status.texts, (QStringList{"Deleting messages...", "TESTER - Offline"}));
    QCOMPARE(fx->host.caption, QStringLiteral("TORVEL - Inbox"));
    QCOMPARE(FolderPath(fx->host.tree.currentItem()), QStringLiteral("Inbox"));
  }

  void deleteTheOnlyMessage() {
    FileMessages(1);
    fx->list->FillMessageList("Inbox");
    fx->list->SetCurrentRow(1);
    ops->DeleteMessage();
    QCOMPARE(Ids("Trash"), QStringList{"m0"});
    QCOMPARE(fx->list->Rows(), 2);
    QVERIFY(fx->shown.isEmpty());
    // Only the blank row is left, so no message counts as opened, and -1 stands for that.
    QCOMPARE(fx->session.SelectedNumber, -1);
  }

  void deleteTheBlankRowDoesNothing() {
    // The message lies in a folder that is not listed, so a delete that acted without a real row
    // would have something to take.
    FileMessages(1, "Sent");
    fx->list->FillMessageList("Inbox");  // empty: one blank row
    ops->DeleteMessage();
    QCOMPARE(Ids("Sent"), QStringList{"m0"});
    QVERIFY(Ids("Trash").isEmpty());
  }

  void deleteInTrashFilesAgain() {
    FileMessages(2, "Trash");
    fx->session.CurrentFolder = "Trash";
    fx->list->FillMessageList("Trash");
    fx->list->SetCurrentRow(1);
    ops->DeleteMessage();
    QCOMPARE(Ids("Trash"), (QStringList{"m0", "m1"}));
    // m0 had number 0 and is filed again under the next free number, 2; m1 keeps 1.
    QCOMPARE(fx->FileNumbers("Trash"), (QList<qint32>{1, 2}));
    QVERIFY(fx->Consistent("Trash"));
  }

  void sendTo() {
    FileMessages(4);
    fx->list->FillMessageList("Inbox");
    SelectRows(1, 2);
    // Cleared after the list is filled, so that the first and last calls checked below come from
    // SendTo itself.
    fx->host.calls.clear();
    ops->SendTo("Sent");
    QCOMPARE(Ids("Sent"), (QStringList{"m0", "m1"}));
    QCOMPARE(Ids("Inbox"), (QStringList{"m2", "m3"}));
    QVERIFY(fx->Consistent("Sent"));
    // m2 and m3 move up to rows 1 and 2. Row 2 is current, and its message, number 3, is opened.
    QCOMPARE(fx->list->CurrentRow(), 2);
    QCOMPARE(fx->shown, QList<qint32>{3});
    QCOMPARE(fx->host.calls.first(), QStringLiteral("Busy"));
    QCOMPARE(fx->host.calls.last(), QStringLiteral("Idle"));
  }

  void sendToTheSameFolderFilesAgain() {
    FileMessages(2);
    fx->list->FillMessageList("Inbox");
    SelectRows(1, 1);
    ops->SendTo("Inbox");
    QCOMPARE(Ids("Inbox"), (QStringList{"m0", "m1"}));
    // Sending a message to its own folder is a real move: number 0 goes and number 2 is added,
    // with no message lost or doubled.
    QCOMPARE(fx->FileNumbers("Inbox"), (QList<qint32>{1, 2}));
  }

  void markFolder_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("read") << true;
    QTest::newRow("un-read") << false;
  }
  void markFolder() {
    QFETCH(bool, read);
    FileMessages(3);
    // Every record starts with the opposite of the flag the command will set (-1 is read, 0
    // unread), so each one has to change. Returning true keeps the record in the index.
    fx->store.RewriteIndex("Inbox", kReadFlagScratch, [&](IndexRecord& r) {
      r.MsgRead = read ? 0 : -1;
      if (r.MsgNumber == 1) r.ReadReceiptWanted = -1;
      return true;
    });
    fx->session.Settings.ConfirmRead = "True";
    // Built after the rewrite, so the picture starts from the flags just set.
    BuildFolderTree(fx->store, &fx->host.tree);
    QTreeWidgetItem* inbox = FolderItemAt(&fx->host.tree, FolderIndex(&fx->host.tree, "Inbox"));
    QCOMPARE(ShowsUnread(inbox), read);
    fx->list->FillMessageList("Inbox");
    if (read) ops->MarkFolderRead();
    else ops->MarkFolderUnread();
    for (const IndexRecord& r : fx->store.ReadIndex("Inbox")) {
      QCOMPARE(r.IsRead(), read);
      // The request is cleared as well, so a later change of the flag finds nothing left to send.
      QCOMPARE(r.ReadReceiptWanted, qint16(0));
    }
    for (int row = 0; row < 3; ++row) QCOMPARE(fx->list->Model()->RowRead(row), read);
    QCOMPARE(ShowsUnread(inbox), !read);
    // The pending read receipt goes out once, whichever way the flag was set.
    QCOMPARE(receipts.sent.size(), 1);
    QCOMPARE(receipts.sent[0].subject, QStringLiteral("m1"));
    QCOMPARE(receipts.sent[0].kind, 2);
    QCOMPARE(receipts.sent[0].address.trimmed(), QStringLiteral("a@x.org"));
  }

  void markAllMessagesRead() {
    FileMessages(2);
    FileMessages(2, "Sent");
    // A folder inside Inbox, so the command has to go down into sub-folders too.
    QDir().mkpath(fx->Dir("Inbox") + "/Family");
    FileMessages(1, "Inbox\\Family");
    fx->store.RewriteIndex("Sent", kReadFlagScratch, [](IndexRecord& r) {
      r.ReadReceiptWanted = -1;
      return true;
    });
    fx->session.Settings.ConfirmRead = "True";
    BuildFolderTree(fx->store, &fx->host.tree);
    fx->list->FillMessageList("Inbox");
    ops->MarkAllMessagesRead();
    for (const QString& f : {"Inbox", "Sent", "Inbox\\Family"})
      QVERIFY2(!fx->store.FolderHasUnread(f), qPrintable(f));
    for (QTreeWidgetItem* item : FolderItems(&fx->host.tree)) QVERIFY(!ShowsUnread(item));
    // Both records in Sent asked for a receipt and those elsewhere did not, which makes two.
    QCOMPARE(receipts.sent.size(), 2);
    QCOMPARE(fx->list->Model()->RowRead(0), true);
    QCOMPARE(FolderPath(fx->host.tree.currentItem()), QStringLiteral("Inbox"));
    QVERIFY(!QFile::exists(fx->Dir("Inbox") + "/contents.new"));
  }

  void changeSubject_data() {
    // An optional tells Cancel, which has no value, from an empty answer. Either way the subject
    // stays m1.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("subject");
    const QString long200 = QString(120, QLatin1Char('a')) + QString(80, QLatin1Char('b'));
    QTest::newRow("new subject") << std::optional<QString>("New subject") << "New subject";
    // The limit is 127 characters: the first 120 are a and the next 7 are b, so it is the end that
    // is cut. The row of 128 is the shortest text that loses a character.
    QTest::newRow("200 characters") << std::optional<QString>(long200) << long200.left(127);
    QTest::newRow("128 characters") << std::optional<QString>(QString(128, 'x')) << QString(127, 'x');
    QTest::newRow("cancel") << std::optional<QString>() << "m1";
    QTest::newRow("empty") << std::optional<QString>("") << "m1";
  }
  void changeSubject() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, subject);
    FileMessages(3);
    const QByteArray file = ReadBytes(fx->store.MessagePath("Inbox", 1));
    fx->list->FillMessageList("Inbox");
    fx->list->SetCurrentRow(2);
    // Being the current row is not enough; the click opens the message and so makes it the one to
    // change.
    fx->list->RowClick();
    fx->prompts.ExpectInput("Enter the new Subject for this Message.", "TORVEL - Change Subject", answer);
    ops->ChangeSubject();
    QCOMPARE(fx->prompts.lastDefault, QStringLiteral("m1"));
    QCOMPARE(fx->store.FindIndexRecord("Inbox", 1)->Subject, subject);
    QCOMPARE(fx->Subjects(), (QStringList{"m0", subject, "m2"}));
    QCOMPARE(ReadBytes(fx->store.MessagePath("Inbox", 1)), file);  // the file keeps its own
    QCOMPARE(fx->store.FindIndexRecord("Inbox", 0)->Subject, QStringLiteral("m0"));
    QVERIFY(!QFile::exists(fx->Dir("Inbox") + "/contents.tmp"));
  }

  void nothingOpened_data() {
    QTest::addColumn<bool>("information");
    QTest::newRow("Change Subject") << false;
    QTest::newRow("Message Information") << true;
  }
  void nothingOpened() {
    QFETCH(bool, information);
    FileMessages(2);
    // Row 1 is current after the fill, but nothing was clicked, so both commands refuse.
    fx->list->FillMessageList("Inbox");
    fx->prompts.ExpectMsg("No message selected", "TORVEL - Error");
    if (information) ops->MessageInformation();
    else ops->ChangeSubject();
    QCOMPARE(fx->prompts.lastIcon, Icon::Question);
    QCOMPARE(fx->store.FindIndexRecord("Inbox", 0)->Subject, QStringLiteral("m0"));
  }

  void openedInAnotherFolderIsForgotten() {
    FileMessages(2);
    FileMessages(2, "Sent");
    fx->list->FillMessageList("Inbox");
    fx->list->SetCurrentRow(1);
    fx->list->RowClick();
    // Sent has a message with number 0 as well. If the number opened in Inbox were still
    // remembered, the command would change the wrong message.
    fx->session.CurrentFolder = "Sent";
    fx->list->FillMessageList("Sent");
    fx->prompts.ExpectMsg("No message selected", "TORVEL - Error");
    ops->ChangeSubject();
  }

  void messageInformation() {
    fx->Add("Inbox", "Hello", "Ann <ann@x.org>", Serial(1999, 1, 1), 0, "RA");
    fx->list->FillMessageList("Inbox");
    fx->list->SetCurrentRow(1);
    // Set directly instead of by RowClick, which would mark the message read and turn the line to
    // "Read: True", as the last check shows.
    fx->session.SelectedNumber = 0;  // opened, but not yet marked read
    fx->prompts.ExpectMsg("User: tester\r\nFolder Name: Inbox\r\nFile Name: MS00000000.MSG\r\n"
                          "From: Ann <ann@x.org>\r\nSubject: Hello\r\nReply To: Ann <ann@x.org>\r\n"
                          "Read: False\r\nStatus: RA\r\n",
                          "TORVEL - Message Information");
    ops->MessageInformation();
    QCOMPARE(fx->prompts.lastIcon, Icon::None);
    QCOMPARE(fx->prompts.lastButtons, Buttons::OK);
    fx->list->RowClick();
    QVERIFY(ops->MessageInformationText().contains("\r\nRead: True\r\n"));
  }
};

TORVEL_TEST_MAIN(TestMessageOps)
#include "tst_messageops.moc"
