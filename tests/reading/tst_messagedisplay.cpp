// Showing a stored message: the viewer's text and formatting, the header box, the
// attachment list, saving attachments, and the message source.
#include <QtTest>

#include <QBuffer>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "reading/HtmlMessage.h"
#include "reading/windows/MessageDisplay.h"
#include "reading/windows/fMessageSource.h"
#include "store/StoreFixture.h"
#include "transport/MailMessage.h"
#include "transport/MimeCodec.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// The settings keep blue in the high byte and red in the low one: 16711680 is 0xFF0000, which here
// means blue 255, and 32768 is 0x8000, green 128.
const QColor kLink(0, 0, 255);       // "Link Color" 16711680
const QColor kText(0, 0x80, 0);      // "Text Color" 32768
const QColor kDarkRed(128, 0, 0);

// One character per position of the document: 'L' for link colour and bold, 'R' for
// dark red and bold, '.' for the plain text colour and weight, '?' for anything else;
// line breaks stay.
QString Marks(const QTextDocument& doc) {
  // A fragment is a run of text in one format, so its mark is repeated for its length and the
  // result lines up with the document's plain text, character by character.
  QString out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // The break is added in front of each block but the first, so a text that ends in a line break
    // gives marks that end in one too.
    if (b != doc.begin()) out += QLatin1Char('\n');
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat cf = f.charFormat();
      const QColor c = cf.foreground().color();
      const bool bold = cf.fontWeight() == QFont::Bold;
      // Colour and weight have to match together: link colour without bold, or bold in the text
      // colour, stays "?" and makes the comparison fail.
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
  // The brackets switch the mark and give no output themselves: "a [b] c" becomes "..L..". A text
  // under test can therefore hold no brackets of its own.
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

// The counterpart of ExpectedMarks(): one marked string yields both the input and the marks
// expected for it, so the two cannot drift apart.
QString Unmarked(const QString& marked) {
  QString t = marked;
  t.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  return t;
}

// Line ends are first brought down to LF, so a CRLF already there does not become CR CR LF. The
// text ends at the first NUL byte, so raw binary data must not pass through here.
QByteArray Crlf(const char* text) {
  QByteArray b(text);
  b.replace("\r\n", "\n").replace("\n", "\r\n");
  return b;
}

// Five parts, which the display numbers from 0: text at 0 and 2, a picture at 1, an archive at 3,
// and at 4 a message without a name. The expected captions and texts below depend on this order.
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

// What the display asked of its window: the saved-message checks (the Secure value
// given) and the Attachment panel; encodeDeclined stands for a user who declines to
// decode a saved message (its text is shown encoded).
struct RecordingDisplayActions : MessageDisplayActions {
  // The lists belong to the test class; init() has to set both pointers before a message is shown,
  // as the overrides use them without a check.
  QList<qint16>* secureChecks = nullptr;
  QList<bool>* panel = nullptr;
  bool encodeDeclined = false;
  void CheckSecureMessage(MailMessage& m, int part, qint16 secure) override {
    *secureChecks << secure;
    // The lines are replaced in the message itself, so the display goes on with "ENCODED." as the
    // text of that part. A Secure value of 0 leaves the text alone even when the user declines.
    if (encodeDeclined && secure) m.SetBodyLines(part, {"ENCODED."});
  }
  void SetAttachmentPanelVisible(bool v) override { *panel << v; }
};

}  // namespace

// Most tests take the same path: File() stores a message and its index record in the Inbox,
// ShowMessage() reads it by number, and the test looks at the viewer, the header box, the
// attachment list and what the display asked of its actions. init() and cleanup() give each run a
// new store, viewer and display.
class TestMessageDisplay : public QObject {
  Q_OBJECT

  std::unique_ptr<StoreFixture> fx;
  // The display works on these two widgets through raw pointers, so they have to outlive it.
  std::unique_ptr<QTextEdit> viewer, header;
  std::unique_ptr<MessageDisplay> display;
  QList<qint16> secureChecks;
  QList<bool> panel;
  RecordingDisplayActions actions;
  // One directory serves the whole class: files saved by one test are still there in the next.
  QTemporaryDir out;

  // Stores the bytes exactly as given and returns the number for ShowMessage(). The same number
  // names the file and goes into the index record, where it must fit 16 bits; secure reaches the
  // display through that record.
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

