// Showing a stored message: the viewer's text and formatting, the header box, the
// attachment list, saving attachments, and the message source.
#include <QtTest>

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "reading/windows/MessageDisplay.h"
#include "reading/windows/fMessageSource.h"
#include "store/StoreFixture.h"
#include "transport/MailMessage.h"
#include "transport/MailTransport.h"

using namespace torvel;
using namespace torvel::test;

namespace {

const QColor kLink(0, 0, 255);       // "Link Color" 16711680
const QColor kText(0, 0x80, 0);      // "Text Color" 32768
const QColor kDarkRed(128, 0, 0);

// One character per position of the document: 'L' for link colour and bold, 'R' for
// dark red and bold, '.' for the plain text colour and weight, '?' for anything else;
// line breaks stay.
QString Marks(const QTextDocument& doc) {
  QString out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (b != doc.begin()) out += QLatin1Char('\n');
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat cf = f.charFormat();
      const QColor c = cf.foreground().color();
      const bool bold = cf.fontWeight() == QFont::Bold;
      QChar mark = QLatin1Char('?');
      if (bold && c == kLink) mark = QLatin1Char('L');
      else if (bold && c == kDarkRed) mark = QLatin1Char('R');
      else if (!bold && c == kText) mark = QLatin1Char('.');
      out += QString(f.length(), mark);
    }
  }
  return out;
}

// "[x]" marks highlighted text: the marks Marks() should give.
QString ExpectedMarks(const QString& marked) {
  QString out;
  bool on = false;
  for (QChar c : marked) {
    if (c == QLatin1Char('[')) on = true;
    else if (c == QLatin1Char(']')) on = false;
    else if (c == QLatin1Char('\n')) out += c;
    else out += on ? QLatin1Char('L') : QLatin1Char('.');
  }
  return out;
}

QString Unmarked(const QString& marked) {
  QString t = marked;
  t.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  return t;
}

QByteArray Crlf(const char* text) {
  QByteArray b(text);
  b.replace("\r\n", "\n").replace("\n", "\r\n");
  return b;
}

const char kMultipart[] =
    "From: Ann <ann@example.com>\n"
    "To: bob@example.com\n"
    "Cc: carol@example.com\n"
    "Subject: Parts\n"
    "Date: Tue, 10 Dec 1996 14:22:33 +1000\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\n"
    "\n"
    "--XX\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "First text, see http://example.com/x\n"
    "--XX\n"
    "Content-Type: image/png; name=\"pic.png\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "iVBORw0KGgo=\n"
    "--XX\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: Base64\n"
    "\n"
    "Q2Fm6SBhdSBsYWl0DQo=\n"
    "--XX\n"
    "Content-Type: application/zip; name=a.zip\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "UEsDBA==\n"
    "--XX\n"
    "Content-Type: message/rfc822\n"
    "\n"
    "From: x@example.org\n"
    "Subject: inner\n"
    "\n"
    "inner body\n"
    "--XX--\n";

}  // namespace

class TestMessageDisplay : public QObject {
  Q_OBJECT

  std::unique_ptr<StoreFixture> fx;
  std::unique_ptr<MailTransport> transport;
  std::unique_ptr<QTextEdit> viewer, header;
  std::unique_ptr<MessageDisplay> display;
  QList<qint16> secureChecks;
  QList<bool> panel;
  QTemporaryDir out;

  qint32 File(const QByteArray& bytes, qint16 secure = 0) {
    const qint32 n = fx->store.NextMessageNumber("Inbox");
    WriteBytes(fx->store.MessagePath("Inbox", n), bytes);
    IndexRecord r;
    r.Subject = QStringLiteral("m%1").arg(n);
    r.Secure = secure;
    r.MsgNumber = static_cast<qint16>(n);
    fx->store.AppendIndexRecord("Inbox", r);
    return n;
  }

