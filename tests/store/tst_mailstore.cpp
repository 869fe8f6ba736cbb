// The index operations of a folder: numbers, appends, finds, flags, removal, moves,
// status letters and re-indexing.
#include <QtTest>
#include <sys/stat.h>

#include "StoreFixture.h"
#include "util/DateSerial.h"
#include "util/SafeFile.h"

using namespace torvel;
using namespace torvel::test;

namespace {
// Both names go to the store as relative folder names. The tests never create Inbox, because the
// fixture supplies it, but Work has to be made with mkdir or NewFolder before a test moves, copies
// or files into it.
const QString kInbox = QStringLiteral("Inbox");
const QString kWork = QStringLiteral("Work");

}  // namespace

// Each private slot is one test that builds its own StoreFixture, so no test depends on what
// another left behind. A slot named X_data fills the table whose rows drive slot X. Since Q_OBJECT
// stands in a .cpp file, the moc output has to be included after the class, at the end of the
// file.
class TestMailStore : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The counter holds the next number to hand out, not the last one used. A missing counter counts
  // as 0, so the first message becomes MS00000000.MSG and the counter then reads 1.
  void firstNumberOfANewFolder() {
    StoreFixture fx;
    QCOMPARE(fx.Counter(kInbox), QStringLiteral("<missing>"));
    QCOMPARE(fx.AddMessage(kInbox, QStringLiteral("a")), 0);
    QVERIFY(QFile::exists(fx.Dir(kInbox) + QStringLiteral("/MS00000000.MSG")));
    QCOMPARE(fx.Counter(kInbox), QStringLiteral("1"));
    QCOMPARE(fx.AddMessage(kInbox, QStringLiteral("b")), 1);
    QCOMPARE(fx.Counter(kInbox), QStringLiteral("2"));
    // Folders count independently.
    QCOMPARE(fx.store.NextMessageNumber(QStringLiteral("Sent")), 0);
  }

  // Each row gives the stored counter text, the number that must be returned and the counter text
  // afterwards. Text that is no number, and a negative one, restart at 0. The record keeps its
  // number in a signed 16-bit field, so 32767 is the last usable value.
  void counterValues_data() {
    QTest::addColumn<QString>("counter");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("after");
    QTest::newRow("plain") << "41" << 41 << "42";
    QTest::newRow("leading blank") << " 9" << 9 << "10";
    QTest::newRow("garbage") << "x" << 0 << "1";
    QTest::newRow("negative") << "-4" << 0 << "1";
    QTest::newRow("last that fits") << "32767" << 32767 << "32768";
    // Handing out 32767 leaves 32768 behind, and that value marks the folder as full from then on.
    // A refusal returns -1 and leaves the counter text as it was, so asking again gives the same
    // answer.
    QTest::newRow("full") << "32768" << -1 << "32768";
    QTest::newRow("far past") << "100000" << -1 << "100000";
  }
  void counterValues() {
    QFETCH(QString, counter);
    QFETCH(qint32, number);
    QFETCH(QString, after);
    StoreFixture fx;
    fx.SetCounter(kInbox, counter);
    QString error;
    QCOMPARE(fx.store.NextMessageNumber(kInbox, &error), number);
    QCOMPARE(fx.Counter(kInbox), after);
    // The error text is filled exactly when no number was given, so a caller may test either one.
    QCOMPARE(error.isEmpty(), number >= 0);
    if (number < 0) QVERIFY2(error.contains(QStringLiteral("32767")), qPrintable(error));
  }

  void counterBehindNumbersInUse() {
    // A renamed folder starts with a fresh counter: it must not hand out numbers whose
    // file or record is there.
    StoreFixture fx;
    for (int i = 0; i < 3; ++i) fx.AddMessage(kInbox, QString::number(i));
    // This file has no record, and the orphan record 9 below has no file. Both kinds must block
    // their number, or a new message would overwrite a file or share a record's number.
    WriteBytes(fx.store.MessagePath(kInbox, 7), MessageText(QStringLiteral("seven")));
    IndexRecord orphan;
    orphan.MsgNumber = 9;
    fx.store.AppendIndexRecord(kInbox, orphan);
    fx.SetCounter(kInbox, QStringLiteral("1"));
    // Counter 1 is taken, so the search goes past the highest number in use: files reach 7,
    // records reach 9, and the result is 10. It does not settle for the first gap, which would be
    // 3.
    QCOMPARE(fx.store.NextMessageNumber(kInbox), 10);
    QCOMPARE(fx.Counter(kInbox), QStringLiteral("11"));
    // A free number below the ones in use is still given out as it stands.
    fx.SetCounter(kInbox, QStringLiteral("4"));
    QCOMPARE(fx.store.NextMessageNumber(kInbox), 4);
  }

  void folderNamesMatchWithoutCase() {
    StoreFixture fx;
    // The lookup yields the spelling on disk, Temp, whatever case the caller used. On a file
    // system that tells case apart, building the path from the caller's spelling would lead to a
    // second folder.
    QCOMPARE(fx.store.FolderDir(QStringLiteral("temp")), fx.store.FolderDir(QStringLiteral("Temp")));
    QVERIFY(fx.store.FolderDir(QStringLiteral("temp")).endsWith(QStringLiteral("/Temp")));
    fx.AddMessage(QStringLiteral("temp"), QStringLiteral("t"));
    QCOMPARE(fx.store.ReadIndex(QStringLiteral("TEMP")).size(), 1);
  }

  void fileNamesMatchWithoutCase() {
    StoreFixture fx;
    QDir(fx.session.UserMailDir()).mkdir(kWork);
    // The message file is in lower case and the index in upper case, the reverse of the names the
    // store itself writes, so finding, numbering and moving must all search without regard to
    // case.
    WriteBytes(fx.Dir(kInbox) + QStringLiteral("/ms00000003.msg"), MessageText(QStringLiteral("x")));
    IndexRecord r;
    r.MsgNumber = 3;
    r.Subject = QStringLiteral("upper");
    WriteBytes(fx.Dir(kInbox) + QStringLiteral("/CONTENTS.TBL"), EncodeIndexRecord(r));
    QCOMPARE(fx.store.FindIndexRecord(kInbox, 3)->Subject, QStringLiteral("upper"));
    fx.SetCounter(kInbox, QStringLiteral("3"));
    QCOMPARE(fx.store.NextMessageNumber(kInbox), 4);  // 3 is taken
    const std::optional<qint32> moved = fx.store.MoveMessage(kWork, 3, kInbox);
    QVERIFY(moved);
    // 0 is a valid message number, so success is told by the optional having a value. Testing the
    // number itself for zero would take this move for a failure.
    QCOMPARE(*moved, 0);  // the new number, 0 included
    QCOMPARE(MessageId(fx.store.MessagePath(kWork, 0)), QStringLiteral("x"));
    // The rewritten index keeps its existing spelling. A contents.tbl created beside CONTENTS.TBL
    // would leave the folder with two indexes.
    QCOMPARE(QDir(fx.Dir(kInbox)).entryList(QDir::Files), QStringList{"CONTENTS.TBL"});
    QCOMPARE(fx.store.ReadIndex(kInbox).size(), 0);
  }

  // Folder levels may be separated by a backslash or a slash, so both forms of climbing are tried.
  // The last row has two backslashes in a row once the C++ escapes are resolved, which makes a
  // level with no name.
  void foldersOutsideTheMailTreeAreRefused_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty") << "";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("climb") << "..\\..\\x";
    QTest::newRow("inner climb") << "Inbox\\..\\..";
    QTest::newRow("slash climb") << "Inbox/../..";
    QTest::newRow("empty level") << "Inbox\\\\x";
  }
  void foldersOutsideTheMailTreeAreRefused() {
    QFETCH(QString, folder);
    StoreFixture fx;
    IndexRecord r;
    QVERIFY(!fx.store.AppendIndexRecord(folder, r));
    QCOMPARE(fx.store.NextMessageNumber(folder), -1);
    // No result is looked at here, so the checks for stray index files below are what show that
    // re-indexing refused the name.
    fx.store.ReindexFolder(folder);
    QVERIFY(!fx.store.RewriteIndex(folder, kRemoveScratch, [](IndexRecord&) { return true; }));
    const QString home = QFile::decodeName(qgetenv("TORVEL_HOME"));
    // These are the places where an index would turn up if a refused name were resolved after all:
    // the user's mail directory itself and directories above it.
    QVERIFY(!QFile::exists(home + QStringLiteral("/contents.tbl")));
    QVERIFY(!QFile::exists(home + QStringLiteral("/Mail/contents.tbl")));
    QVERIFY(!QFile::exists(fx.session.UserMailDir() + QStringLiteral("/contents.tbl")));
  }

  // Without a current user there is no mail directory to resolve a folder against, so numbering
  // and appending must fail instead of falling back to some shared place.
  void nobodyLoggedIn() {
    StoreFixture fx;
    fx.session.CurrentUser.clear();
    QCOMPARE(fx.store.NextMessageNumber(kInbox), -1);
    QVERIFY(!fx.store.AppendIndexRecord(kInbox, IndexRecord{}));
  }

  void appendFindAndUnread() {
    StoreFixture fx;
    QVERIFY(!fx.store.FolderHasUnread(kInbox));  // no index at all
    QVERIFY(!fx.store.FindIndexRecord(kInbox, 0));
    // The third argument is the read flag: -1 means read and 0 means unread. Two read messages
    // must not make the folder count as unread; the single 0 added further down must.
    fx.AddMessage(kInbox, QStringLiteral("a"), -1);
    fx.AddMessage(kInbox, QStringLiteral("b"), -1);
    QVERIFY(!fx.store.FolderHasUnread(kInbox));
    fx.AddMessage(kInbox, QStringLiteral("c"), 0);
    QVERIFY(fx.store.FolderHasUnread(kInbox));
    // Records have a fixed length of 248 bytes with nothing before or between them, so record i
    // starts at i * 248 and three records make 744 bytes.
    QCOMPARE(QFileInfo(fx.store.IndexPath(kInbox)).size(), qint64(3 * 248));
    QCOMPARE(fx.store.FindIndexRecord(kInbox, 1)->Subject, QStringLiteral("Message b"));
    // The first of two records with the same number wins.
    IndexRecord dup;
    dup.MsgNumber = 1;
    dup.Subject = QStringLiteral("second");
    fx.store.AppendIndexRecord(kInbox, dup);
    QCOMPARE(fx.store.FindIndexRecord(kInbox, 1)->Subject, QStringLiteral("Message b"));
    QVERIFY(!fx.store.FindIndexRecord(kInbox, 5));
  }

  // An append cut short leaves a partial record at the end. Readers ignore it, and the next append
  // must first get rid of it, or each later record would be read from the wrong offset.
  void appendAfterATornRecordStaysAligned() {
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    QFile f(fx.store.IndexPath(kInbox));
    QVERIFY(f.open(QIODevice::Append));
    // The index is now 248 + 100 = 348 bytes long, which is one whole record and a torn one.
    f.write(QByteArray(100, 'z'));
    f.close();
    QCOMPARE(fx.store.ReadIndex(kInbox).size(), 1);
    fx.AddMessage(kInbox, QStringLiteral("b"));
    const QList<IndexRecord> recs = fx.store.ReadIndex(kInbox);
    QCOMPARE(recs.size(), 2);
    QCOMPARE(recs[1].Subject, QStringLiteral("Message b"));
    // The size is 496, not 596, so the torn 100 bytes were dropped and the new record starts at
    // offset 248.
    QCOMPARE(QFileInfo(fx.store.IndexPath(kInbox)).size(), qint64(2 * 248));
  }

  void setReadFlagAndReceipts_data() {
    QTest::addColumn<QString>("confirmRead");
    QTest::addColumn<qint16>("value");
    QTest::addColumn<int>("receipts");
    // A receipt goes out on a change in either direction, provided that the record asks for one
    // and ConfirmRead is "True".
    QTest::newRow("mark read, confirm") << "True" << qint16(-1) << 1;
    QTest::newRow("mark unread, confirm") << "True" << qint16(0) << 1;
    QTest::newRow("mark read, no confirm") << "False" << qint16(-1) << 0;
  }
  void setReadFlagAndReceipts() {
    QFETCH(QString, confirmRead);
    QFETCH(qint16, value);
    QFETCH(int, receipts);
    StoreFixture fx;
    fx.session.Settings.ConfirmRead = confirmRead;
    // The SetReadFlag call below names no folder and works on CurrentFolder, so this has to be set
    // first. The overload that takes a folder does not need it.
    fx.session.CurrentFolder = kInbox;
    ReceiptLog log;
    fx.store.Receipts = &log;
    const QList<Receipt>& sent = log.sent;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    // A record as import writes it: the reply address with the blank after the colon.
    IndexRecord r;
    // The record starts in the opposite state, so that setting the flag is a real change in every
    // row.
    r.MsgRead = value == 0 ? -1 : 0;
    r.Subject = QStringLiteral("  Lunch  ");
    r.ReplyAddress = QStringLiteral(" bob@example.com");
    r.ReadReceiptWanted = -1;
    r.MsgNumber = 1;
    fx.store.AppendIndexRecord(kInbox, r);
    fx.AddMessage(kInbox, QStringLiteral("c"));

    QVERIFY(fx.store.SetReadFlag(1, value));
    QCOMPARE(sent.size(), receipts);
    if (receipts) {
      // The receipt gets the address as the fixed-width field holds it: 16 characters, leading
      // blank included, padded with 34 blanks to 50. The subject, in contrast, arrives trimmed on
      // both sides.
      QCOMPARE(sent[0].address, QStringLiteral(" bob@example.com") + QString(34, ' '));
      QCOMPARE(sent[0].subject, QStringLiteral("Lunch"));
      QCOMPARE(sent[0].kind, 2);
    }
    const QList<IndexRecord> recs = fx.store.ReadIndex(kInbox);
    QCOMPARE(recs.size(), 3);
    QCOMPARE(recs[1].MsgRead, value);
    // Sending the receipt clears the request in the record, which is what keeps a later change
    // from sending another. With ConfirmRead off nothing was sent, so the request stays at -1.
    QCOMPARE(recs[1].ReadReceiptWanted, qint16(receipts ? 0 : -1));
    QCOMPARE(recs[0].MsgRead, qint16(0));  // others untouched
    // The index is rewritten through contents.new, which must be gone once the change has
    // succeeded.
    QVERIFY(!QFile::exists(fx.Dir(kInbox) + QStringLiteral("/contents.new")));
    // The leading blank of the reply address survives the rewrite.
    QCOMPARE(ReadBytes(fx.store.IndexPath(kInbox)).mid(248 + 140, 5), QByteArray(" bob@"));

    // A second change sends nothing more.
    QVERIFY(fx.store.SetReadFlag(1, value == 0 ? qint16(-1) : qint16(0)));
    QCOMPARE(sent.size(), receipts);
  }

  // All four records change in one call, but just the one with ReadReceiptWanted set produces a
  // receipt.
  void setAllReadFlags() {
    StoreFixture fx;
    fx.session.Settings.ConfirmRead = QStringLiteral("True");
    ReceiptLog log;
    fx.store.Receipts = &log;
    for (int i = 0; i < 3; ++i) fx.AddMessage(kInbox, QString::number(i));
    IndexRecord r;
    r.ReadReceiptWanted = -1;
    r.MsgNumber = 3;
    fx.store.AppendIndexRecord(kInbox, r);
    QVERIFY(fx.store.SetAllReadFlags(kInbox, -1));
    QVERIFY(!fx.store.FolderHasUnread(kInbox));
    QCOMPARE(log.sent.size(), 1);
  }

  void removeIndexRecord() {
    StoreFixture fx;
    for (int i = 0; i < 3; ++i) fx.AddMessage(kInbox, QString::number(i));
    IndexRecord dup;
    // Two records now carry number 1. Removal takes out both and returns the later one, whereas
    // FindIndexRecord returns the earlier.
    dup.MsgNumber = 1;
    dup.Subject = QStringLiteral("later copy");
    fx.store.AppendIndexRecord(kInbox, dup);
    const QByteArray before = ReadBytes(fx.store.IndexPath(kInbox));

    bool ok = false;
    // A number that is not there is no failure: ok is true, the returned record is blank and the
    // index bytes stay the same. The blank record's number is 0, itself a valid number, so it does
    // not tell a caller whether anything was found.
    IndexRecord none = fx.store.RemoveIndexRecord(kInbox, 9, &ok);
    QVERIFY(ok);
    QCOMPARE(none.MsgNumber, qint16(0));
    QCOMPARE(none.MsgRead, qint16(0));
    QCOMPARE(ReadBytes(fx.store.IndexPath(kInbox)), before);  // content unchanged

    IndexRecord removed = fx.store.RemoveIndexRecord(kInbox, 1, &ok);
    QVERIFY(ok);
    QCOMPARE(removed.Subject, QStringLiteral("later copy"));  // the last match
    // Both records numbered 1 are gone; removing one alone would leave {0, 1, 2}.
    QCOMPARE(fx.RecordNumbers(kInbox), (QList<qint32>{0, 2}));
    QVERIFY(!QFile::exists(fx.Dir(kInbox) + QStringLiteral("/contents.tmp")));
  }

  // A rewrite fills a scratch file before it replaces the index, so a failure while creating the
  // scratch must be reported and must leave the old index byte for byte as it was.
  void rewriteKeepsTheOldIndexWhenTheScratchCannotBeWritten() {
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    const QByteArray before = ReadBytes(fx.store.IndexPath(kInbox));
    // A directory in the scratch file's place: the scratch cannot be created.
    QVERIFY(QDir(fx.Dir(kInbox)).mkdir(QStringLiteral("contents.new")));
    QVERIFY(!fx.store.SetReadFlag(kInbox, 0, -1));
    QCOMPARE(ReadBytes(fx.store.IndexPath(kInbox)), before);
  }

  void moveMessage() {
    StoreFixture fx;
    QDir(fx.session.UserMailDir()).mkdir(kWork);
    // Message 5 is the read one and gets a status letter next, so its record differs from the
    // defaults and a move that built a fresh record would be noticed.
    for (int i = 0; i < 6; ++i) fx.AddMessage(kInbox, QString::number(i), i == 5 ? -1 : 0);
    fx.store.AddStatusLetter(kInbox, 5, QStringLiteral("R"));
    // The destination's own counter decides the new number: message 5 of Inbox becomes 9 in Work,
    // and the counter there goes on to 10.
    fx.SetCounter(kWork, QStringLiteral("9"));
    const IndexRecord was = *fx.store.FindIndexRecord(kInbox, 5);

    QVERIFY(fx.store.MoveMessage(kWork, 5, kInbox));
    QVERIFY(!fx.store.FindIndexRecord(kInbox, 5));
    const QList<IndexRecord> dest = fx.store.ReadIndex(kWork);
    QCOMPARE(dest.size(), 1);
    // Comparing whole records, with the number as the one permitted difference, also covers fields
    // that this test does not name.
    IndexRecord expected = was;
    expected.MsgNumber = 9;
    QCOMPARE(dest.last(), expected);  // read state, status, date, addresses kept
    QVERIFY(QFile::exists(fx.Dir(kWork) + QStringLiteral("/MS00000009.MSG")));
    QVERIFY(!QFile::exists(fx.store.MessagePath(kInbox, 5)));
    QCOMPARE(MessageId(fx.store.MessagePath(kWork, 9)), QStringLiteral("5"));
    QCOMPARE(fx.Counter(kWork), QStringLiteral("10"));
    QVERIFY(fx.Consistent(kInbox));
    QVERIFY(fx.Consistent(kWork));
    QVERIFY(fx.prompts.Done());
  }

  // Source and destination share one index here. The message gets number 2 and the record numbered
  // 0 goes away; the removal must match the old number so that it does not take the record just
  // added.
  void moveWithinTheSameFolder() {
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    fx.AddMessage(kInbox, QStringLiteral("b"));
    const std::optional<qint32> moved = fx.store.MoveMessage(kInbox, 0, kInbox);
    QVERIFY(moved);
    QCOMPARE(*moved, 2);
    QCOMPARE(fx.RecordNumbers(kInbox), (QList<qint32>{1, 2}));
    QVERIFY(fx.Consistent(kInbox));
    QCOMPARE(MessageId(fx.store.MessagePath(kInbox, 2)), QStringLiteral("a"));
  }

  void moveWithoutARecordKeepsTheFile() {
    // A file that lost its record still moves, with a blank record.
    StoreFixture fx;
    WriteBytes(fx.store.MessagePath(kInbox, 3), MessageText(QStringLiteral("x")));
    QVERIFY(fx.store.MoveMessage(QStringLiteral("Trash"), 3, kInbox));
    // The number comes from Trash, where 0 is the first one, not from the file's old number 3.
    QCOMPARE(fx.RecordNumbers(QStringLiteral("Trash")), (QList<qint32>{0}));
    QVERIFY(fx.Consistent(QStringLiteral("Trash")));
  }

  // A copy is the message as it is stored (a secured file stays secured) and its record
  // with only a new number; the original stays. What cannot be copied adds nothing.
  void copyMessage() {
    StoreFixture fx;
    QDir(fx.session.UserMailDir()).mkdir(kWork);
    fx.AddMessage(kInbox, QStringLiteral("a"));
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end: 3 + 12 + 2 = 17. The literal is split because E is a hex digit and would otherwise be
    // read as part of the \x00 escape.
    const QByteArray secured("\x01\xff\x00" "ENCODED body\r\n", 17);
    WriteBytes(fx.store.MessagePath(kInbox, 1), secured);
    IndexRecord r = *fx.store.FindIndexRecord(kInbox, 0);
    r.MsgNumber = 1;
    r.Secure = -1;
    r.MsgRead = -1;
    fx.store.AppendIndexRecord(kInbox, r);
    fx.store.AddStatusLetter(kInbox, 1, QStringLiteral("F"));
    // Message 1 was written by hand without asking for a number, so the counter is moved past it.
    fx.SetCounter(kInbox, QStringLiteral("2"));
    fx.SetCounter(kWork, QStringLiteral("4"));
    const QByteArray inboxIndex = ReadBytes(fx.store.IndexPath(kInbox));
    const IndexRecord was = *fx.store.FindIndexRecord(kInbox, 1);

    QCOMPARE(fx.store.CopyMessage(kWork, 1, kInbox), std::optional<qint32>(4));
    IndexRecord expected = was;
    expected.MsgNumber = 4;
    QCOMPARE(fx.store.ReadIndex(kWork), QList<IndexRecord>{expected});
    QCOMPARE(ReadBytes(fx.store.MessagePath(kWork, 4)), secured);
    // The source folder must come out unchanged in both index and message bytes, since a copy only
    // reads from it.
    QCOMPARE(ReadBytes(fx.store.IndexPath(kInbox)), inboxIndex);
    QCOMPARE(ReadBytes(fx.store.MessagePath(kInbox, 1)), secured);
    QCOMPARE(fx.Counter(kWork), QStringLiteral("5"));
    // Into the same folder: a second copy under the next number there.
    QCOMPARE(fx.store.CopyMessage(kInbox, 0, kInbox), std::optional<qint32>(2));
    // Message 0 and its new copy 2 are unread, while message 1 was marked read above. The copy
    // carries the read state along.
    QCOMPARE(fx.store.UnreadCount(kInbox), 2);
    QVERIFY(fx.Consistent(kInbox));
    QVERIFY(fx.Consistent(kWork));

    QString error;
    // A missing destination folder is refused, not created.
    QVERIFY(!fx.store.CopyMessage(QStringLiteral("Nowhere"), 0, kInbox, &error));
    QVERIFY2(error.contains(QStringLiteral("does not exist")), qPrintable(error));
    // Work is a valid destination here, but Inbox has no message 7. The check of Work's records
    // below shows that this failure added nothing.
    QVERIFY(!fx.store.CopyMessage(kWork, 7, kInbox, &error));
    QVERIFY2(error.contains(QStringLiteral("missing from Inbox")), qPrintable(error));
    QCOMPARE(fx.RecordNumbers(kWork), QList<qint32>{4});
    QVERIFY(fx.Consistent(kWork));
    QVERIFY(fx.prompts.Done());
  }

  // Filing takes the folder's next number, writes the file in the form its record's
  // Secure value says (text parts encoded, given back plain) and appends the record.
  void fileMessage_data() {
    QTest::addColumn<qint16>("secure");
    QTest::newRow("plain") << qint16(0);
    QTest::newRow("secure") << qint16(-1);
  }
  void fileMessage() {
    QFETCH(qint16, secure);
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    fx.SetCounter(kInbox, QStringLiteral("5"));
    const QByteArray bytes = MessageText(QStringLiteral("filed"), QStringLiteral("Filed"));
    IndexRecord rec;
    rec.Subject = QStringLiteral("Filed");
    rec.Secure = secure;
    // Whatever number the caller leaves in the record is replaced by the one taken from the
    // counter, here 5.
    rec.MsgNumber = 99;  // filing numbers it

    QString error;
    QCOMPARE(fx.store.FileMessage(kInbox, bytes, rec, &error), std::optional<qint32>(5));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(fx.Counter(kInbox), QStringLiteral("6"));
    rec.MsgNumber = 5;
    // Index 1 is the second record, after message a. Apart from the number, the record must be
    // stored just as it was passed in.
    QCOMPARE(fx.store.ReadIndex(kInbox).value(1), rec);
    const QByteArray stored = ReadBytes(fx.store.MessagePath(kInbox, 5));
    // In a secure message the text cannot be found in the stored bytes, yet the Subject header
    // stays readable. PlainMessageBytes must return the text in both forms.
    QCOMPARE(stored.contains("ID=filed"), secure == 0);
    QVERIFY(stored.contains("Subject: Filed"));
    QVERIFY(fx.store.PlainMessageBytes(kInbox, 5).value_or(QByteArray()).contains("ID=filed"));
    QVERIFY(fx.Consistent(kInbox));
  }

  // A message that cannot be filed leaves nothing of it in the folder.
  void fileMessageFailureLeavesNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("says");
    QTest::newRow("folder full") << "full" << "is full";
    QTest::newRow("folder is a file") << "file" << "";
    QTest::newRow("index cannot take the record") << "index" << "";
  }
  void fileMessageFailureLeavesNothing() {
    QFETCH(QString, trouble);
    QFETCH(QString, says);
    StoreFixture fx;
    QDir root(fx.session.UserMailDir());
    QVERIFY(root.mkdir(kWork));
    if (trouble == QLatin1String("full")) {
      fx.AddMessage(kWork, QStringLiteral("a"));
      // One past the highest number is the value a counter holds when the folder is full.
      fx.SetCounter(kWork, QString::number(kMaxMessageNumber + 1));
    } else if (trouble == QLatin1String("file")) {
      QVERIFY(root.rmdir(kWork));
      QVERIFY(WriteBytes(fx.Dir(kWork), "not a folder"));
    } else {
      // A directory under the index's name makes appending impossible. The message file may
      // already be written by then, so filing has to take it away again, or the folder would hold
      // a file without a record.
      QVERIFY(QDir(fx.Dir(kWork)).mkdir(kIndexFileName));
    }
    // This listing is compared with one taken after the failure, so any leftover message or
    // scratch file shows up. Directories are not listed, which keeps the blocking index directory
    // out of it.
    const QStringList before = QDir(fx.Dir(kWork)).entryList(QDir::Files);
    QString error;
    QVERIFY(!fx.store.FileMessage(kWork, MessageText(QStringLiteral("b")), IndexRecord{}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(says), qPrintable(error));
    QCOMPARE(QDir(fx.Dir(kWork)).entryList(QDir::Files), before);
    if (trouble == QLatin1String("full")) QCOMPARE(fx.RecordNumbers(kWork), QList<qint32>{0});
    QVERIFY(fx.prompts.Done());
  }

  void addStatusLetter() {
    StoreFixture fx;
    fx.AddMessage(kInbox, QStringLiteral("a"));
    fx.AddMessage(kInbox, QStringLiteral("b"));
    const QByteArray before = ReadBytes(fx.store.IndexPath(kInbox));
    QVERIFY(fx.store.AddStatusLetter(kInbox, 1, QStringLiteral("R")));
    // Adding a letter that is already there succeeds and does not store it twice.
    QVERIFY(fx.store.AddStatusLetter(kInbox, 1, QStringLiteral("R")));
    QCOMPARE(fx.store.FindIndexRecord(kInbox, 1)->Status, QStringLiteral("R"));
    QVERIFY(fx.store.AddStatusLetter(kInbox, 1, QStringLiteral("F")));
    QVERIFY(fx.store.AddStatusLetter(kInbox, 1, QStringLiteral("A")));
    // The field has room for three letters. A fourth is dropped, yet the call still returns true;
    // false is kept for cases such as the missing record 7 below.
    QVERIFY(fx.store.AddStatusLetter(kInbox, 1, QStringLiteral("Q")));  // no room left
    QCOMPARE(fx.store.FindIndexRecord(kInbox, 1)->Status, QStringLiteral("RFA"));
    QVERIFY(!fx.store.AddStatusLetter(kInbox, 7, QStringLiteral("R")));
    // Only the status bytes of that record changed.
    QByteArray after = ReadBytes(fx.store.IndexPath(kInbox));
    QCOMPARE(after.mid(248 + 137, 3), QByteArray("RFA"));
    // The second record starts at 248 and its status field lies 137 bytes in. With the three old
    // bytes put back, the whole file must equal the earlier copy, which shows that no other byte
    // was touched.
    after.replace(248 + 137, 3, before.mid(248 + 137, 3));
    QCOMPARE(after, before);
  }

  void reindexFolder() {
    StoreFixture fx;
    WriteBytes(fx.store.MessagePath(kInbox, 3), MessageText(QStringLiteral("three")));
    WriteBytes(fx.store.MessagePath(kInbox, 10), MessageText(QStringLiteral("ten")));
    // 40000 does not fit the record's 16-bit number, so this file can be neither indexed nor
    // allowed to raise the counter.
    WriteBytes(fx.store.MessagePath(kInbox, 40000), MessageText(QStringLiteral("big")));
    WriteBytes(fx.Dir(kInbox) + QStringLiteral("/notes.txt"), "x");
    IndexRecord r;
    r.MsgNumber = 3;
    r.Status = QStringLiteral("R");
    fx.store.AppendIndexRecord(kInbox, r);
    IndexRecord ghost;
    // A record without a file: re-indexing starts from the message files, so number 4 must
    // disappear.
    ghost.MsgNumber = 4;
    fx.store.AppendIndexRecord(kInbox, ghost);

    fx.store.ReindexFolder(kInbox);
    const QList<IndexRecord> recs = fx.store.ReadIndex(kInbox);
    QCOMPARE(fx.RecordNumbers(kInbox), (QList<qint32>{3, 10}));
    // The records are built anew, not merged with the old ones: the R that message 3 had is lost,
    // and each message is listed as read with no receipt wanted.
    for (const IndexRecord& rec : recs) {
      QCOMPARE(rec.MsgRead, qint16(-1));
      QCOMPARE(rec.Status, QString());
      QCOMPARE(rec.ReadReceiptWanted, qint16(0));
    }
    // The counter follows the highest indexed number, 10 + 1, and not the 40000 left in the
    // folder.
    QCOMPARE(fx.Counter(kInbox), QStringLiteral("11"));
    QVERIFY(QFile::exists(fx.store.MessagePath(kInbox, 40000)));  // left, not indexed
  }

  // With no message found, the index is still created, with zero length, and the counter becomes
  // 1. Numbering after this therefore starts at 1, unlike in a new folder, where it starts at 0.
  void reindexEmptyFolder() {
    StoreFixture fx;
    fx.SetCounter(QStringLiteral("Sent"), QStringLiteral("0"));
    fx.store.ReindexFolder(QStringLiteral("Sent"));
    QCOMPARE(fx.Counter(QStringLiteral("Sent")), QStringLiteral("1"));
    QVERIFY(QFile::exists(fx.store.IndexPath(QStringLiteral("Sent"))));
    QCOMPARE(QFileInfo(fx.store.IndexPath(QStringLiteral("Sent"))).size(), qint64(0));
  }

  void reindexReadsTheHeaders() {
    StoreFixture fx;
    WriteBytes(fx.store.MessagePath(kInbox, 3), MessageText(QStringLiteral("three")));
    WriteBytes(fx.store.MessagePath(kInbox, 4),
               "From: Bob <bob@example.com>\r\nSubject: No reply-to\r\nDate: someday\r\n\r\nbody\r\n");
    // The length 12 covers three control bytes, the eight characters of the text and the literal's
    // closing zero byte. Nothing in it can be read as a header.
    WriteBytes(fx.store.MessagePath(kInbox, 5), QByteArray("\x00\x01\xff garbage", 12));
    // A date nobody can read is offered to the user, as on import.
    fx.prompts.ExpectInput(QStringLiteral("Enter Correct Date"), QStringLiteral("TORVEL Date Error"),
                           QStringLiteral("11 Dec 1996 09:00:00"));
    fx.store.ReindexFolder(kInbox);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    // The records are looked up by number, so the checks do not depend on the order in which the
    // files were read.
    QMap<int, IndexRecord> recs;
    for (const IndexRecord& r : fx.store.ReadIndex(kInbox)) recs[r.MsgNumber] = r;
    QCOMPARE(recs.keys(), (QList<int>{3, 4, 5}));
    QCOMPARE(recs[3].Subject, QStringLiteral("Message three"));
    QCOMPARE(recs[3].Correspondent, QStringLiteral("Ann Smith <ann@example.com>"));
    // Reply-To wins over From when both are present; message 4 has no Reply-To and shows the
    // fallback.
    QCOMPARE(recs[3].ReplyAddress, QStringLiteral("ann.reply@example.com"));
    QCOMPARE(FromDateSerial(recs[3].MsgDate), QDateTime(QDate(1996, 12, 10), QTime(14, 22, 33)));
    QCOMPARE(recs[4].ReplyAddress, QStringLiteral("Bob <bob@example.com>"));  // From instead
    // This is the answer given to the prompt, not anything from the message, whose Date header
    // reads "someday".
    QCOMPARE(FromDateSerial(recs[4].MsgDate), QDateTime(QDate(1996, 12, 11), QTime(9, 0)));
    QCOMPARE(recs[5].MsgRead, qint16(-1));  // listed, so it can be opened or deleted
  }

  void reindexSecureSetting() {
    StoreFixture fx;
    fx.session.Settings.Secure = QStringLiteral("True");
    WriteBytes(fx.store.MessagePath(kInbox, 0), MessageText(QStringLiteral("a")));
    fx.store.ReindexFolder(kInbox);
    // The record's Secure value follows the user's setting, even though the message was put into
    // the folder as plain text.
    QCOMPARE(fx.store.ReadIndex(kInbox).value(0).Secure, qint16(-1));
  }

  // The mail tree is private whatever the umask: the log-on repair closes up a tree
  // made open, and every folder, message file, index and scratch file made afterwards
  // is 0700 / 0600.
  void mailTreeIsPrivate() {
    // With the umask at 0 nothing is masked off, so the modes seen below are those the code itself
    // asked for. It is set before the fixture is built so that the tree starts out open, which
    // gives RepairStore something to close.
    const mode_t old = ::umask(0);
    StoreFixture fx;
    const qint32 a = fx.AddMessage(kInbox, QStringLiteral("a"));
    fx.AddMessage(kInbox, QStringLiteral("b"));
    fx.store.RepairStore();
    TestHost host;
    // This answers NewFolder's question for a name. The folder has to exist before the move into
    // it.
    fx.prompts.ExpectInput(QString(), QString(), QStringLiteral("Work"));
    NewFolder(fx.store, host);
    // From here on each call creates files after the repair: a moved message with its index, a
    // rewritten index, a message written directly and an index in Sent. Their modes have to be
    // right from creation, as no second repair follows.
    QVERIFY(fx.store.MoveMessage(QStringLiteral("Work"), a, kInbox, nullptr));
    QVERIFY(fx.store.SetReadFlag(kInbox, 1, -1));
    QVERIFY(SafeWriteFile(fx.store.MessagePath(kInbox, 7), MessageText(QStringLiteral("c"))));
    QVERIFY(fx.store.AppendIndexRecord(QStringLiteral("Sent"), IndexRecord{}));
    ::umask(old);
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QDirIterator it(fx.session.UserMailDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      struct stat st {};
      QCOMPARE(::stat(QFile::encodeName(fi.filePath()).constData(), &st), 0);
      // Directories need the execute bit to be entered, hence 0700; files get 0600. Only the
      // permission bits are compared, and a mismatch is printed in octal.
      const mode_t want = fi.isDir() ? 0700 : 0600;
      QVERIFY2((st.st_mode & 0777) == want,
               qPrintable(QStringLiteral("%1 has mode %2").arg(fi.filePath()).arg(st.st_mode & 0777, 0, 8)));
      files += fi.isFile() ? 1 : 0;
    }
    // Guards against a walk that finds little or nothing and so passes without checking. The six
    // are the indexes of Inbox, Work and Sent, messages 1 and 7 in Inbox, and the moved message in
    // Work.
    QVERIFY(files >= 6);
  }
};

TORVEL_TEST_MAIN(TestMailStore)
#include "tst_mailstore.moc"
