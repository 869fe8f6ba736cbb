// Search: the match rule on stored files, the search of all folders off the
// user-interface thread, and the search window.
#include <QtTest>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "common/TestFiles.h"
#include "reading/Search.h"
#include "reading/windows/fSearch.h"
#include "core/Status.h"
#include "core/StatusPanel.h"
#include "store/StoreFixture.h"
#include "util/Cp1252.h"

using namespace torvel;
using namespace torvel::test;

namespace {
// Gives the match rule three places to look: a header, a part's file name and a base64 body.
// "quarterly" occurs only in the Subject line, in capitals.
const QByteArray kStored =
    "From: Ann <ann@example.com>\r\n"
    "Subject: QUARTERLY Report\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Figures inside.\r\n"
    "--b\r\n"
    "Content-Type: application/octet-stream; name=\"budget-2024.xls\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "c2IfhqK9OVTaqGuaGOI=\r\n"  // "secret payload"
    "--b--\r\n";

// All three kinds of call go into one list, so a test can compare the full sequence of texts. A
// code is kept as its decimal digits.
class RecordingStatus : public StatusPanel {
 public:
  QStringList texts;
  void ShowStatusCode(int code) override { texts << QString::number(code); }
  void ShowStatusText(const QString& t) override { texts << t; }
  void SetText(const QString& t) override { texts << t; }
  // On an empty list the index is -1, and value() then returns an empty string instead of failing.
  QString Text() const override { return texts.value(texts.size() - 1); }
};

struct SearchFixture : StoreFixture {
  // The subfolder must exist on disk before Add() writes a message into it. The disk path uses a
  // slash, while the tests name the same folder "Inbox\Work".
  SearchFixture() { QDir(session.UserMailDir()).mkpath(QStringLiteral("Inbox/Work")); }
  // Stores the file and then its index record. The subject is passed separately from the bytes, so
  // a test can make the record differ from the file. The date 45000.5 has an exact binary form, so
  // it can be compared for equality later.
  qint32 Add(const QString& folder, const QByteArray& bytes, const QString& subject) {
    const qint32 n = store.NextMessageNumber(folder);
    WriteBytes(store.MessagePath(folder, n), bytes);
    IndexRecord r;
    r.MsgNumber = qint16(n);
    r.Subject = subject;
    r.Correspondent = QStringLiteral("Ann <ann@example.com>");
    r.MsgDate = 45000.5;
    store.AppendIndexRecord(folder, r);
    return n;
  }
};

// Runs one search to its end and returns each hit as folder, slash and number, such as "Inbox/1".
// The handlers are connected before the search starts so that no hit is lost, and the list is
// returned only after Wait().
QStringList Run(MessageSearch& search, const QString& text, const QStringList& folders,
                QStringList* started = nullptr) {
  QStringList found;
  auto c1 = QObject::connect(&search, &MessageSearch::Found, [&](const SearchHit& h) {
    found << h.Folder + QLatin1Char('/') + QString::number(h.MsgNumber);
  });
  auto c2 = QObject::connect(&search, &MessageSearch::FolderStarted,
                             [&](const QString& f) { if (started) *started << f; });
  search.SearchAllFolders(text, folders);
  search.Wait();
  // The handlers hold references to this function's local list. allFolders() uses the same search
  // object twice, so a handler left connected would write to a list that no longer exists.
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  return found;
}
// The folders a search goes through, as the tree would give them.
struct FixedScope : SearchScope {
  QStringList folders;
  explicit FixedScope(QStringList f) : folders(std::move(f)) {}
  // Returns the list unchanged, so the test decides which folders are searched and in what order.
  QStringList SearchFolders() override { return folders; }
};

}  // namespace

