// Reading mail in the main window: the list, the viewer, the attachment and Send To
// popups, the menu and toolbar commands on stored messages, the source and help
// windows.
#include <QtTest>

#include <QListWidget>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QPrinter>
#include <QTableView>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>

#include "common/AppHarness.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MainWindowWiring.h"
#include "mainwindow/MailBoxTools.h"
#include "reading/windows/Printing.h"
#include "mainwindow/fHelp.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "reading/windows/MessageDisplay.h"
#include "reading/windows/fMessageSource.h"
#include "core/Session.h"
#include "core/Status.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

// The folder commands' view of the main window.

QByteArray Crlf(const QByteArray& text) {
  // Line ends are first brought down to \n and then raised to \r\n, so text that already has some
  // \r\n does not end up with \r\r\n.
  QByteArray b = text;
  b.replace("\r\n", "\n").replace("\n", "\r\n");
  return b;
}

// All four values go into a single arg call, so a percent sign in a subject or body is not taken
// for a placeholder by a later replacement. The blank line after Date ends the header, and the
// body gets one line end of its own.
QByteArray PlainMessage(const QString& from, const QString& subject, const QString& date,
                        const QString& body) {
  return Crlf(QStringLiteral("From: %1\nTo: bob@example.com\nSubject: %2\nDate: %3\n\n%4\n")
                  .arg(from, subject, date, body)
                  .toUtf8());
}

// One text part and two named parts. The tests count on this: the text goes to the viewer, while
// minutes.rtf and group.gif, in this order, are the attachments. Changing a name or the order
// changes the expected captions and the indexes used below.
const char kAttached[] =
    "From: Ann Smith <ann@example.com>\n"
    "To: Bob <bob@example.com>\n"
    "Cc: carol@example.org\n"
    "Subject: Minutes of the meeting\n"
    "Date: Wed, 11 Dec 1996 09:15:02 +1000\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\n"
    "\n"
    "--XX\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "Hello Bob,\n"
    "\n"
    "the minutes are attached; the pictures are on http://www.example.com/photos\n"
    "and the agenda on ftp://ftp.example.com/pub/agenda.txt.\n"
    "Questions to carol@example.org; the news group is news://news.example.com/club.\n"
    "\n"
    "Ann\n"
    "--XX\n"
    "Content-Type: application/rtf; name=\"minutes.rtf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "e1xydGYxIE1pbnV0ZXN9DQo=\n"
    "--XX\n"
    "Content-Type: image/gif; name=\"group.gif\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "R0lGODlhAQABAAAAACw=\n"
    "--XX--\n";

}  // namespace

class TestMailBoxReading : public QObject, test::ShownProgram {
  Q_OBJECT

  QTemporaryDir out;

  // Files a message the way the store keeps it: the bytes under the folder's next free number,
  // then an index record carrying the same number. Returns that number, or -1 if the file could
  // not be written. For read, 0 means unread and -1 read.
  qint32 File(const QString& folder, const QByteArray& bytes, const QString& from,
              const QString& subject, const QDateTime& date, qint16 read = 0) {
    const qint32 n = store->NextMessageNumber(folder);
    QFile f(store->MessagePath(folder, n));
    // A short write counts as a failure too. Leaving before AppendIndexRecord keeps the index from
    // naming a message whose file is incomplete.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return -1;
    IndexRecord r;
    r.MsgRead = read;
    r.MsgDate = ToDateSerial(date);
    r.Subject = subject;
    r.ReplyAddress = from;
    r.Correspondent = from;
    r.MsgNumber = static_cast<qint16>(n);
    store->AppendIndexRecord(folder, r);
    return n;
  }