  // A message whose one part is data in the transfer encoding given, encoded by the
  // transport's codec.
  qint32 FileAttachment(const QString& encoding, const QByteArray& data, const QString& name) {
    // The boundary must not occur in the encoded data, or the part would end early.
    const QByteArray boundary = "010101010124_boundary";
    // The line break before the closing delimiter belongs to the delimiter.
    const QByteArray body =
        mime::Encode(data, mime::EncodingFromName(encoding), false, QStringLiteral("input.dat")) + "\r\n";
    // The encoding is written as the caller spelled it, so "Base64" and "base64" give different
    // messages. The name goes between the quotes unchanged and so must hold no quote or line
    // break.
    const QByteArray bytes = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: attachment\r\n"
                             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary +
                             "\"\r\n\r\n--" + boundary +
                             "\r\nContent-Type: application/octet-stream; name=\"" + name.toUtf8() +
                             "\"\r\nContent-Transfer-Encoding: " + encoding.toLatin1() +
                             "\r\nContent-Disposition: attachment\r\n\r\n" + body + "--" + boundary + "--\r\n";
    return File(bytes);
  }

 private Q_SLOTS:
  // QtTest calls this before each test and again for each data row, so no row sees settings or
  // messages of another.
  void init() {
    fx = std::make_unique<StoreFixture>();
    fx->session.CurrentFolder = "Inbox";
    fx->session.Settings.LinkColor = 16711680;
    fx->session.Settings.TextColor = 32768;
    // A directory of the fixture, so that the test of the save request can compare the folder
    // proposed there.
    fx->session.Settings.AttachmentDirectory = fx->session.UserMailDir() + "/Attachment";
    viewer = std::make_unique<QTextEdit>();
    header = std::make_unique<QTextEdit>();
    display = std::make_unique<MessageDisplay>(fx->store, viewer.get(), header.get());
    // These two lists live as long as the test class and would otherwise keep the entries of the
    // row before.
    secureChecks.clear();
    panel.clear();
    actions.secureChecks = &secureChecks;
    actions.panel = &panel;
    actions.encodeDeclined = false;
    display->Actions = &actions;
  }
  void cleanup() {
    // The prompts belong to the fixture, so they are asked before it goes. A prompt that a test
    // announced but that did not come up fails the test here.
    QVERIFY2(fx->prompts.Done(), qPrintable(fx->prompts.Report()));
    // The display was built on the fixture's store, so it goes first.
    display.reset();
    fx.reset();
  }

  void highlighting_data() {
    QTest::addColumn<QString>("marked");
    // The semicolon ends the address and keeps the plain format.
    QTest::newRow("address followed by ;") << "[ann@example.com]; and more";
    QTest::newRow("link with ;") << "see [http://example.com/a]; b";
    // The search for the start runs back from the "@" to the blank, so "to:" is coloured with the
    // address.
    QTest::newRow("word and colon before an address") << "Reply [to:ann@example.com] now";
    QTest::newRow("address at position 0") << "[bob@example.com] at the start";
    QTest::newRow("address after <") << "write <[ann@example.com]> today";
    QTest::newRow("tab before an address") << "a\t[b@example.com]";
    QTest::newRow("comma does not stop") << "[x@y.z,w@v.u] end";
    // Prefixes are found in either letter case; "?" stays in the link while "=" ends it.
    QTest::newRow("link in capitals, = stops") << "go [HTTP://Example.COM/Path?x]=1";
    QTest::newRow("ftp and news") << "[ftp://files.example.org/pub] and [news://news.example.org/c.l]";
    // The run is marked once, as a link; the "@" in it starts no second piece that would begin
    // elsewhere.
    QTest::newRow("link holding @") << "at [http://x.org/~a@b.c] x";
    // "http:/" lacks the second slash and stays plain. The later lines also show that positions
    // still fit after line breaks.
    QTest::newRow("over lines") << "line one\n[mail@x.org]\nline three http:/ not\n[http://a.b]";
    QTest::newRow("https") << "see [https://example.com/a?b]; and [HTTPS://X.ORG]";
    // Three "@" in one run give one highlight, and the search goes on behind it, so "x@y" is found
    // as well.
    QTest::newRow("addresses run together") << "[a@b@c@d] [x@y]";
    // A tab bounds an address in front, as in the row "tab before an address", but does not end
    // one: the first address runs through the tab up to the blank.
    QTest::newRow("tab after an @ stops nothing behind it") << "[a@b\tc@d] e";
    QTest::newRow("links run together") << "[http://http://a] [ftp://x]";
    QTest::newRow("plain") << "nothing to see here";
  }
  void highlighting() {
    QFETCH(QString, marked);
    QTextDocument doc;
    // The input has CRLF line ends while the expected marks have single breaks, so a pair that
    // made two blocks would show up as an extra line.
    const QString input = QString::fromUtf8(Crlf(Unmarked(marked).toUtf8().constData()));
    FormatBodyInto(&doc, input, fx->session.Settings);
    QCOMPARE(Marks(doc), ExpectedMarks(marked));
    // The rich text carries the same formatting.
    QTextDocument back;
    // FormatBody() hands out HTML where FormatBodyInto() fills a document; after parsing, both
    // must give the same marks.
    back.setHtml(FormatBody(input, fx->session.Settings));
    QCOMPARE(Marks(back), ExpectedMarks(marked));
  }