class TestSearch : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void matchRule_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("lower case finds capitals") << kStored << "quarterly" << true;
    QTest::newRow("inside a word") << kStored << "arterl" << true;
    // Capitals in the search text must find small letters in the file, the reverse of the first
    // row.
    QTest::newRow("attachment's file name") << kStored << "BUDGET-2024" << true;
    // The file holds this phrase only in encoded form. The row shows that stored bytes are matched
    // without decoding attachments.
    QTest::newRow("only inside base64") << kStored << "secret payload" << false;
    QTest::newRow("absent") << kStored << "zebra" << false;
    // Empty text must match nothing, although an empty string is formally contained in every text.
    QTest::newRow("empty text") << kStored << "" << false;
    QTest::newRow("longer than the file") << QByteArray("ab") << "abc" << false;
    // The file has 5 bytes and the match starts at offset 2, so it ends exactly on the last byte.
    // A loop that stops one position early would miss it.
    QTest::newRow("at the very end") << QByteArray("xxABC") << "abc" << true;
    // The u with umlaut is the single byte FC in this file but the two bytes C3 BC in the next
    // row. FoundIn() is not told the encoding, so it has to find both, and to ignore case beyond
    // ASCII.
    QTest::newRow("Windows-1252 file") << ToCp1252(QStringLiteral("Gr\u00fc\u00dfe")) << QStringLiteral("GR\u00dc\u00dfE") << true;
    QTest::newRow("UTF-8 file") << QStringLiteral("Gr\u00fc\u00dfe").toUtf8() << QStringLiteral("gr\u00fc") << true;
  }
  void matchRule() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QFETCH(bool, found);
    QCOMPARE(TextMatcher(text).FoundIn(stored), found);
  }

  // Every folder in the order given, records in index order; a missing file is skipped.
  void allFolders() {
    SearchFixture fx;
    const qint32 a = fx.Add("Inbox", kStored, "QUARTERLY Report");
    // This message has the same content as the first and would match, but its file is deleted
    // while its index record stays. The search must pass over it and go on to the later records.
    const qint32 gone = fx.Add("Inbox", kStored, "lost");
    QFile::remove(fx.store.MessagePath("Inbox", gone));
    const qint32 b = fx.Add("Inbox", "Subject: other\r\n\r\nnothing\r\n", "other");
    const qint32 c = fx.Add("Inbox\\Work", kStored, "QUARTERLY again");
    Q_UNUSED(b);
    MessageSearch search(fx.store);
    QStringList started;
    // The last two folders get no messages in this test. They must yield no hits, yet still be
    // announced as started.
    const QStringList found =
        Run(search, "quarterly", {"Inbox", "Inbox\\Work", "Trash", "No Such Folder"}, &started);
    QCOMPARE(found, (QStringList{QString("Inbox/%1").arg(a), QString("Inbox\\Work/%1").arg(c)}));
    QCOMPARE(started, (QStringList{"Inbox", "Inbox\\Work", "Trash", "No Such Folder"}));
    // The same object is used again, which shows that a finished search can be followed by
    // another.
    QVERIFY(Run(search, "", {"Inbox"}).isEmpty());
    QVERIFY(!search.IsRunning());
  }

  void hitFields() {
    SearchFixture fx;
    const qint32 n = fx.Add("Inbox", kStored, "  QUARTERLY Report  ");
    std::atomic_bool stop = false;
    QList<SearchHit> hits;
    // Calls the folder search directly, without the MessageSearch object. It returns true when the
    // folder was gone through to the end.
    QVERIFY(SearchOneFolder({"Inbox", fx.Dir("Inbox")}, TextMatcher("report"), stop,
                            [&](const SearchHit& h) { hits << h; }));
    QCOMPARE(hits.size(), 1);
    // The record was stored with two blanks on each side of the subject, and the hit must come
    // without them.
    QCOMPARE(hits[0].Subject, QStringLiteral("QUARTERLY Report"));
    QCOMPARE(hits[0].Correspondent, QStringLiteral("Ann <ann@example.com>"));
    QCOMPARE(hits[0].MsgNumber, n);
    QCOMPARE(hits[0].MsgDate, 45000.5);
    // With the flag set before the call, the function must return false and report nothing, so the
    // list still has one hit.
    stop = true;
    QVERIFY(!SearchOneFolder({"Inbox", fx.Dir("Inbox")}, TextMatcher("report"), stop,
                             [&](const SearchHit& h) { hits << h; }));
    QCOMPARE(hits.size(), 1);
  }

  // Stopped, the search ends with Finished(true) and lists nothing after that.
  void stop() {
    SearchFixture fx;
    // The folder is searched three times below, giving up to 120 hits, so that work is left when
    // Stop() is called.
    for (int i = 0; i < 40; ++i) fx.Add("Inbox", kStored, "QUARTERLY");
    MessageSearch search(fx.store);
    QList<bool> finished;
    int found = 0;
    connect(&search, &MessageSearch::Finished, [&](bool stopped) { finished << stopped; });
    connect(&search, &MessageSearch::Found, [&](const SearchHit&) { ++found; });
    search.SearchAllFolders("quarterly", {"Inbox", "Inbox", "Inbox"});
    search.Stop();
    // Taken right after Stop() returns. The wait that follows runs the event loop, so a hit still
    // queued would be delivered then and raise the count.
    const int atStop = found;
    QTest::qWait(100);
    // Comparing the whole list also requires that Finished comes exactly once.
    QCOMPARE(finished, QList<bool>{true});
    QCOMPARE(found, atStop);
    QVERIFY(!search.IsRunning());
  }

  // The window: results as rows ending with one blank row, the status panel's texts,
  // and a double click on a result (the blank row does nothing).
  void window() {
    SearchFixture fx;
    const qint32 n = fx.Add("Inbox\\Work", kStored, "QUARTERLY Report");
    fx.Add("Inbox", "Subject: other\r\n\r\nnothing\r\n", "other");
    RecordingStatus status;
    FixedScope scope{{"Inbox", "Inbox\\Work"}};
    fSearch w(fx.store, status, scope, nullptr);
    QCOMPARE(w.windowTitle(), QStringLiteral("Search for"));
    // The blank row is there before any search, so the row count is always the number of results
    // plus one in this test.
    QCOMPARE(w.sGrid->rowCount(), 1);

    QTest::keyClicks(w.sText, "quarterly");
    // Return in the text field must start the search just as the button does further down.
    QTest::keyClick(w.sText, Qt::Key_Return);
    w.Search().Wait();
    QCOMPARE(w.sGrid->rowCount(), 2);
    QCOMPARE(w.sGrid->item(0, 0)->text(), QStringLiteral("Inbox\\Work"));
    QCOMPARE(w.sGrid->item(0, 2)->text(), QStringLiteral("QUARTERLY Report"));
    QCOMPARE(w.sGrid->item(0, 4)->text(), QString::number(n));
    // The blank row has no item in its first cell, so item() gives null there. Code that handles a
    // click must not rely on a cell having an item.
    QVERIFY(!w.sGrid->item(1, 0));
    // One text for each folder in scope order, with or without hits, and then the offline text
    // when the search is over.
    QCOMPARE(status.texts, (QStringList{"Searching Inbox", "Searching Inbox\\Work", OfflineText(fx.session)}));
    QCOMPARE(w.button_find->text(), QStringLiteral("Find"));

    QSignalSpy opened(&w, &fSearch::ResultOpened);
    // The grid's signal is emitted directly, so no mouse position is needed. The blank row comes
    // first and must leave the count at 0.
    Q_EMIT w.sGrid->cellDoubleClicked(1, 0);
    QCOMPARE(opened.count(), 0);
    Q_EMIT w.sGrid->cellDoubleClicked(0, 2);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened[0][0].toString(), QStringLiteral("Inbox\\Work"));
    QCOMPARE(opened[0][1].toInt(), n);

    w.sText->setText("zebra");
    w.button_find->click();
    w.Search().Wait();
    // Nothing matches "zebra", so the earlier result must be cleared, leaving the blank row alone.
    QCOMPARE(w.sGrid->rowCount(), 1);
  }
};

TORVEL_TEST_MAIN(TestSearch)
#include "tst_search.moc"