  // A folder of ordinary mail and one message with two attachments (number 0).
  void FillInbox() {
    // Must be filed first: in the empty Inbox it gets number 0, which the tests use to find the
    // message with attachments. It is filed unread, and its date is later than those of the twelve
    // below.
    File("Inbox", Crlf(kAttached), "Ann Smith <ann@example.com>", "Minutes of the meeting",
         QDateTime(QDate(1996, 12, 11), QTime(9, 15, 2)));
    const QStringList froms = {"Dave Jones <dave@example.net>", "list-admin@lists.example.org",
                               "Eve <eve@example.com>", "Frank Miller <frank@example.org>"};
    const QStringList subjects = {"Lunch on Friday?", "Your subscription", "Re: holiday photos",
                                  "Invoice 1996-117"};
    // Message i gets number i + 1, because 0 is taken. For i = 3 that is number 4, from Frank
    // Miller, dated 7 November 1996 at 11:15, and unread since 3 % 3 is 0. The numbers 1, 4, 7 and
    // 10 start unread, the other eight read. With number 0 the folder holds 13 messages, a total
    // the later counts rest on.
    for (int i = 0; i < 12; ++i) {
      const QDateTime d(QDate(1996, 11, 1 + i * 2), QTime(8 + i % 9, 5 * i % 60, 0));
      File("Inbox",
           PlainMessage(froms[i % 4], subjects[i % 4], d.toString(Qt::RFC2822Date),
                        QStringLiteral("Message %1. Reply to %2.").arg(i).arg(froms[i % 4])),
           froms[i % 4], subjects[i % 4], d, i % 3 == 0 ? 0 : -1);
    }
    // The tree is built only after the files are in place, and the Inbox is selected in it before
    // its messages are listed, so tree, selection and list agree when a test begins.
    BuildFolderTree(*store, *host);
    SelectFolder(*store, *host, "Inbox");
    reading->List().FillMessageList("Inbox");
  }