  void fontOfTheText() {
    fx->session.Settings.Fonts = "Serif";
    fx->session.Settings.FontSize = "14";
    QTextDocument doc;
    FormatBodyInto(&doc, "hello", fx->session.Settings);
    // The whole word has one format, so the first fragment of the first block stands for all of
    // it.
    const QTextCharFormat f = doc.begin().begin().fragment().charFormat();
    QCOMPARE(f.fontFamilies().toStringList(), QStringList{"Serif"});
    // The setting is text; "14" has to arrive as a size in points.
    QCOMPARE(f.fontPointSize(), 14.0);
  }

  void encodedIsDarkRed() {
    QTextDocument doc;
    FormatBodyInto(&doc, "see ann@example.com\r\nENCODED.", fx->session.Settings);
    // The line "ENCODED." colours the whole text, the line before it included: all 19 characters
    // of the first line are dark red, and the address in it gets no link colour.
    QCOMPARE(Marks(doc), QString("RRRRRRRRRRRRRRRRRRR\nRRRRRRRR"));
  }

  void showsAMultipartMessage() {
    const qint32 n = File(Crlf(kMultipart), -1);
    display->ShowMessage(n);
    // The numbers are those of the parts, so the text parts 0 and 2 leave gaps. The message
    // without a name gets one made from its place counted from one: part 4 becomes "part5.eml".
    QCOMPARE(display->AttachmentList(), QStringLiteral("1. pic.png\r\n3. a.zip\r\n4. part5.eml\r\n"));
    QCOMPARE(display->AttachmentCaptions(), (QStringList{"1. pic.png", "3. a.zip", "4. part5.eml"}));
    QCOMPARE(panel, QList<bool>{true});
    // Both text parts, the second decoded (its encoding written "Base64") from Latin-1.
    QCOMPARE(display->ViewerText(), QString::fromUtf8("First text, see http://example.com/x\nCaf\u00e9 au lait\n"));
    QCOMPARE(viewer->toPlainText(), QString::fromUtf8("First text, see http://example.com/x\nCaf\u00e9 au lait\n"));
    // One check for each of the two text parts, with the Secure value of the index record; the
    // attachments are not checked.
    QCOMPARE(secureChecks, (QList<qint16>{-1, -1}));
    // "First text, see " has 16 characters and the link 20, which makes the 36 compared here.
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
    // The setting is the text "False", not a bool.
    fx->session.Settings.FormatWhenRead = "False";
    const qint32 n = File(Crlf("From: a@example.com\nSubject: s\n\nWrite to ann@example.com\n"));
    display->ShowMessage(n);
    QCOMPARE(viewer->toPlainText(), QStringLiteral("Write to ann@example.com\n"));
    // Without formatting the address is no link, but the text colour still applies: 24 characters,
    // then the empty last block behind the line break.
    QCOMPARE(Marks(*viewer->document()), QString(24, '.') + "\n");
    QCOMPARE(panel, QList<bool>{false});
    QVERIFY(display->AttachmentList().isEmpty());
    // The cursor stands at the start, so the message is read from its top.
    QCOMPARE(viewer->textCursor().position(), 0);
  }

  void declinedSecureTextShowsEncoded() {
    // The -1 matters: the recording action replaces the text only for a Secure value other than 0.
    const qint32 n = File(Crlf("From: a@example.com\nSubject: s\n\n(BinHex text)\n"), -1);
    actions.encodeDeclined = true;  // the user declines to decode
    display->ShowMessage(n);
    // The replacement made by the action is what gets shown, and its "ENCODED." then turns the
    // text dark red.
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
    // The contents of the script and style elements must go too, not just their tags, or "alert"
    // and "color" would be read as message text.
    QVERIFY2(!text.contains("alert") && !text.contains("color") && !text.contains("<"), qPrintable(text));
    // The HTML is the body itself here, so nothing is listed and the panel stays closed.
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
    // As part of a multipart message the HTML is shown and listed as well, unlike HTML that is the
    // whole message. The number counts from 0 and the made-up name from 1, hence "0. part1.html".
    QCOMPARE(display->AttachmentList(), QStringLiteral("0. part1.html\r\n1. logo.gif\r\n"));
  }