  // A message whose one part is data in the transfer encoding given, as the transport
  // builds it.
  qint32 FileAttachment(const QString& encoding, const QByteArray& data, const QString& name) {
    const QString input = out.filePath("input.dat");
    WriteBytes(input, data);
    MailTransport t;
    t.HeaderFrom = "Ann <ann@example.com>";
    t.HeaderTo = "bob@example.com";
    t.HeaderSubject = "attachment";
    t.ContentType = "multipart";
    t.ContentSubtype = "mixed";
    t.Boundary = "010101010124_boundary";
    t.ContentParameters = "boundary=" + t.Boundary;
    t.AddPart();
    t.OpenPart();
    t.TransferEncoding = encoding;
    t.ContentType = "application";
    t.ContentSubtype = "octet-stream";
    t.ContentParameters = "name=\"" + name + "\"";
    t.PartDisposition = "attachment";
    t.InputFile = input;
    t.EncodePart();
    t.StorePart();
    const qint32 n = File(QByteArray());
    t.OutputFile = fx->store.MessagePath("Inbox", n);
    t.WriteMessage(MailTransport::Destination::File);
    return n;
  }

 private Q_SLOTS:
  void init() {
    fx = std::make_unique<StoreFixture>();
    fx->session.CurrentFolder = "Inbox";
    fx->session.Settings.LinkColor = 16711680;
    fx->session.Settings.TextColor = 32768;
    fx->session.Settings.AttachmentDirectory = fx->session.UserMailDir() + "/Attachment";
    transport = std::make_unique<MailTransport>();
    fx->store.Transport = transport.get();
    viewer = std::make_unique<QTextEdit>();
    header = std::make_unique<QTextEdit>();
    display = std::make_unique<MessageDisplay>(fx->store, viewer.get(), header.get());
    secureChecks.clear();
    panel.clear();
    display->CheckSecureMessage = [this](MailMessage&, int, qint16 s) { secureChecks << s; };
    display->SetAttachmentPanelVisible = [this](bool v) { panel << v; };
  }
  void cleanup() {
    QVERIFY2(fx->prompts.Done(), qPrintable(fx->prompts.Report()));
    display.reset();
    fx.reset();
  }

  void highlighting_data() {
    QTest::addColumn<QString>("marked");
    QTest::newRow("address followed by ;") << "[ann@example.com]; and more";
    QTest::newRow("link with ;") << "see [http://example.com/a]; b";
    QTest::newRow("word and colon before an address") << "Reply [to:ann@example.com] now";
    QTest::newRow("address at position 0") << "[bob@example.com] at the start";
    QTest::newRow("address after <") << "write <[ann@example.com]> today";
    QTest::newRow("tab before an address") << "a\t[b@example.com]";
    QTest::newRow("comma does not stop") << "[x@y.z,w@v.u] end";
    QTest::newRow("link in capitals, = stops") << "go [HTTP://Example.COM/Path?x]=1";
    QTest::newRow("ftp and news") << "[ftp://files.example.org/pub] and [news://news.example.org/c.l]";
    QTest::newRow("link holding @") << "at [http://x.org/~a@b.c] x";
    QTest::newRow("over lines") << "line one\n[mail@x.org]\nline three http:/ not\n[http://a.b]";
    QTest::newRow("https") << "see [https://example.com/a?b]; and [HTTPS://X.ORG]";
    QTest::newRow("addresses run together") << "[a@b@c@d] [x@y]";
    QTest::newRow("tab after an @ stops nothing behind it") << "[a@b\tc@d] e";
    QTest::newRow("links run together") << "[http://http://a] [ftp://x]";
    QTest::newRow("plain") << "nothing to see here";
  }
  void highlighting() {
    QFETCH(QString, marked);
    QTextDocument doc;
    const QString input = QString::fromUtf8(Crlf(Unmarked(marked).toUtf8().constData()));
    FormatBodyInto(&doc, input, fx->session.Settings);
    QCOMPARE(Marks(doc), ExpectedMarks(marked));
    // The rich text carries the same formatting.
    QTextDocument back;
    back.setHtml(FormatBody(input, fx->session.Settings));
    QCOMPARE(Marks(back), ExpectedMarks(marked));
  }

  void fontOfTheText() {
    fx->session.Settings.Fonts = "Serif";
    fx->session.Settings.FontSize = "14";
    QTextDocument doc;
    FormatBodyInto(&doc, "hello", fx->session.Settings);
    const QTextCharFormat f = doc.begin().begin().fragment().charFormat();
    QCOMPARE(f.fontFamilies().toStringList(), QStringList{"Serif"});
    QCOMPARE(f.fontPointSize(), 14.0);
  }

