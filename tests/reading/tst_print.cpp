// Printing: the text made by the "PRINT" settings, and a page printed to a PDF file.
#include <QtTest>

#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include "common/TestFiles.h"
#include "reading/PrintText.h"
#include "reading/windows/Printing.h"
#include "store/StoreFixture.h"
#include "transport/MailMessage.h"

using namespace torvel;
using namespace torvel::test;

namespace {
// The expected strings in text_data() and headerBlockAndEdges() are derived from this message, so
// a change here must be carried over there. It has one text part and one base64 part, and it has
// no Bcc header.
const QByteArray kWithAttachment =
    "From: Ann <ann@example.com>\r\n"
    "To: tester@example.com\r\n"
    "Cc: bob@example.com\r\n"
    "Subject: Holiday plans\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "See you in June.\r\n"
    "--b1\r\n"
    "Content-Type: application/zip; name=\"photos.zip\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "UEsDBA==\r\n"
    "--b1--\r\n";

// A message with no multipart wrapper. The image stands after the paragraph, so htmlMessage() can
// tell from the end of the printed text that it leaves nothing behind.
const QByteArray kHtml =
    "From: Shop <shop@example.com>\r\n"
    "Subject: Offer\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<html><body><p>Big <b>sale</b> today</p><img src=\"http://example.com/x.png\"></body></html>\r\n";

struct PrintFixture : StoreFixture {
  // Writes the file under the store's next number and then appends a matching index record, so
  // PrintText can find both. The cast to 16 bits holds numbers only up to 32767, which a fresh
  // store stays far below.
  qint32 Add(const QByteArray& bytes, qint16 secure = 0) {
    const qint32 n = store.NextMessageNumber(QStringLiteral("Inbox"));
    WriteBytes(store.MessagePath(QStringLiteral("Inbox"), n), bytes);
    IndexRecord r;
    r.MsgNumber = qint16(n);
    r.Secure = secure;
    store.AppendIndexRecord(QStringLiteral("Inbox"), r);
    return n;
  }
  // The settings are strings rather than booleans, which lets a test pass near misses such as
  // "yes". PrintText takes no settings argument, so call this before it.
  void Set(const QString& addressees, const QString& misc, const QString& message) {
    session.Settings.PrintAddressees = addressees;
    session.Settings.PrintMiscellaneous = misc;
    session.Settings.PrintMessage = message;
  }
};
// What printing asked: the tray put back, the saved-message checks (the Secure value
// given); encode stands for a user who declines to decode (the text stays encoded).
struct RecordingPrint : PrintActions {
  bool trayReset = false;
  bool encode = false;
  // One entry for each call of the check, in call order, so the list shows both how many parts
  // were checked and with what value.
  QList<qint16> secureSeen;
  // With encode set, the part's body is replaced by one line. That line reaches the printed text
  // only if PrintText reads the body after this call.
  void CheckSecureMessage(MailMessage& m, int part, qint16 secure) override {
    secureSeen << secure;
    if (encode) m.SetBodyLines(part, {QStringLiteral("ENCODED.")});
  }
  void TrayToPlain() override { trayReset = true; }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestPrint : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void text_data() {
    QTest::addColumn<QString>("addressees");
    QTest::addColumn<QString>("misc");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The stored subject "Holiday plans" is expected in capitals, while the From line stays as
    // stored. The blank line at the end belongs to the head, so it is there even when nothing
    // follows.
    const QString head = "Subject: HOLIDAY PLANS\r\nFrom: Ann <ann@example.com>\r\n\r\n";
    QTest::newRow("nothing but the head") << "False" << "False" << "False" << head;
    // The zip part must add nothing, neither its file name nor its base64 line.
    QTest::newRow("text part only, no attachment")
        << "False" << "False" << "True" << head + "See you in June.\r\n";
    // The label is "CC:" although the stored header says "Cc:". The Bcc line is expected even with
    // no such header, with its trailing space, and a blank line closes the block.
    QTest::newRow("addressees") << "True" << "False" << "False"
                                << head + "To: tester@example.com\r\nCC: bob@example.com\r\nBcc: \r\n\r\n";
    // Each of the three settings gets a different near miss, and all must count as off, leaving
    // the bare head.
    QTest::newRow("only exactly True counts") << "true" << "yes" << "TRUE" << head;
  }
  void text() {
    QFETCH(QString, addressees);
    QFETCH(QString, misc);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    PrintFixture fx;
    const qint32 n = fx.Add(kWithAttachment);
    fx.Set(addressees, misc, message);
    RecordingPrint asked;
    const auto text = PrintText(fx.store, QStringLiteral("Inbox"), QString::number(n), &asked);
    // An empty result ends the test here, before the next line dereferences it.
    QVERIFY(text);
    QCOMPARE(*text, expected);
    // Checked in every row, so the tray must be put back even when only the head is printed.
    QVERIFY(asked.trayReset);
  }

