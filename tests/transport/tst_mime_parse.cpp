// Reading messages: header fields, the list of parts, decoded text in several
// character sets, and robustness against malformed input.
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "common/TestMain.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"
#include "transport/TransportTestUtil.h"

using torvel::MailMessage;
using namespace torvel::test;

namespace {
// TORVEL_CORPUS_DIR must be defined as a string literal by the build, because it is joined with
// "/" at compile time.
QString Corpus(const QString& name) { return QStringLiteral(TORVEL_CORPUS_DIR "/") + name; }
}  // namespace

// The tests read sample messages from the corpus directory, or bytes written out in the code, and
// compare what MailMessage reports with fixed expectations. Two of them list the directory
// themselves and a third uses its files as raw material for damaged input, so a file added there
// is picked up by these without a code change. Show, from the test utilities, gives the text and
// the numbered attachment list that the table test compares.
class TestMimeParse : public QObject {
  Q_OBJECT

 private:
  // Removed with the test object. Names such as part.bin and fuzz.msg are written over again and
  // again, so nothing may rely on their contents after the next write.
  QTemporaryDir tmp_;

  // Walks everything a reader or the program could ask of a message.
  void Exercise(MailMessage& t, bool toFiles) {
    (void)t.HeaderText.size();
    Show(t);
    // Index -1 addresses the message itself, and 0 upward its parts. With no parts the loop still
    // runs once.
    for (int i = -1; i < t.PartCount(); ++i) {
      // The try block sits inside the loop, so an error in one part does not keep the later parts
      // from being tried. MailError is the one type accepted; another exception would leave the
      // function and fail the test.
      try {
        (void)t.PartFields(i);
        (void)t.BodyText(i);
        if (toFiles) t.DecodeToFile(i, tmp_.filePath(QStringLiteral("part.bin")));
        // This can change the stored body, which is why t is not const. It comes last so that the
        // calls above see the part as it was parsed.
        t.DecodeBodyAs(i, QString());
      } catch (const torvel::MailError&) {
        // A damaged BinHex or uuencode text is an error, not a crash.
      }
    }
    (void)t.SourceText();
  }