  void encodedIsDarkRed() {
    QTextDocument doc;
    FormatBodyInto(&doc, "see ann@example.com\r\nENCODED.", fx->session.Settings);
    QCOMPARE(Marks(doc), QString("RRRRRRRRRRRRRRRRRRR\nRRRRRRRR"));
  }

  void showsAMultipartMessage() {
    const qint32 n = File(Crlf(kMultipart), -1);
    display->ShowMessage(n);
    QCOMPARE(display->AttachmentList(), QStringLiteral("1. pic.png\r\n3. a.zip\r\n4. part5.eml\r\n"));
    QCOMPARE(display->AttachmentCaptions(), (QStringList{"1. pic.png", "3. a.zip", "4. part5.eml"}));
    QCOMPARE(panel, QList<bool>{true});
    // Both text parts, the second decoded (its encoding written "Base64") from Latin-1.
    QCOMPARE(display->ViewerText(), QString::fromUtf8("First text, see http://example.com/x\nCaf\u00e9 au lait\n"));
    QCOMPARE(viewer->toPlainText(), QString::fromUtf8("First text, see http://example.com/x\nCaf\u00e9 au lait\n"));
    QCOMPARE(secureChecks, (QList<qint16>{-1, -1}));
    QCOMPARE(Marks(*viewer->document()).left(36), QString(16, '.') + QString(20, 'L'));
    const QStringList h = header->toPlainText().split('\n');
    // From, To, CC, Subject and Date first (no empty BCC line), the header block after.
    QCOMPARE(h.mid(0, 4), (QStringList{"From: Ann <ann@example.com>", "To: bob@example.com",
                                       "CC: carol@example.com", "Subject: Parts"}));
    QVERIFY(h.at(4).startsWith("Date: "));
    QVERIFY(!h.contains("BCC: "));
    QVERIFY(h.contains("Content-Type: multipart/mixed; boundary=\"XX\""));
  }

  void plainTextWithoutFormatting() {
    fx->session.Settings.FormatWhenRead = "False";
    const qint32 n = File(Crlf("From: a@example.com\nSubject: s\n\nWrite to ann@example.com\n"));
    display->ShowMessage(n);
    QCOMPARE(viewer->toPlainText(), QStringLiteral("Write to ann@example.com\n"));
    QCOMPARE(Marks(*viewer->document()), QString(24, '.') + "\n");
    QCOMPARE(panel, QList<bool>{false});
    QVERIFY(display->AttachmentList().isEmpty());
    QCOMPARE(viewer->textCursor().position(), 0);
  }

  void declinedSecureTextShowsEncoded() {
    const qint32 n = File(Crlf("From: a@example.com\nSubject: s\n\n(BinHex text)\n"), -1);
    display->CheckSecureMessage = [](MailMessage& m, int part, qint16 secure) {
      if (secure) m.SetBodyLines(part, {"ENCODED."});
    };
    display->ShowMessage(n);
    QCOMPARE(viewer->toPlainText(), QStringLiteral("ENCODED.\n"));
    QCOMPARE(Marks(*viewer->document()), QStringLiteral("RRRRRRRR\n"));
  }

  void htmlMessageShowsItsText() {
    const qint32 n = File(Crlf(
        "From: a@example.com\nSubject: s\nContent-Type: text/html; charset=utf-8\n\n"
        "<html><head><style>p { color: red }</style><script>alert('run')</script>"
        "<link rel=\"stylesheet\" href=\"http://example.com/s.css\"></head>"
        "<body><p>Hello <b>world</b> \xc3\xa9t\xc3\xa9</p><img src=\"http://example.com/t.png\">"
        "<p>Mail <a href=\"mailto:ann@example.com\">ann@example.com</a></p></body></html>\n"));
    display->ShowMessage(n);  // no "what do I do?"
    const QString text = display->ViewerText();
    QVERIFY2(text.contains(QString::fromUtf8("Hello world \u00e9t\u00e9")), qPrintable(text));
    QVERIFY2(text.contains("Mail ann@example.com"), qPrintable(text));
    QVERIFY2(!text.contains("alert") && !text.contains("color") && !text.contains("<"), qPrintable(text));
    QCOMPARE(panel, QList<bool>{false});
    QVERIFY(display->AttachmentList().isEmpty());
  }