  void headerBlockAndEdges() {
    PrintFixture fx;
    const qint32 n = fx.Add(kWithAttachment);
    fx.Set("False", "True", "False");
    const auto text = PrintText(fx.store, "Inbox", QString::number(n));
    // The leading line break makes Cc start a line. Here the headers keep their stored spelling
    // and order, unlike the capitals of the head.
    QVERIFY(text && text->contains("\r\nCc: bob@example.com\r\nSubject: Holiday plans\r\n"));
    QVERIFY(!PrintText(fx.store, "Inbox", QStringLiteral(" ")));  // no number: nothing
  }

  // A single-part HTML message prints its text as the viewer shows it; nothing is asked.
  void htmlMessage() {
    PrintFixture fx;
    const qint32 n = fx.Add(kHtml);
    const auto text = PrintText(fx.store, "Inbox", QString::number(n));
    QVERIFY(text);
    // The two line breaks in front require a blank line between head and body. The words around
    // the bold tag stay one space apart.
    QVERIFY2(text->endsWith("\r\n\r\nBig sale today\r\n"), qPrintable(*text));
    QVERIFY(!text->contains("<b>"));
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
  }

  // Each text part goes through the saved-message check with the record's value.
  void secureCheck() {
    PrintFixture fx;
    const qint32 n = fx.Add(kWithAttachment, -1);
    RecordingPrint asked;
    asked.encode = true;
    const auto text = PrintText(fx.store, "Inbox", QString::number(n), &asked);
    // The message has two parts but the list has one entry, so the zip part must not be sent to
    // the check.
    QCOMPARE(asked.secureSeen, QList<qint16>{-1});
    QVERIFY(text->endsWith("\r\n\r\nENCODED.\r\n"));
  }

  // The page itself: printed to a PDF file, whose text is read back.
  void pdfPage() {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
    // Declared before the printer, so it is destroyed after it, and the directory is removed only
    // when the printer is done with the file.
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("page.pdf"));
    QString error;
    QVERIFY2(PrintPlainText(printer, "Subject: HOLIDAY PLANS\r\nFrom: Ann\r\n\r\nSee you in June.\r\n", &error),
             qPrintable(error));
    QProcess p;
    // The final "-" sends the text to standard output, where it is read below; "-layout" keeps the
    // arrangement of the page.
    p.start(pdftotext, {"-layout", dir.filePath("page.pdf"), "-"});
    QVERIFY(p.waitForFinished());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Looks for the two lines inside the output instead of comparing it whole, since the layout
    // may add spaces and page breaks.
    QVERIFY2(out.contains("Subject: HOLIDAY PLANS") && out.contains("See you in June."), qPrintable(out));
  }

  // No printer, or one that cannot be written: a reason, never silence.
  void failures() {
    QString error;
    QPrinter broken;
    broken.setOutputFormat(QPrinter::PdfFormat);
    // The parent directory does not exist, so the PDF file cannot be created. PrintPlainText must
    // return false and also fill in the reason.
    broken.setOutputFileName(QStringLiteral("/nonexistent-dir/x/page.pdf"));
    QVERIFY(!PrintPlainText(broken, "x", &error));
    QVERIFY(!error.isEmpty());
  }
};

TORVEL_TEST_MAIN(TestPrint)
#include "tst_print.moc"