  // Rows count from 1 here, as in MessageList, while the model counts from 0; hence row - 1. The
  // click goes to the viewport because visualRect gives viewport coordinates.
  void ClickRow(int row) {
    const QRect cell = w->mbBranchs->visualRect(reading->List().Model()->index(row - 1, 3));
    QTest::mouseClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, cell.center());
  }

  // Tests name messages by their number in the folder, since the row depends on how the list is
  // sorted and changes when messages arrive or leave.
  int RowOf(qint32 number) { return reading->List().FindListRow(number); }

 private Q_SLOTS:
  // Each test starts the program anew, with attachments directed to the temporary directory. That
  // directory belongs to the test object and outlives a single test, so files saved by one test
  // are still there in the next.
  void init() {
    QVERIFY(Start({}, [this](Session& s) { s.Settings.AttachmentDirectory = out.path(); }));
  }
  // A test that scripted a prompt must also have used it up; the report tells which expectations
  // were left.
  void cleanup() {
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    h.reset();
  }

  void clickShowsTheMessage() {
    FillInbox();
    QCOMPARE(w->mbBranchs->model(), reading->List().Model());
    ClickRow(RowOf(0));
    QVERIFY(w->mbText->toPlainText().startsWith("Hello Bob,"));
    // The header box composes its own text: the message says Cc, the box CC. The comparison stops
    // after the Subject label.
    QVERIFY(w->mbMisc->toPlainText().startsWith("From: Ann Smith <ann@example.com>\nTo: Bob <bob@example.com>\nCC: carol@example.org\nSubject: "));
    QVERIFY(w->Attachment->isVisible());
    // The message was filed unread, so this shows that opening it also wrote the read mark to the
    // store's index.
    QVERIFY(store->FindIndexRecord("Inbox", 0)->IsRead());
    // A message without parts hides the paper clip again.
    ClickRow(RowOf(1));
    QVERIFY(!w->Attachment->isVisible());
    // Number 1 was made with i = 0, hence "Message 0" in the text.
    QCOMPARE(w->mbText->toPlainText(), QStringLiteral("Message 0. Reply to Dave Jones <dave@example.net>.\n"));
  }

  // After a refill (a reply marked the message, a send or a retrieval filled the list
  // again) the row selected and the message shown agree: the message shown stays
  // selected where the refill puts it; once it has left the list the viewer is empty.
  void refillKeepsTheShownMessageSelected() {
    FillInbox();
    MessageList& list = reading->List();
    // Number 7 is dated 13 November, in the middle of the folder, so there are messages on both
    // sides of it.
    const qint32 shown = 7;
    ClickRow(RowOf(shown));
    const QString text = w->mbText->toPlainText();
    // Without this, the later comparison could pass with two empty texts.
    QVERIFY(!text.isEmpty());
    // Messages that sort before and after every other arrive: the rows move.
    for (const QDateTime& d : {QDateTime(QDate(1990, 1, 1), QTime(8, 0)), QDateTime(QDate(2030, 1, 1), QTime(8, 0))})
      File("Inbox", PlainMessage("new@example.com", "New", d.toString(Qt::RFC2822Date), "New"),
           "new@example.com", "New", d);
    // One of the new messages is older and one newer than all others, so in a list sorted by date
    // one lands above the shown message whichever way the sorting runs.
    list.FillMessageList("Inbox");
    // Rules out row 1, so that a refill which merely selects the first row cannot pass the next
    // check.
    QVERIFY(RowOf(shown) != 1);
    QCOMPARE(list.CurrentRow(), RowOf(shown));
    // First and last row are the same: exactly one row is selected, with no leftover from the old
    // position.
    QCOMPARE(list.SelectedRange(), std::make_pair(RowOf(shown), RowOf(shown)));
    QCOMPARE(session->SelectedNumber, shown);
    QCOMPARE(w->mbText->toPlainText(), text);

    // Gone from the folder (moved by another command): nothing says it is still there.
    QVERIFY(store->MoveMessage("Trash", shown, "Inbox"));
    // The move was made in the store alone; the refill is where the list finds out that the shown
    // message is gone.
    list.FillMessageList("Inbox");
    // -1 stands for no message. 0 would not do, because it is a valid message number.
    QCOMPARE(session->SelectedNumber, -1);
    QVERIFY(w->mbText->toPlainText().isEmpty());
    QVERIFY(w->mbMisc->toPlainText().isEmpty());

    // Another folder listed while a message is shown (a retrieval lists the Inbox).
    ClickRow(RowOf(3));
    QCOMPARE(session->SelectedNumber, 3);
    // Trash holds just the one message moved there above, so the message shown from the Inbox is
    // not in this list.
    list.FillMessageList("Trash");
    QCOMPARE(session->SelectedNumber, -1);
    QVERIFY(w->mbText->toPlainText().isEmpty());
  }

  // "Print Message" with no printer installed says so on screen.
  void printWithoutAPrinterSaysSo() {
    // The expected error appears only where no printer is found, so elsewhere the test is skipped.
    if (HasPrinter(w->Printer())) QSKIP("a printer is installed on this machine");
    FillInbox();
    ClickRow(RowOf(1));
    // Prompts are scripted before the command is triggered, because the command asks for them
    // while trigger is still running.
    prompts->ExpectMsg(NoPrinterText(), "TORVEL Error");
    w->menu_file_print->trigger();
    // Checked here as well as in cleanup, so that the icon compared next is known to come from
    // this message.
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    QCOMPARE(prompts->lastIcon, Icon::Exclamation);
  }

  void attachmentMenu() {
    FillInbox();
    ClickRow(RowOf(0));
    // The popup may take some turns of the event loop to appear, so its visibility is polled
    // rather than checked once.
    QTest::mouseClick(w->Attachment, Qt::LeftButton);
    QMenu* menu = w->Popups->Attachments;
    QTRY_VERIFY(menu->isVisible());
    QStringList captions;
    // Hidden entries are left out: only the visible ones stand for attachments of this message.
    // Captions count from 1, AttachmentItems from 0.
    for (QAction* a : menu->actions())
      if (a->isVisible()) captions << a->text();
    QCOMPARE(captions, (QStringList{"1. minutes.rtf", "2. group.gif"}));
    QVERIFY(w->Popups->AttachmentItems[0]->isEnabled());
    menu->hide();
    const QString target = out.filePath("minutes.rtf");
    prompts->ExpectFile(target);
    w->Popups->AttachmentItems[0]->trigger();
    // This is the name the program proposed, taken from the message part, not the answer given by
    // the script.
    QCOMPARE(prompts->lastFileRequest.fileName, QStringLiteral("minutes.rtf"));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The saved bytes are the decoded part, with its \r\n kept as it was.
    QCOMPARE(f.readAll(), QByteArray("{\\rtf1 Minutes}\r\n"));
  }

  // The attachments of the message shown are listed under the header box, with their
  // sizes; activating one saves it; a message without any hides the list.
  void attachmentList() {
    FillInbox();
    ClickRow(RowOf(0));
    QListWidget* list = w->mbAttachments;
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->count(), 2);
    // The size shown is that of the decoded data: 24 base64 characters with one padding sign make
    // 17 bytes, which the pattern 1\d accepts. The encoded length of 24 would fail.
    QVERIFY2(QRegularExpression("^minutes\\.rtf \\(1\\d bytes\\)$").match(list->item(0)->text()).hasMatch(),
             qPrintable(list->item(0)->text()));
    QVERIFY(list->item(1)->text().startsWith(QStringLiteral("group.gif (")));
    // Positions are mapped to the window, so they can be compared even if the widgets have
    // different parents.
    auto top = [this](QWidget* x) { return x->mapTo(w, QPoint(0, 0)).y(); };
    // The list must start below the last pixel row of the header box. With the box at 100 and 50
    // high, that row is 149 and the list may start at 150.
    QVERIFY(top(list) > top(w->mbMisc) + w->mbMisc->height() - 1);
    QVERIFY(top(w->mbText) > top(list));
    const QString target = out.filePath("saved.rtf");
    prompts->ExpectFile(target);
    const QRect r = list->visualItemRect(list->item(0));
    // Both the click and the double click run with a single file answer scripted, so the
    // attachment must be saved once.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(prompts->lastFileRequest.fileName, QStringLiteral("minutes.rtf"));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("{\\rtf1 Minutes}\r\n"));
    ClickRow(RowOf(1));
    QVERIFY(list->isHidden());
  }

  void noAttachmentsNoMenu() {
    FillInbox();
    ClickRow(RowOf(1));
    // The paper clip is hidden for this message and cannot be clicked, so its handler is called
    // directly: it has to refuse the menu by itself.
    h->App().Main()->AttachmentPanelClicked();
    QVERIFY(!w->Popups->Attachments->isVisible());
  }

  void deleteFromTheToolbarMenuAndKey() {
    FillInbox();
    ClickRow(2);
    // Read before deleting, because afterwards row 2 shows another message.
    const QString second = reading->List().NumberText(2);
    w->DispatchToolbar("delete");
    QCOMPARE(store->ReadIndex("Trash").size(), 1);
    // A moved message gets a new number in the target folder; the first one in an empty Trash
    // becomes 0.
    QCOMPARE(QString::number(store->ReadIndex("Trash").first().MsgNumber), QStringLiteral("0"));
    QVERIFY(!store->FindIndexRecord("Inbox", second.toInt()));
    // The current row stays at 2, now with the message that moved up, so the next two commands
    // have something to delete without another click.
    QCOMPARE(reading->List().CurrentRow(), 2);
    w->menu_edit_delete->trigger();
    QCOMPARE(store->ReadIndex("Trash").size(), 2);
    w->mbBranchs->setFocus();
    QTest::keyClick(w->mbBranchs, Qt::Key_Delete);
    QCOMPARE(store->ReadIndex("Trash").size(), 3);
    // 13 messages less the three deleted by toolbar, menu and key.
    QCOMPARE(store->ReadIndex("Inbox").size(), 10);
    QCOMPARE(w->StatusPanelText(), QStringLiteral("BOB - Offline"));
  }

  void sendToPopup() {
    FillInbox();
    ClickRow(1);
    const qint32 first = reading->List().NumberText(1).toInt();
    const QPoint at = w->mbBranchs->visualRect(reading->List().Model()->index(0, 0)).center();
    // The event carries the point twice: in viewport coordinates to find the row, and in screen
    // coordinates to place the popup.
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mbBranchs->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(w->mbBranchs->viewport(), &e);
    QTRY_VERIFY(w->Popups->SendTo->isVisible());
    QStringList entries;
    // The folder name is read from the action's data, not from its caption.
    for (QAction* a : w->Popups->SendToFolders->actions()) entries << a->data().toString();
    QCOMPARE(entries, (QStringList{"Inbox", "Queued", "Sent", "Temp", "Trash"}));
    w->Popups->SendTo->hide();
    // Entry 2, counted from 0, is Sent.
    w->Popups->SendToFolders->actions().at(2)->trigger();
    QCOMPARE(store->ReadIndex("Sent").size(), 1);
    QVERIFY(!store->FindIndexRecord("Inbox", first));
    QCOMPARE(store->ReadIndex("Inbox").size(), 12);
  }

  // The list's popup also carries the commands on the selected messages: each runs the
  // menu bar's command, enabled only when it applies.
  void listPopupCommands() {
    fMenu* p = w->Popups;
    QStringList captions;
    for (QAction* a : p->SendTo->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions, (QStringList{"Send To", "-", "Reply", "Reply to All", "Forward", "-",
                                    "Mark Read", "Mark Unread", "-", "Delete"}));
    // Takes a row counted from 1, like ClickRow. The popup is hidden again at the end, but its
    // actions keep the state they were given on opening, which enabled then reads. After a command
    // changes a message, popUpAt must run again before enabled is asked.
    auto popUpAt = [&](int row) {
      const QPoint at = w->mbBranchs->visualRect(reading->List().Model()->index(row - 1, 3)).center();
      // As with a real mouse: the view handles the press (and selects the row under the
      // pointer) before the popup is asked for.
      QTest::mousePress(w->mbBranchs->viewport(), Qt::RightButton, {}, at);
      QTest::mouseRelease(w->mbBranchs->viewport(), Qt::RightButton, {}, at);
      QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mbBranchs->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(w->mbBranchs->viewport(), &e);
      QTRY_VERIFY(p->SendTo->isVisible());
      p->SendTo->hide();
    };
    auto enabled = [&] {
      QStringList on;
      for (QAction* a : {p->menu_list_reply, p->menu_list_replyall, p->menu_list_forward,
                         p->menu_list_mark_read, p->menu_list_mark_unread, p->menu_list_delete})
        if (a->isEnabled()) on << a->text();
      return on;
    };

    // An empty folder: nothing to act on.
    BuildFolderTree(*store, *host);
    SelectFolder(*store, *host, "Inbox");
    reading->List().FillMessageList("Inbox");
    // The popup opens even on an empty list; only its commands are disabled.
    popUpAt(1);
    QCOMPARE(enabled(), QStringList());

    // The right button on a row outside the selection opens that row first, so the
    // commands act on the message pointed at.
    FillInbox();
    // Puts the selection on another message first, so that opening number 4 can only come from the
    // right button.
    ClickRow(RowOf(0));
    const int row = RowOf(4);  // unread until opened
    QVERIFY(!store->FindIndexRecord("Inbox", 4)->IsRead());
    popUpAt(row);
    QCOMPARE(session->SelectedNumber, 4);
    QVERIFY(store->FindIndexRecord("Inbox", 4)->IsRead());
    QCOMPARE(reading->List().CurrentRow(), row);
    // Opening marked the message read, so Mark Unread is offered and Mark Read is not.
    QCOMPARE(enabled(), (QStringList{"Reply", "Reply to All", "Forward", "Mark Unread", "Delete"}));

    // Records which menu bar actions fire. Comparing the whole list proves that each popup command
    // runs its counterpart once and no other of the three.
    QList<QAction*> ran;
    for (QAction* a : {w->menu_mail_reply, w->menu_mail_replyall, w->menu_mail_forward})
      connect(a, &QAction::triggered, this, [&ran, a] { ran << a; });
    p->menu_list_reply->trigger();
    p->menu_list_replyall->trigger();
    p->menu_list_forward->trigger();
    QCOMPARE(ran, (QList<QAction*>{w->menu_mail_reply, w->menu_mail_replyall, w->menu_mail_forward}));

    // Mark Unread and Mark Read: the picture, the index and the folder's picture.
    p->menu_list_mark_unread->trigger();
    QVERIFY(!store->FindIndexRecord("Inbox", 4)->IsRead());
    // RowRead takes the model's row, counted from 0, while row counts from 1.
    QVERIFY(!reading->List().Model()->RowRead(row - 1));
    QVERIFY(ShowsUnread(FolderItemAt(w->mbFolders, FolderIndex(w->mbFolders, "Inbox"))));
    popUpAt(row);
    QCOMPARE(enabled(), (QStringList{"Reply", "Reply to All", "Forward", "Mark Read", "Delete"}));
    p->menu_list_mark_read->trigger();
    QVERIFY(store->FindIndexRecord("Inbox", 4)->IsRead());
    QVERIFY(reading->List().Model()->RowRead(row - 1));

    // A selection of several rows: marked together.
    w->menu_edit_mark_folder_read->trigger();
    // Model rows 1 to 3 over all columns 0 to 5 are list rows 2 to 4, as SelectedRange reports
    // them below.
    w->mbBranchs->selectionModel()->select(
        QItemSelection(reading->List().Model()->index(1, 0), reading->List().Model()->index(3, 5)),
        QItemSelectionModel::ClearAndSelect);
    popUpAt(3);  // inside the selection: it stays
    QCOMPARE(reading->List().SelectedRange(), std::make_pair(2, 4));
    QCOMPARE(enabled(), (QStringList{"Reply", "Reply to All", "Forward", "Mark Unread", "Delete"}));
    p->menu_list_mark_unread->trigger();
    int unread = 0;
    for (const IndexRecord& r : store->ReadIndex("Inbox")) unread += r.IsRead() ? 0 : 1;
    // The whole folder was marked read before the selection was made, so the three unread messages
    // are exactly the selected ones.
    QCOMPARE(unread, 3);

    // Delete is Edit "Delete Message".
    ClickRow(RowOf(5));
    popUpAt(RowOf(5));
    p->menu_list_delete->trigger();
    QVERIFY(!store->FindIndexRecord("Inbox", 5));
    QCOMPARE(store->ReadIndex("Trash").size(), 1);
  }

  void editAndToolsMenus() {
    FillInbox();
    w->menu_edit_mark_folder_read->trigger();
    QVERIFY(!store->FolderHasUnread("Inbox"));
    w->menu_edit_mark_folder_unread->trigger();
    QVERIFY(!store->ReadIndex("Inbox").first().IsRead());
    w->menu_edit_mark_all_read->trigger();
    QVERIFY(!store->FolderHasUnread("Inbox"));
    ClickRow(RowOf(3));
    prompts->ExpectInput("Enter the new Subject for this Message.", "TORVEL - Change Subject",
                         QStringLiteral("Renamed"));
    w->menu_edit_change_subject->trigger();
    QCOMPARE(store->FindIndexRecord("Inbox", 3)->Subject, QStringLiteral("Renamed"));
    // The file name comes from the message number, padded with zeros to eight digits: 3 gives
    // MS00000003.MSG.
    prompts->ExpectMsgContaining("File Name: MS00000003.MSG\r\n", "TORVEL - Message Information");
    w->menu_tools_message_info->trigger();
  }

  void viewMessageSource() {
    FillInbox();
    ClickRow(RowOf(0));
    w->menu_mail_view_source->trigger();
    fMessageSource* src = reading->SourceWindow();
    QVERIFY(src && src->isVisible());
    QVERIFY(src->sSource->toPlainText().startsWith("From: Ann Smith <ann@example.com>\n"));
    // The source window shows the message as stored, with the attachment still in base64, unlike
    // the viewer.
    QVERIFY(src->sSource->toPlainText().contains("e1xydGYxIE1pbnV0ZXN9DQo="));
    w->menu_mail_view_source->trigger();  // the same window again
    // The window is a child of the main window, so a second one would be counted here.
    QCOMPARE(w->findChildren<fMessageSource*>().size(), 1);
  }

  void helpContents_data() {
    QTest::addColumn<bool>("ownFile");
    QTest::newRow("built-in help") << false;
    QTest::newRow("TORVEL.HLP of the program's directory") << true;
  }
  void helpContents() {
    QFETCH(bool, ownFile);
    const QString path = Session::ProgramDir() + "/torvel.hlp";
    QDir().mkpath(Session::ProgramDir());
    // Removes a file left by an earlier run; otherwise the row for the built-in help would find it
    // and show that instead.
    QFile::remove(path);
    if (ownFile) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // The filler before the anchor pushes it far below the first screen, so the view has to
      // scroll to reach it; the filler after it leaves room to scroll that far.
      f.write("<html><body>" + QByteArray(4000, '\n').replace("\n", "<p>filler</p>") +
              "<a name=\"contents\"></a><h2>Our contents</h2>" +
              QByteArray(4000, '\n').replace("\n", "<p>more</p>") + "</body></html>");
    }
    w->menu_help_contents->trigger();
    auto* help = w->findChild<fHelp*>("fHelp");
    QVERIFY(help && help->isVisible());
    // An empty Source means the built-in text is shown.
    QCOMPARE(help->Source().isEmpty(), !ownFile);
    const QString text = help->hText->toPlainText();
    QVERIFY(text.contains(ownFile ? "Our contents" : "Saving attachments"));
    // The scroll position may be set only after the text is laid out, so it is polled. A value
    // above 0 shows that the help opened at the anchor and not at the top.
    if (ownFile) QTRY_VERIFY(help->hText->verticalScrollBar()->value() > 0);
  }

  // Not a test: pictures of the window for a look at it. Runs when TORVEL_SHOTS names a
  // directory, on a real display (xvfb-run -a -s "-screen 0 1280x1024x24").
  void screenshots() {
    const QString dir = qEnvironmentVariable("TORVEL_SHOTS");
    if (dir.isEmpty()) QSKIP("TORVEL_SHOTS not set");
    QDir().mkpath(dir);
    // A window as a user would have arranged it: a taller list and header box.
    w->SetPlace(WindowGeometry{300, 300, 11400, 14400, 5000, 6900, 2400});
    FillInbox();
    QTest::qWait(200);
    // Waits for painting to finish, then takes the whole screen rather than the window, so popups
    // and separate windows are in the picture too.
    auto shoot = [&](const QString& name) {
      QTest::qWait(300);
      QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
    };
    shoot("list");
    ClickRow(RowOf(0));
    shoot("message");
    // Fills and opens the menu directly, without a mouse click on the paper clip.
    w->Popups->SetAttachmentItems({"1. minutes.rtf", "2. group.gif"});
    ShowAttachments();
    shoot("attachments");
    w->Popups->Attachments->hide();
    w->menu_mail_view_source->trigger();
    shoot("source");
    // Hidden so that it does not cover the help window in the last picture.
    reading->SourceWindow()->hide();
    w->menu_help_contents->trigger();
    shoot("help");
  }

 private:
  // Raises the point by the menu's height so that the menu ends near the top of the paper clip:
  // with the clip at 700 and a menu 60 high, it starts at 642. The height is taken from sizeHint
  // because the menu has not been laid out on screen yet. Being outside the slots, this helper is
  // not run as a test.
  void ShowAttachments() {
    const QPoint at = w->Attachment->mapToGlobal(QPoint(w->Attachment->width() / 2, 2));
    reading->ShowAttachmentsMenu(at - QPoint(0, w->Popups->Attachments->sizeHint().height()));
  }
};

TORVEL_TEST_MAIN(TestMailBoxReading)
#include "tst_mailboxreading.moc"