  // Messages as they arrive from real mailers, shown as their writers meant them.
  void realWorldMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("attachments");
    // "Hello there" has no colon, so it cannot be a header: the headers end in front of it and the
    // line belongs to the body.
    QTest::newRow("no blank line after the headers")
        << Crlf("From: a@example.com\nSubject: s\nHello there\nsecond line\n")
        << "Hello there\nsecond line\n" << "";
    // "Dear: Sir" looks like a header, but the blank line before it has already ended the headers.
    QTest::newRow("no header block behind the server's id")
        << Crlf("X-UIDL: 0001\n\nDear: Sir\nHow are you\n") << "Dear: Sir\nHow are you\n" << "";
    QTest::newRow("Content-Type without a subtype is plain text")
        << Crlf("From: a@example.com\nContent-Type: text\n\nJust text\n") << "Just text\n" << "";
    // The first line has a blank and no colon after "From". It must not end the headers, or the
    // multipart type behind it would be missed and the raw parts shown as text.
    QTest::newRow("mbox From line")
        << Crlf("From a@example.com Tue Dec 10 14:22:33 1996\nFrom: a@example.com\nSubject: s\n"
                "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\n"
                "Hi\n--B\nContent-Type: application/zip; name=z.zip\n\nPK\n--B--\n")
        << "Hi\n" << "1. z.zip\r\n";
    // The forwarded message gives the text to read and can also be saved as a whole.
    QTest::newRow("forwarded message alone")
        << Crlf("From: a@example.com\nSubject: Fwd\nContent-Type: message/rfc822\n\n"
                "From: b@example.com\nSubject: inner\n\nInner body\n")
        << "Inner body\n" << "0. part1.eml\r\n";
    // The text comes from two levels down, the plain alternative inside the forwarded message. The
    // list holds the outer part alone; the parts inside it get no entries.
    QTest::newRow("forwarded message as the only part")
        << Crlf("From: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                "Content-Type: message/rfc822; name=orig.eml\n\nFrom: b@example.com\n"
                "Content-Type: multipart/alternative; boundary=C\n\n--C\nContent-Type: text/plain\n\n"
                "Inner plain\n--C\nContent-Type: text/html\n\n<p>Inner html</p>\n--C--\n--B--\n")
        << "Inner plain\n" << "0. orig.eml\r\n";
    // The Content-Type has no name, so the file name of the disposition is used, blank included.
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
    // The lone line feed, the control bytes and FF would not survive being treated as text. The
    // data is encoded apart from Crlf(), which would change that line feed.
    const QByteArray pdf = "%PDF-1.4\n\x01\x02\x03 binary\xff";
    const qint32 n = File(Crlf("From: a@example.com\nSubject: s\nContent-Type: application/pdf; "
                               "name=\"../../doc.pdf\"\nContent-Transfer-Encoding: base64\n\n") +
                          pdf.toBase64() + "\r\n");
    display->ShowMessage(n);
    QVERIFY(viewer->toPlainText().isEmpty());
    // The list shows the name just as the message gives it, path and all.
    QCOMPARE(display->AttachmentList(), QStringLiteral("0. ../../doc.pdf\r\n"));
    QCOMPARE(panel, QList<bool>{true});
    const QString target = out.filePath("doc.pdf");
    // The answer to the file dialog has to be set up before SaveAttachment() asks for it.
    fx->prompts.ExpectFile(target);
    // The caption is the key: it is passed just as the list gives it, part number included.
    QVERIFY(display->SaveAttachment("0. ../../doc.pdf"));
    // The dialog is offered the last piece of the name alone, so the "../../" cannot lead out of
    // the attachment folder.
    QCOMPARE(fx->prompts.lastFileRequest.fileName, QStringLiteral("doc.pdf"));
    QCOMPARE(fx->prompts.lastFileRequest.directory, fx->session.Settings.AttachmentDirectory);
    QCOMPARE(fx->prompts.lastFileRequest.kind, FileRequest::Save);
    // AttachmentPath keeps the full name of the message, not the shortened one offered to the
    // user.
    QCOMPARE(display->AttachmentPath, QStringLiteral("../../doc.pdf"));
    QCOMPARE(ReadBytes(target), pdf);
  }

  void saveAttachment_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("data");
    QByteArray binary(4000, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& c : binary) c = char(rng.bounded(256));
    // A line with a single dot and a line starting with "From " are the ones that mail transfer
    // and mailbox files treat specially; they must come back unchanged.
    binary += "\r\n.\r\nFrom x\r\n";
    // The blanks at the end of the second line are the point: quoted-printable has to escape them,
    // as blanks at a line's end may be dropped on the way.
    const QByteArray text = "First line\r\nSecond line   \r\n";
    const QByteArray latin = "Caf\xe9 cr\xe8me\r\n\xa9 1997\r\n";
    // These encodings can carry any byte, so they get the random data. The rows for 7bit, 8bit and
    // binary, which are written without encoding, get lines of text that end in a line break.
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
    // Makes sure that the stored message really has the encoding in the spelling the row asks for,
    // so that the row tests what it says.
    QVERIFY(ReadBytes(fx->store.MessagePath("Inbox", n))
                .contains("Content-Transfer-Encoding: " + encoding.toLatin1() + "\r\n"));
    const qint32 other = File(Crlf("From: a@example.com\nSubject: other\n\ntext\n"));
    display->ShowMessage(n);
    QCOMPARE(display->AttachmentCaptions(), QStringList{"0. ../reports/report.dat"});
    // Whatever was read since, the part comes from the message shown.
    QVERIFY(fx->store.ReadStoredMessage("Inbox", other));
    // Both quoted-printable rows save under this name in the shared directory. The second has far
    // less data, so the old file must be replaced whole, not just overwritten at its start.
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
    // Earlier tests may have left files here, so the listing is compared with itself and not with
    // an empty one.
    const QStringList before = QDir(out.path()).entryList(QDir::Files);
    // No file name stands for a dialog that was cancelled.
    fx->prompts.ExpectFile(std::nullopt);
    QVERIFY(!display->SaveAttachment("0. a.dat"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), before);
  }

  void safeFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("unix path") << "/etc/cron.d/job" << "job";
    // The backslash separates folders on any platform, since the name comes from the sender's
    // system and not from this one.
    QTest::newRow("dos path") << "..\\..\\autoexec.bat" << "autoexec.bat";
    // The last piece is "..", which names a folder and not a file, so nothing is left.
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
    // The index lists message 9 but no file is written for it, so reading it has to fail. The
    // number appears with eight digits in the file name of the error text.
    IndexRecord r;
    r.MsgNumber = 9;
    fx->store.AppendIndexRecord("Inbox", r);
    fx->prompts.ExpectMsgContaining("The message MS00000009.MSG of the folder Inbox cannot be read.",
                                    "TORVEL Error");
    display->ShowMessage(9);
    QVERIFY(display->AttachmentList().isEmpty());
    // The panel is closed even though the reading failed, so that no attachments of an earlier
    // message stay on view.
    QCOMPARE(panel, QList<bool>{false});
  }

  // ---- HTML shown as HTML ----

  void htmlMadeSafe_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("gone");  // letter case ignored
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("hostile");
    // The second script is split around another one: cutting out just the inner element would join
    // "<scr" and "ipt>" into a new script tag.
    QTest::newRow("scripts") << "<p>a</p><SCRIPT type=x>alert(1)</script><p>b</p><scr<script>x</script>ipt>alert(2)</script>"
                             << QStringList{"<script", "alert(1)"} << QStringList{"<p>a</p><p>b</p>"} << false << false;
    // Attributes that stay are written anew, in double quotes, so "align=center" comes out as
    // align="center".
    QTest::newRow("event attributes") << "<p onclick=\"x()\" ONMOUSEOVER='y()' align=center>t</p>"
                                      << QStringList{"onclick", "onmouseover", "x()"}
                                      << QStringList{"<p align=\"center\">t</p>"} << false << false;
    // A link with a target that is not let through keeps its tag and text and loses the href. The
    // "&amp;" of the third link must come out escaped once, not twice.
    QTest::newRow("link targets") << "<a href=\"javascript:alert(1)\">j</a><a href='file:///etc/passwd'>f</a>"
                                     "<a href=\"https://example.com/a?b=1&amp;c=2\">w</a><a href=mailto:ann@example.com>m</a>"
                                  << QStringList{"javascript", "file:"}
                                  << QStringList{"<a>j</a><a>f</a>", "<a href=\"https://example.com/a?b=1&amp;c=2\">w</a>",
                                                 "<a href=\"mailto:ann@example.com\">m</a>"}
                                  << false << false;
    // The label of the button stays as text, while what was typed in the text area goes with it.
    // The addresses of the frame and the form do not count as remote content.
    QTest::newRow("frames, objects and forms")
        << "<iframe src=\"http://x.example/\">i</iframe><object data=o.swf>o</object><embed src=e.swf>"
           "<form action=\"http://x.example/f\"><input name=q value=v><textarea>typed</textarea><button>Go</button></form>"
        << QStringList{"iframe", "object", "embed", "form", "input", "textarea", "typed", "action", "x.example"}
        << QStringList{"Go"} << false << false;
    // The style sheet link is removed, yet it sets the remote flag: the flag tells what the
    // message asked for, not what is left in the result.
    QTest::newRow("refresh and style sheet links")
        << "<meta http-equiv=refresh content='0;url=http://x.example/'><link rel=stylesheet href=http://x.example/s.css><p>t</p>"
        << QStringList{"meta", "refresh", "link", "s.css"} << QStringList{"<p>t</p>"} << true << false;
    // One import drops the whole block, the harmless colour rule included.
    QTest::newRow("style block that loads") << "<style>@import url(http://x.example/a.css); p{color:red}</style><p>t</p>"
                                            << QStringList{"import", "style", "color"} << QStringList{"<p>t</p>"} << true << false;
    QTest::newRow("style block kept") << "<style>p { color: red }</style>" << QStringList()
                                      << QStringList{"<style>p { color: red }</style>"} << false << false;
    // The style attribute goes as a whole because of its url(), and the background too; bgcolor
    // loads nothing and stays.
    QTest::newRow("inline style and background")
        << "<td style=\"background:url('https://x.example/bg.png')\" background=\"http://x.example/b.png\" bgcolor=#fff>c</td>"
        << QStringList{"url", "bg.png", "b.png", "style"} << QStringList{"<td bgcolor=\"#fff\">c</td>"} << true << false;
    // Images from outside are replaced by their alt text, still escaped. One with a cid: address
    // refers to a part of the message and keeps its tag.
    QTest::newRow("images") << "<img src=\"http://x.example/a.png\" alt=\"Spring &amp; sale\"><img src=cid:logo alt=Logo>"
                               "<img src=file:///tmp/x.png alt=local><IMG SRC=\"https://t.example/p.gif\" width=1 height=1>"
                            << QStringList{"x.example", "file:", "t.example", "<img src=\"http", "<img src=\"file"}
                            << QStringList{"Spring &amp; sale", "<img src=\"cid:logo\" alt=\"Logo\">", "local"} << true << false;
    // Both images are dropped, but neither would need the network, so there is no remote content
    // to report.
    QTest::newRow("local images are not remote") << "<img src=\"file:///tmp/x.png\" alt=\"x\"><img src=\"data:image/png;base64,AA\">"
                                                 << QStringList{"file:", "data:"} << QStringList{"x"} << false << false;
    QTest::newRow("comment hiding a script") << "<!-- <script>alert(1)</script> -->t" << QStringList{"script"}
                                             << QStringList{"t"} << false << false;
    // A ">" inside quotes does not end the tag. The value is kept and escaped, so that the script
    // in it remains text.
    QTest::newRow("quote inside an attribute") << "<p title='a\"><script>x()</script>'>t</p>" << QStringList{"<script"}
                                               << QStringList{"title=\"a&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\""}
                                               << false << false;
    // A new <p> closes the one before, so a thousand of them are a thousand neighbours and not a
    // thousand levels.
    QTest::newRow("unclosed paragraphs are no nesting")
        << QString("<p>para").repeated(1000) << QStringList() << QStringList{"<p>para<p>"} << false << false;
    // Past the limit on depth the markup is given up altogether. The image is not reported as
    // remote then, as the expected flags show.
    QTest::newRow("absurd nesting") << QString("<div>").repeated(1000) + "<img src=http://x.example/a.png alt=a>"
                                    << QStringList{"div"} << QStringList() << false << true;
    // One character over the limit is enough. The result holds no letter "a" at all, so the text
    // is not merely cut short.
    QTest::newRow("absurd size") << QString(kMaxHtmlSize + 1, QLatin1Char('a')) + "<img src=http://x.example/a.png>"
                                 << QStringList{"a"} << QStringList() << false << true;
  }
  void htmlMadeSafe() {
    QFETCH(QString, html);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(bool, remote);
    QFETCH(bool, hostile);
    const SafeHtml safe = SanitizeHtml(html);
    for (const QString& g : gone) QVERIFY2(!safe.Html.contains(g, Qt::CaseInsensitive), qPrintable(g + " in " + safe.Html));
    // This comparison minds the letter case, unlike the one above, so it also pins how the tags
    // and attributes are written.
    for (const QString& k : kept) QVERIFY2(safe.Html.contains(k), qPrintable(k + " not in " + safe.Html));
    QCOMPARE(safe.RemoteContent, remote);
    QCOMPARE(safe.Hostile, hostile);
  }

  // Showing an HTML message opens no connection and reads no file: the images of the
  // message itself are shown, the others give their alt text.
  void htmlLoadsNothingFromOutside() {
    // The listening socket stands for the outside world: a fetch of one of the addresses below
    // would leave a pending connection.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = out.filePath("local.png");
    // The file really exists, so the check further down that it is not shown cannot pass merely
    // because there was nothing to load.
    QVERIFY(picture.save(file));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Each way to refer to something outside appears once: style sheet link, import, table
    // background, and images by web, file and relative address. The last image is the one the
    // message carries itself.
    const QString html =
        "<html><head><link rel=\"stylesheet\" href=\"" + remote + "/s.css\">"
        "<style>@import url(" + remote + "/i.css);</style></head><body>"
        "<h1>Big news</h1><table><tr><td background=\"" + remote + "/bg.png\">cell</td></tr></table>"
        "<img src=\"" + remote + "/x.png\" alt=\"Spring sale\">"
        "<img src=\"" + QUrl::fromLocalFile(file).toString() + "\" alt=\"local picture\">"
        "<img src=\"local.png\" alt=\"relative picture\">"
        "<img src=\"cid:logo@example.com\" alt=\"Logo\"></body></html>";
    // The Content-ID is written in angle brackets and the cid: address without them; the lookup
    // has to match the two.
    const qint32 n = File(Crlf(
        "From: a@example.com\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/related; boundary=R\n\n"
        "--R\nContent-Type: text/html; charset=utf-8\n\n" + html.toUtf8() + "\n"
        "--R\nContent-Type: image/png\nContent-ID: <logo@example.com>\nContent-Transfer-Encoding: base64\n\n" +
        png.toBase64() + "\n--R--\n"));
    viewer->resize(500, 400);
    viewer->show();
    display->ShowMessage(n);
    QVERIFY(display->ShowsHtml());
    // Fetched after ShowMessage(), because that call puts a MessageDocument in place of the one
    // the viewer started with.
    QTextDocument* doc = viewer->document();
    doc->adjustSize();  // lays out, asking for every image
    // A connection would be made while events are handled, so the loop has to run before the
    // server is asked.
    QTest::qWait(50);
    QVERIFY(!server.hasPendingConnections());

    const QVariant logo = doc->resource(QTextDocument::ImageResource, QUrl("cid:logo@example.com"));
    // The size proves that the picture was decoded from the message part.
    QCOMPARE(logo.value<QImage>().size(), QSize(4, 4));
    QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).isNull());
    QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl("local.png")).isNull());
    auto* messageDoc = qobject_cast<MessageDocument*>(doc);
    QVERIFY(messageDoc);
    // Without at least one recorded request the loop below would pass without checking anything.
    QVERIFY(!messageDoc->Requests.isEmpty());
    for (const MessageDocument::Request& r : messageDoc->Requests)
      QVERIFY2(!r.Answered || r.Url.scheme() == "cid", qPrintable(r.Url.toString()));

    const QString text = viewer->toPlainText();
    QVERIFY2(text.contains("Spring sale") && text.contains("local picture") && text.contains("relative picture"),
             qPrintable(text));
    QVERIFY(!text.contains("Logo"));  // shown as the image
    // The heading still has its bold weight, so the text was laid out as HTML and not reduced to
    // plain text.
    const QTextCursor heading = doc->find("Big news");
    QVERIFY(!heading.isNull());
    QVERIFY(heading.charFormat().fontWeight() >= QFont::Bold);
    QVERIFY(!display->RemoteContentBar()->isHidden());
    QTest::qWait(50);
    QVERIFY(!server.hasPendingConnections());
  }

  void preferPlainText_data() {
    QTest::addColumn<QString>("prefer");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("shown");
    QTest::newRow("HTML by default") << "False" << true << "Rich version";
    QTest::newRow("plain text preferred") << "True" << false << "Plain version\n";
  }
  void preferPlainText() {
    QFETCH(QString, prefer);
    QFETCH(bool, html);
    QFETCH(QString, shown);
    fx->session.Settings.PreferPlainText = prefer;
    // The parts inside the alternative count as well: plain text is 0, HTML 1 and the PDF 2, which
    // explains the "2. a.pdf" below.
    const qint32 n = File(Crlf(
        "From: a@example.com\nSubject: s\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=M\n\n--M\n"
        "Content-Type: multipart/alternative; boundary=A\n\n"
        "--A\nContent-Type: text/plain\n\nPlain version\n"
        "--A\nContent-Type: text/html\n\n<p><b>Rich</b> version <img src=\"http://x.example/p.gif\" alt=\"\"></p>\n"
        "--A--\n"
        "--M\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n--M--\n"));
    display->ShowMessage(n);
    QCOMPARE(display->ShowsHtml(), html);
    // Both sides are trimmed because the plain version ends in a line break and the HTML one in a
    // blank before its image.
    QCOMPARE(viewer->toPlainText().trimmed(), shown.trimmed());
    // The bar follows what is shown: with the plain version on view, the remote image of the HTML
    // version is not offered. isHidden() is asked because isVisible() would be false for a bar in
    // a window that is not shown.
    QCOMPARE(display->RemoteContentBar()->isHidden(), !html);
    QCOMPARE(display->AttachmentCaptions().last(), QStringLiteral("2. a.pdf"));
  }

  // The bar offers remote content only for HTML that refers to some and is laid out as
  // HTML; it goes when the next message has none.
  void remoteContentBar_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("offered");
    const QByteArray html = "From: a@example.com\nSubject: s\nContent-Type: text/html\n\n";
    QTest::newRow("remote image") << html + "<p>x <img src=\"https://x.example/a.png\" alt=\"a\"></p>\n" << true;
    // An address that starts with "//" has no scheme but names a host, so it counts as remote.
    QTest::newRow("remote style sheet") << html + "<link rel=stylesheet href=\"//x.example/s.css\"><p>x</p>\n" << true;
    QTest::newRow("nothing remote") << html + "<p>see <a href=\"https://x.example/\">this</a></p>\n" << false;
    // The message has no HTML type, so the image tag is just text and there is nothing to load.
    QTest::newRow("plain text with a link")
        << QByteArray("From: a@example.com\nSubject: s\n\n<img src=\"https://x.example/a.png\"> http://x.example/\n") << false;
    // HTML nested this deeply is not laid out as HTML, so the remote image in it is not offered
    // either.
    QTest::newRow("nested absurdly deep")
        << html + QByteArray("<blockquote>").repeated(5000) + "<img src=\"https://x.example/a.png\" alt=\"a\">\n" << false;
  }
  void remoteContentBar() {
    QFETCH(QByteArray, message);
    QFETCH(bool, offered);
    QFrame* bar = display->RemoteContentBar();
    // A message with a remote image comes first, so the bar is up. The rows that expect no offer
    // thus prove that it is taken away, not just that it was not shown yet.
    display->ShowMessage(File(Crlf("From: a@example.com\nSubject: s\nContent-Type: text/html\n\n"
                                   "<img src=\"http://x.example/a.png\" alt=\"a\">\n")));
    QVERIFY(!bar->isHidden());
    display->ShowMessage(File(Crlf(message.constData())));
    QCOMPARE(!bar->isHidden(), offered);
    if (offered) {
      auto* button = bar->findChild<QPushButton*>("mbShowRemoteContent");
      QCOMPARE(button->text(), QStringLiteral("Show remote content"));
      button->click();  // loads nothing: it says so
      // The button can be used once for a message.
      QVERIFY(!button->isEnabled());
    }
  }

  void emptyNumberDoesNothing() {
    // The text is put in directly, so it would be lost if either call below cleared the viewer
    // before looking at the number.
    viewer->setPlainText("kept");
    display->ShowMessage(QString("  "));
    display->ShowMessage(-1);
    QCOMPARE(viewer->toPlainText(), QStringLiteral("kept"));
  }

  void messageSource() {
    const QByteArray bytes = Crlf(kMultipart);
    const qint32 n = File(bytes);
    display->ShowMessage(n);
    // The source is the stored file with its CRLF line ends and its encoded parts, not the decoded
    // text of the viewer.
    QCOMPARE(display->MessageSource(), QString::fromUtf8(bytes));
    fMessageSource w;
    w.ShowSource(display->MessageSource());
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Message Source"));
    // QPlainTextEdit gives its text back with single line feeds, so the expected text is brought
    // to the same form.
    QCOMPARE(w.sSource->toPlainText(), QString::fromUtf8(bytes).replace("\r\n", "\n"));
    QVERIFY(!w.sSource->isReadOnly());
    QCOMPARE(w.sSource->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(w.sSource->font().pointSizeF(), 9.75);
    QCOMPARE(w.size(), QSize(528, 696));
    QCOMPARE(w.sSource->geometry(), w.rect());
    w.resize(300, 200);
    // The box has to follow the window; the resize may be handled a little later, so the
    // comparison is retried.
    QTRY_COMPARE(w.sSource->geometry(), w.rect());
  }
};

TORVEL_TEST_MAIN(TestMessageDisplay)
#include "tst_messagedisplay.moc"