 private Q_SLOTS:
  // Each row names a corpus file, the expected subject and sender, the number of parts, pieces of
  // text that must appear, and the complete attachment list. An empty string means the field must
  // be empty, while a null QString() means it is not checked.
  void shows_text_and_attachments_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QStringList>("textHas");
    QTest::addColumn<QStringList>("attachments");
    const QStringList none;
    // The second piece holds a line with a single dot. SMTP and POP3 use such a line to end a
    // message, but in a stored file it is ordinary text and must be kept.
    QTest::newRow("plain RFC 822") << "plain-rfc822.eml" << "Lunch on Friday" << "Alice Example <alice@example.org>" << 0
                                   << QStringList{"are we still on for Friday?", "\r\n.\r\nA line with a single dot above."} << none;
    QTest::newRow("quoted-printable UTF-8, encoded words")
        << "qp-utf8.eml" << QString::fromUtf8("Grüße aus Köln und mehr") << QString::fromUtf8("Jörg Müller <joerg@example.de>") << 0
        << QStringList{QString::fromUtf8("Grüße aus Köln – bis bald."), QString::fromUtf8("ß €")} << none;
    QTest::newRow("8-bit Latin-1 with raw 8-bit headers")
        << "latin1-8bit.eml" << QString::fromUtf8("Café crème") << QString::fromUtf8("François <francois@example.fr>") << 0
        << QStringList{QString::fromUtf8("Un café crème, s'il vous plaît.")} << none;
    QTest::newRow("KOI8-R in BASE64 (upper case)")
        << "koi8r-base64.eml" << QString::fromUtf8("Привет") << QString::fromUtf8("Иван <ivan@example.ru>") << 0
        << QStringList{QString::fromUtf8("Привет, мир!\nВторая строка.")} << none;
    QTest::newRow("ISO-2022-JP") << "iso2022jp.eml" << QString::fromUtf8("件名") << "taro@example.jp" << 0
                                 << QStringList{QString::fromUtf8("こんにちは世界")} << none;
    // The containers are not counted, only the four leaves. The first leaf is shown as the text,
    // so the attachments are numbered from 1, and one without a name is listed as its number
    // alone.
    QTest::newRow("nested multipart flattened depth first")
        << "nested-alternative.eml" << "Pictures and the archive" << "Carol <carol@example.com>" << 4
        << QStringList{"The plain text version."} << QStringList{"1. ", "2. photo.png", "3. archive.zip"};
    QTest::newRow("message/rfc822 is one leaf; RFC 2231 name")
        << "forwarded-rfc822.eml" << "Fwd: the original" << "Dave <dave@example.co.uk>" << 3
        << QStringList{QString::fromUtf8("Ça va?")} << QStringList{"1. ", QString::fromUtf8("2. Übersicht Q2.pdf")};
    // When the declared boundary is not found, the part count is 0 and the body is shown as it
    // stands, so the reader still sees the text.
    QTest::newRow("boundary never appears: raw text")
        << "broken-boundary.eml" << "Boundary that never appears" << "frank@example.com" << 0
        << QStringList{"Text that is still readable."} << none;
    // The end of the input closes the last part, so the cut-off attachment is still listed.
    // decodes_parts_to_files checks that its bytes can be saved too.
    QTest::newRow("no closing delimiter") << "unclosed-multipart.eml" << "No closing delimiter" << "grace@example.com" << 2
                                          << QStringList{"First part."} << QStringList{"1. cut.bin"};
    QTest::newRow("no header block") << "no-headers.txt" << "" << "" << 0
                                     << QStringList{"This file has no header block at all."} << none;
    QTest::newRow("headers only") << "headers-only.eml" << "Nothing but headers" << "heidi@example.com" << 0 << none << none;
    QTest::newRow("empty file") << "empty.eml" << "" << "" << 0 << none << none;
    // MIME gives a part without a Content-Type the default text/plain, so the first part is
    // expected as shown text.
    QTest::newRow("part without headers is text/plain")
        << "part-without-headers.eml" << "A part without headers" << "ivan@example.com" << 2
        << QStringList{"Default text/plain part."} << QStringList{"1. "};
    QTest::newRow("x-uuencode part") << "uuencode-part.eml" << "uuencoded attachment" << "judy@example.com" << 2
                                     << QStringList{"See attachment."} << QStringList{"1. data.bin"};
    QTest::newRow("transfer encoding in mixed case")
        << "base64-mixed-case.eml" << "Transfer encoding written Base64" << "ken@example.com" << 0
        << QStringList{"Decoded whatever the letter case."} << none;
    QTest::newRow("bare LF line ends") << "bare-lf.eml" << "Unix line ends" << "lena@example.com" << 0
                                       << QStringList{"Body with bare LF.\nSecond line."} << none;
    // The null subject and sender switch those two checks off. For this damaged file just the part
    // count, a piece of the text and the attachment list are fixed.
    QTest::newRow("garbled headers and bad escapes") << "garbled-headers.eml" << QString() << QString() << 0
                                                     << QStringList{"Soft break at the end"} << none;
    QTest::newRow("multipart/signed") << "signed.eml" << "Signed message" << "oscar@example.com" << 2
                                      << QStringList{"Signed text."} << QStringList{"1. signature.asc"};
  }

  void shows_text_and_attachments() {
    QFETCH(QString, file);
    QFETCH(QString, subject);
    QFETCH(QString, from);
    QFETCH(int, parts);
    QFETCH(QStringList, textHas);
    QFETCH(QStringList, attachments);
    const MailMessage t = MailMessage::FromFile(Corpus(file));
    // isNull, not isEmpty, decides here: a row with "" still demands an empty subject, as for the
    // file without headers.
    if (!subject.isNull()) QCOMPARE(t.HeaderSubject, subject);
    if (!from.isNull()) QCOMPARE(t.HeaderFrom, from);
    QCOMPARE(t.PartCount(), parts);
    const Shown shown = Show(t);
    for (const QString& piece : textHas) QVERIFY2(shown.text.contains(piece), qPrintable(shown.text));
    // With no pieces to look for, the loop above checks nothing, so such a row demands that no
    // text is shown at all.
    if (textHas.isEmpty()) QCOMPARE(shown.text, QString());
    QCOMPARE(shown.attachments, attachments);
  }

  void header_fields_are_decoded_and_header_text_kept_as_stored() {
    MailMessage t = MailMessage::FromFile(Corpus(QStringLiteral("qp-utf8.eml")));
    QCOMPARE(t.HeaderDate, QStringLiteral("Mon, 3 Jun 2024 09:15:00 +0200"));
    QCOMPARE(t.HeaderTo, QStringLiteral("\"Doe, Jane\" <jane@example.com>, bob@example.net"));
    QCOMPARE(t.HeaderCc, QString::fromUtf8("Åså <asa@example.se>"));
    QVERIFY(t.HeaderText.startsWith(QStringLiteral("Date: Mon, 3 Jun 2024")));
    // HeaderText keeps the encoded words and the folded line exactly as stored, while
    // HeaderSubject gives the decoded, unfolded form of the same field.
    QVERIFY(t.HeaderText.contains(QStringLiteral("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= =?UTF-8?Q?_aus_K=C3=B6ln?=\r\n und mehr")));
    // HeaderText ends with the last character of the last field; neither that line's end nor the
    // blank line after it is included.
    QVERIFY(t.HeaderText.endsWith(QStringLiteral("Content-Transfer-Encoding: quoted-printable")));
    QCOMPARE(t.PartFields(-1).ContentType, QStringLiteral("text"));
    QCOMPARE(t.PartFields(-1).TransferEncoding, QStringLiteral("quoted-printable"));

    t = MailMessage::FromFile(Corpus(QStringLiteral("group-addresses.eml")));
    // The file's subject is folded over two lines, and unfolding must leave no line break in the
    // field.
    QVERIFY(!t.HeaderSubject.contains(QLatin1Char('\n')));
    QVERIFY(t.HeaderSubject.startsWith(QStringLiteral("Group syntax folded over")));
    QVERIFY(t.HeaderTo.contains(QStringLiteral("alice@example.org")));
    QVERIFY(t.HeaderTo.contains(QStringLiteral("carol@example.com")));

    t = MailMessage::FromFile(Corpus(QStringLiteral("bare-lf.eml")));
    QVERIFY(t.HeaderText.contains(QStringLiteral("X-UIDL: 00000001v00000042")));
  }

  // Filing reads the header alone: every field must come out as the whole parse gives it.
  void header_alone_reads_as_the_whole_message() {
    QList<QPair<QString, QByteArray>> cases;
    for (const QString& name : QDir(QStringLiteral(TORVEL_CORPUS_DIR)).entryList(QDir::Files)) {
      QFile f(Corpus(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      cases.append({name, f.readAll()});
    }
    // An mbox separator starts with "From " and has no colon. It must not be taken for the From
    // field that follows it.
    cases.append({QStringLiteral("mbox From line"),
                  "From alice@example.org Mon Jun  3 09:15:00 2024\nFrom: Alice <alice@example.org>\n"
                  "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n\nHello\n"});
    // There is no blank line, so both readers must agree on where the header stops when a line
    // without a colon turns up.
    cases.append({QStringLiteral("header runs into the body"),
                  "From: a@example.org\r\nSubject: no blank line\r\nThis line is body text.\r\n"});
    cases.append({QStringLiteral("header only, no line end"), "Subject: last line\r\nTo: b@example.org"});
    // The top header has no Subject, but the part's text contains a line that looks like one. A
    // header reader that ran past the blank line would pick it up and differ from the whole parse.
    cases.append({QStringLiteral("multipart"),
                  "From: a@example.org\r\nTo: b@example.org\r\nCc: c@example.org\r\nReply-To: r@example.org\r\n"
                  "Date: Mon, 3 Jun 2024 09:15:00 +0200\r\nContent-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n"
                  "--xx\r\nContent-Type: text/plain\r\n\r\nSubject: not this one\r\n--xx--\r\n"});
    for (const auto& [what, bytes] : cases) {
      // HeaderOf gets the same complete bytes as FromBytes and has to find the end of the header
      // by itself.
      const MailMessage whole = MailMessage::FromBytes(bytes), header = MailMessage::HeaderOf(bytes);
      // Both lists name the same eight fields in the same order, so one comparison covers them,
      // and a failure prints both lists. A field added to one must be added to the other at the
      // same place.
      const QStringList a{whole.HeaderDate, whole.HeaderFrom, whole.HeaderReplyAddress, whole.HeaderTo,
                          whole.HeaderCc,   whole.HeaderBcc,  whole.HeaderSubject,      whole.HeaderText};
      const QStringList b{header.HeaderDate, header.HeaderFrom, header.HeaderReplyAddress, header.HeaderTo,
                          header.HeaderCc,   header.HeaderBcc,  header.HeaderSubject,      header.HeaderText};
      QVERIFY2(a == b, qPrintable(what + QStringLiteral(": ") + a.join(QLatin1Char('|')) + QStringLiteral(" / ") +
                                  b.join(QLatin1Char('|'))));
    }
  }

  void decodes_parts_to_files() {
    const QString out = tmp_.filePath(QStringLiteral("data.bin"));
    MailMessage::FromFile(Corpus(QStringLiteral("uuencode-part.eml"))).DecodeToFile(1, out);
    // The length is given because the data starts with a NUL byte, at which a plain C string would
    // end.
    QCOMPARE(ReadFile(out), QByteArray("\x00\x01\x02", 3));

    // The same output file is used again, so this also needs the ten new bytes to replace the
    // earlier three.
    MailMessage::FromFile(Corpus(QStringLiteral("unclosed-multipart.eml"))).DecodeToFile(1, out);
    QCOMPARE(ReadFile(out), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));

    // An attached message is saved whole and reads back as a message of its own.
    const MailMessage t = MailMessage::FromFile(Corpus(QStringLiteral("forwarded-rfc822.eml")));
    QCOMPARE(t.PartFields(1).ContentType + "/" + t.PartFields(1).ContentSubtype, QStringLiteral("message/rfc822"));
    const QString innerFile = tmp_.filePath(QStringLiteral("inner.eml"));
    t.DecodeToFile(1, innerFile);
    const MailMessage inner = MailMessage::FromFile(innerFile);
    QCOMPARE(inner.HeaderSubject, QStringLiteral("the original"));
    QCOMPARE(Show(inner).attachments, QStringList{QStringLiteral("1. inner.bin")});

    // A part decodes by the encoding named, whatever the part says.
    t.DecodeToFile(2, tmp_.filePath(QStringLiteral("x.pdf")), QStringLiteral("BASE64"));
    QVERIFY(ReadFile(tmp_.filePath(QStringLiteral("x.pdf"))).startsWith("%PDF-1.4\n"));
  }

  void multipart_body_line_is_its_first_text() {
    const MailMessage t = MailMessage::FromFile(Corpus(QStringLiteral("nested-alternative.eml")));
    QCOMPARE(t.PartFields(-1).ContentType, QStringLiteral("multipart"));
    QCOMPARE(t.Boundary, QStringLiteral("outer-1"));
    // Asked for the body of the multipart message itself, BodyLines returns the first text found
    // among its parts, even though the message's own type is multipart.
    QCOMPARE(t.BodyLines(-1), QStringList{QStringLiteral("The plain text version.")});
  }

  void write_to_file_keeps_the_message_as_read_data() {
    QTest::addColumn<QString>("file");
    // One row per corpus file, so a failure names the file that caused it.
    for (const QString& name : QDir(QStringLiteral(TORVEL_CORPUS_DIR)).entryList(QDir::Files))
      QTest::newRow(qPrintable(name)) << name;
  }
  void write_to_file_keeps_the_message_as_read() {
    QFETCH(QString, file);
    const MailMessage t = MailMessage::FromFile(Corpus(file));
    Show(t);  // reading its parts changes nothing of it
    // The comparison is byte for byte, so line ends, damaged headers and undecodable bytes must
    // survive. Show runs first to prove that reading the parts does not alter the stored source.
    QCOMPARE(t.Source(), ReadFile(Corpus(file)));
    // Its bytes give the same message back.
    const MailMessage again = MailMessage::FromBytes(t.Source());
    QCOMPARE(again.HeaderSubject, t.HeaderSubject);
    QCOMPARE(again.PartCount(), t.PartCount());
  }

  void missing_file_is_an_error() {
    try {
      // A file that cannot be found must throw, while an empty one is a valid message with no
      // parts, as the "empty file" row expects.
      MailMessage::FromFile(tmp_.filePath(QStringLiteral("nothing-here.msg")));
      QFAIL("no error");
    } catch (const torvel::MailError& e) {
      QCOMPARE(e.Number(), 24);
    }
  }

  void letter_case_of_the_file_name_does_not_matter() {
    // The file is stored under an upper-case name and opened under a lower-case one. On a file
    // system that tells the two apart, FromFile itself has to find the match; elsewhere the system
    // does it.
    QVERIFY(WriteFile(tmp_.filePath(QStringLiteral("MS00000001.MSG")), ReadFile(Corpus(QStringLiteral("plain-rfc822.eml")))));
    const MailMessage t = MailMessage::FromFile(tmp_.filePath(QStringLiteral("ms00000001.msg")));
    QCOMPARE(t.HeaderSubject, QStringLiteral("Lunch on Friday"));
  }

  // Truncated, bit-flipped, deeply nested and random input: never a crash or a hang.
  void malformed_input_never_crashes() {
    // The fixed seed gives the same sequence in each run, so with an unchanged corpus a failing
    // input can be produced again.
    QRandomGenerator random(20240601);
    const QStringList files = QDir(QStringLiteral(TORVEL_CORPUS_DIR)).entryList(QDir::Files);
    QList<QByteArray> inputs;
    for (const QString& name : files) {
      const QByteArray data = ReadFile(Corpus(name));
      // Cuts begin at length 0 and grow by 13, so a file of 30 bytes gives pieces of 0, 13 and 26
      // bytes. The complete file is not among them.
      for (qsizetype cut = 0; cut < data.size(); cut += 13) inputs << data.left(cut);
      // Each non-empty file gives 20 damaged copies with up to eight bytes replaced, since a
      // position may be drawn twice. An empty file must be skipped because it has no position to
      // overwrite.
      for (int k = 0; k < 20 && !data.isEmpty(); ++k) {
        QByteArray flipped = data;
        for (int j = 0; j < 8; ++j)
          flipped[random.bounded(int(flipped.size()))] = char(random.bounded(256));
        inputs << flipped;
      }
    }
    QByteArray nested = "From: deep@example.com\r\nMIME-Version: 1.0\r\n";
    // Each level opens a multipart whose first part is the next level, and none is ever closed. A
    // parser that recurses without a limit would go 500 deep here.
    for (int level = 0; level < 500; ++level)
      nested += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(level) + "\r\n\r\n--b" +
                QByteArray::number(level) + "\r\n";
    nested += "Content-Type: text/plain\r\n\r\ndeep\r\n";
    inputs << nested;
    inputs << "Subject: " + QByteArray(200000, 'x') + "\r\n\r\nlong header";
    // With an empty boundary the delimiter shrinks to "--", which is a likely source of endless
    // loops or empty parts.
    inputs << "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n\r\n--\r\n";
    QByteArray noise(65536, '\0');
    for (char& c : noise) c = char(random.bounded(256));
    // The noise has to be the last input added, because the loop below picks it out by that
    // position.
    inputs << noise;

    for (const QByteArray& input : inputs) {
      MailMessage t = MailMessage::FromBytes(input);
      Exercise(t, false);
      QVERIFY(WriteFile(tmp_.filePath(QStringLiteral("fuzz.msg")), input));
      // The file is parsed into a new object, since Exercise may already have changed the bodies
      // in t. This takes the same bytes through the file path as well.
      MailMessage f = MailMessage::FromFile(tmp_.filePath(QStringLiteral("fuzz.msg")));
      // Comparing addresses is true for the last element alone, so parts are written to disk just
      // for the noise. This works because the loop variable is a reference into the list; a copy
      // would never match.
      Exercise(f, &input == &inputs.last());
    }
  }
};

// As this class with Q_OBJECT is defined in a .cpp file, its moc output must be included below it.
TORVEL_TEST_MAIN(TestMimeParse)
#include "tst_mime_parse.moc"