  void htmlOnlyMultipartShowsTheHtmlText() {
    const qint32 n = File(Crlf(
        "From: a@example.com\nSubject: s\nContent-Type: multipart/related; boundary=B\n\n"
        "--B\nContent-Type: text/html\n\n<p>Only <i>html</i></p>\n"
        "--B\nContent-Type: image/gif; name=logo.gif\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n"
        "--B--\n"));
    display->ShowMessage(n);
    QCOMPARE(display->ViewerText(), QStringLiteral("Only html\n"));
    QCOMPARE(display->AttachmentList(), QStringLiteral("0. part1.html\r\n1. logo.gif\r\n"));
  }

  // Messages as they arrive from real mailers, shown as their writers meant them.
  void realWorldMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("attachments");
    QTest::newRow("no blank line after the headers")
        << Crlf("From: a@example.com\nSubject: s\nHello there\nsecond line\n")
        << "Hello there\nsecond line\n" << "";
    QTest::newRow("no header block behind the server's id")
        << Crlf("X-UIDL: 0001\n\nDear: Sir\nHow are you\n") << "Dear: Sir\nHow are you\n" << "";
    QTest::newRow("Content-Type without a subtype is plain text")
        << Crlf("From: a@example.com\nContent-Type: text\n\nJust text\n") << "Just text\n" << "";
    QTest::newRow("mbox From line")
        << Crlf("From a@example.com Tue Dec 10 14:22:33 1996\nFrom: a@example.com\nSubject: s\n"
                "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\n"
                "Hi\n--B\nContent-Type: application/zip; name=z.zip\n\nPK\n--B--\n")
        << "Hi\n" << "1. z.zip\r\n";
    QTest::newRow("forwarded message alone")
        << Crlf("From: a@example.com\nSubject: Fwd\nContent-Type: message/rfc822\n\n"
                "From: b@example.com\nSubject: inner\n\nInner body\n")
        << "Inner body\n" << "0. part1.eml\r\n";
    QTest::newRow("forwarded message as the only part")
        << Crlf("From: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                "Content-Type: message/rfc822; name=orig.eml\n\nFrom: b@example.com\n"
                "Content-Type: multipart/alternative; boundary=C\n\n--C\nContent-Type: text/plain\n\n"
                "Inner plain\n--C\nContent-Type: text/html\n\n<p>Inner html</p>\n--C--\n--B--\n")
        << "Inner plain\n" << "0. orig.eml\r\n";
    QTest::newRow("name only in the disposition")
        << Crlf("From: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                "Content-Type: text/plain\n\nSee the report\n--B\nContent-Type: application/pdf\n"
                "Content-Disposition: attachment; filename=\"report 1.pdf\"\n\n%PDF\n--B--\n")
        << "See the report\n" << "1. report 1.pdf\r\n";
  }
  void realWorldMessages() {
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    QFETCH(QString, attachments);
    display->ShowMessage(File(message));
    QCOMPARE(display->ViewerText(), text);
    QCOMPARE(display->AttachmentList(), attachments);
  }

  void singlePartOfAnotherKindIsAnAttachment() {
    const QByteArray pdf = "%PDF-1.4\n\x01\x02\x03 binary\xff";
    const qint32 n = File(Crlf("From: a@example.com\nSubject: s\nContent-Type: application/pdf; "
                               "name=\"../../doc.pdf\"\nContent-Transfer-Encoding: base64\n\n") +
                          pdf.toBase64() + "\r\n");
    display->ShowMessage(n);
    QVERIFY(viewer->toPlainText().isEmpty());
    QCOMPARE(display->AttachmentList(), QStringLiteral("0. ../../doc.pdf\r\n"));
    QCOMPARE(panel, QList<bool>{true});
    const QString target = out.filePath("doc.pdf");
    fx->prompts.ExpectFile(target);
    QVERIFY(display->SaveAttachment("0. ../../doc.pdf"));
    QCOMPARE(fx->prompts.lastFileRequest.fileName, QStringLiteral("doc.pdf"));
    QCOMPARE(fx->prompts.lastFileRequest.directory, fx->session.Settings.AttachmentDirectory);
    QCOMPARE(fx->prompts.lastFileRequest.kind, FileRequest::Save);
    QCOMPARE(display->AttachmentPath, QStringLiteral("../../doc.pdf"));
    QCOMPARE(ReadBytes(target), pdf);
  }

  void saveAttachment_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("data");
    QByteArray binary(4000, '\0');
    QRandomGenerator rng(7);
    for (char& c : binary) c = char(rng.bounded(256));
    binary += "\r\n.\r\nFrom x\r\n";
    const QByteArray text = "First line\r\nSecond line   \r\n";
    const QByteArray latin = "Caf\xe9 cr\xe8me\r\n\xa9 1997\r\n";
    for (const char* enc : {"base64", "Base64", "quoted-printable", "x-uuencode", "mac-binhex40"})
      QTest::newRow(enc) << enc << binary;
    QTest::newRow("quoted-printable text") << "quoted-printable" << text;
    QTest::newRow("7bit") << "7bit" << text;
    QTest::newRow("8bit") << "8bit" << latin;
    QTest::newRow("binary") << "binary" << latin;
  }
  void saveAttachment() {
    QFETCH(QString, encoding);
    QFETCH(QByteArray, data);
    const qint32 n = FileAttachment(encoding, data, "../reports/report.dat");
    QVERIFY(ReadBytes(fx->store.MessagePath("Inbox", n))
                .contains("Content-Transfer-Encoding: " + encoding.toLatin1() + "\r\n"));
    const qint32 other = File(Crlf("From: a@example.com\nSubject: other\n\ntext\n"));
    display->ShowMessage(n);
    QCOMPARE(display->AttachmentCaptions(), QStringList{"0. ../reports/report.dat"});
    // Whatever the transport read since, the part comes from the message shown.
    QVERIFY(fx->store.LoadStoredMessage("Inbox", other));
    const QString target = out.filePath("saved-" + encoding);
    fx->prompts.ExpectFile(target);
    QVERIFY(display->SaveAttachment("0. ../reports/report.dat"));
    QCOMPARE(fx->prompts.lastFileRequest.fileName, QStringLiteral("report.dat"));
    QCOMPARE(ReadBytes(target), data);
    QCOMPARE(display->ViewerText(), QString());  // nothing appended to the viewer
  }

  void cancelledSaveWritesNothing() {
    const qint32 n = FileAttachment("base64", "data", "a.dat");
    display->ShowMessage(n);
    const QStringList before = QDir(out.path()).entryList(QDir::Files);
    fx->prompts.ExpectFile(std::nullopt);
    QVERIFY(!display->SaveAttachment("0. a.dat"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), before);
  }

  void safeFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("unix path") << "/etc/cron.d/job" << "job";
    QTest::newRow("dos path") << "..\\..\\autoexec.bat" << "autoexec.bat";
    QTest::newRow("dot dot") << "a/.." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("ends in a slash") << "dir/" << "";
  }
  void safeFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(MessageDisplay::SafeFileName(name), safe);
  }

  void unreadableMessage() {
    IndexRecord r;
    r.MsgNumber = 9;
    fx->store.AppendIndexRecord("Inbox", r);
    fx->prompts.ExpectMsgContaining("The message MS00000009.MSG of the folder Inbox cannot be read.",
                                    "TORVEL Error");
    display->ShowMessage(9);
    QVERIFY(display->AttachmentList().isEmpty());
    QCOMPARE(panel, QList<bool>{false});
  }

  void emptyNumberDoesNothing() {
    viewer->setPlainText("kept");
    display->ShowMessage(QString("  "));
    display->ShowMessage(-1);
    QCOMPARE(viewer->toPlainText(), QStringLiteral("kept"));
  }

  void messageSource() {
    const QByteArray bytes = Crlf(kMultipart);
    const qint32 n = File(bytes);
    display->ShowMessage(n);
    QCOMPARE(display->MessageSource(), QString::fromUtf8(bytes));
    fMessageSource w;
    w.ShowSource(display->MessageSource());
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Message Source"));
    QCOMPARE(w.sSource->toPlainText(), QString::fromUtf8(bytes).replace("\r\n", "\n"));
    QVERIFY(!w.sSource->isReadOnly());
    QCOMPARE(w.sSource->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(w.sSource->font().pointSizeF(), 9.75);
    QCOMPARE(w.size(), QSize(528, 696));
    QCOMPARE(w.sSource->geometry(), w.rect());
    w.resize(300, 200);
    QTRY_COMPARE(w.sSource->geometry(), w.rect());
  }
};

TORVEL_TEST_MAIN(TestMessageDisplay)
#include "tst_messagedisplay.moc"
