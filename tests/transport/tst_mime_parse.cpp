// Reading messages: header fields, the list of parts, decoded text in several
// character sets, and robustness against malformed input.
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "common/TestMain.h"
#include "transport/TransportTestUtil.h"
#include "transport/MailTransport.h"

using torvel::MailTransport;
using namespace torvel::test;

namespace {
QString Corpus(const QString& name) { return QStringLiteral(TORVEL_CORPUS_DIR "/") + name; }
}  // namespace

class TestMimeParse : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir tmp_;

  // Walks everything a reader or the program could ask of the current message.
  void Exercise(MailTransport& t, bool toFiles) {
    (void)t.HeaderText.size();
    Show(t);
    for (int i = 0; i < t.PartCount(); ++i) {
      t.PartIndex = i;
      t.OpenPart();
      try {
        t.DecodePart(MailTransport::Destination::Text);
        if (toFiles) {
          t.OutputFile = tmp_.filePath(QStringLiteral("part.bin"));
          t.DecodePart(MailTransport::Destination::File);
        }
        t.DecodePart(MailTransport::Destination::BodyLines);
      } catch (const torvel::MailError&) {
        // A damaged BinHex or uuencode text is an error, not a crash.
      }
      t.StorePart();
    }
    t.WriteMessage(MailTransport::Destination::Text);
  }

 private Q_SLOTS:
  void shows_text_and_attachments_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QStringList>("textHas");
    QTest::addColumn<QStringList>("attachments");
    const QStringList none;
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
    QTest::newRow("nested multipart flattened depth first")
        << "nested-alternative.eml" << "Pictures and the archive" << "Carol <carol@example.com>" << 4
        << QStringList{"The plain text version."} << QStringList{"1. ", "2. photo.png", "3. archive.zip"};
    QTest::newRow("message/rfc822 is one leaf; RFC 2231 name")
        << "forwarded-rfc822.eml" << "Fwd: the original" << "Dave <dave@example.co.uk>" << 3
        << QStringList{QString::fromUtf8("Ça va?")} << QStringList{"1. ", QString::fromUtf8("2. Übersicht Q2.pdf")};
    QTest::newRow("boundary never appears: raw text")
        << "broken-boundary.eml" << "Boundary that never appears" << "frank@example.com" << 0
        << QStringList{"Text that is still readable."} << none;
    QTest::newRow("no closing delimiter") << "unclosed-multipart.eml" << "No closing delimiter" << "grace@example.com" << 2
                                          << QStringList{"First part."} << QStringList{"1. cut.bin"};
    QTest::newRow("no header block") << "no-headers.txt" << "" << "" << 0
                                     << QStringList{"This file has no header block at all."} << none;
    QTest::newRow("headers only") << "headers-only.eml" << "Nothing but headers" << "heidi@example.com" << 0 << none << none;
    QTest::newRow("empty file") << "empty.eml" << "" << "" << 0 << none << none;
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
    MailTransport t;
    t.InputFile = Corpus(file);
    t.ReadMessage(MailTransport::Source::File);
    if (!subject.isNull()) QCOMPARE(t.HeaderSubject, subject);
    if (!from.isNull()) QCOMPARE(t.HeaderFrom, from);
    QCOMPARE(t.PartCount(), parts);
    const Shown shown = Show(t);
    for (const QString& piece : textHas) QVERIFY2(shown.text.contains(piece), qPrintable(shown.text));
    if (textHas.isEmpty()) QCOMPARE(shown.text, QString());
    QCOMPARE(shown.attachments, attachments);
  }

  void header_fields_are_decoded_and_header_text_kept_as_stored() {
    MailTransport t;
    t.InputFile = Corpus(QStringLiteral("qp-utf8.eml"));
    t.ReadMessage(MailTransport::Source::File);
    QCOMPARE(t.HeaderDate, QStringLiteral("Mon, 3 Jun 2024 09:15:00 +0200"));
    QCOMPARE(t.HeaderTo, QStringLiteral("\"Doe, Jane\" <jane@example.com>, bob@example.net"));
    QCOMPARE(t.HeaderCc, QString::fromUtf8("Åså <asa@example.se>"));
    QVERIFY(t.HeaderText.startsWith(QStringLiteral("Date: Mon, 3 Jun 2024")));
    QVERIFY(t.HeaderText.contains(QStringLiteral("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= =?UTF-8?Q?_aus_K=C3=B6ln?=\r\n und mehr")));
    QVERIFY(t.HeaderText.endsWith(QStringLiteral("Content-Transfer-Encoding: quoted-printable")));
    QCOMPARE(t.ContentType, QStringLiteral("text"));
    QCOMPARE(t.TransferEncoding, QStringLiteral("quoted-printable"));

    t.InputFile = Corpus(QStringLiteral("group-addresses.eml"));
    t.ReadMessage(MailTransport::Source::File);
    QVERIFY(!t.HeaderSubject.contains(QLatin1Char('\n')));
    QVERIFY(t.HeaderSubject.startsWith(QStringLiteral("Group syntax folded over")));
    QVERIFY(t.HeaderTo.contains(QStringLiteral("alice@example.org")));
    QVERIFY(t.HeaderTo.contains(QStringLiteral("carol@example.com")));

    t.InputFile = Corpus(QStringLiteral("bare-lf.eml"));
    t.ReadMessage(MailTransport::Source::File);
    QVERIFY(t.HeaderText.contains(QStringLiteral("X-UIDL: 00000001v00000042")));
  }

  void decodes_parts_to_files() {
    MailTransport t;
    t.InputFile = Corpus(QStringLiteral("uuencode-part.eml"));
    t.ReadMessage(MailTransport::Source::File);
    t.PartIndex = 1;
    t.OpenPart();
    t.OutputFile = tmp_.filePath(QStringLiteral("data.bin"));
    t.DecodePart(MailTransport::Destination::File);
    QCOMPARE(ReadFile(t.OutputFile), QByteArray("\x00\x01\x02", 3));

    t.InputFile = Corpus(QStringLiteral("unclosed-multipart.eml"));
    t.ReadMessage(MailTransport::Source::File);
    t.PartIndex = 1;
    t.OpenPart();
    t.DecodePart(MailTransport::Destination::File);
    QCOMPARE(ReadFile(t.OutputFile), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));

    // An attached message is saved whole and reads back as a message of its own.
    t.InputFile = Corpus(QStringLiteral("forwarded-rfc822.eml"));
    t.ReadMessage(MailTransport::Source::File);
    t.PartIndex = 1;
    t.OpenPart();
    QCOMPARE(t.ContentType + "/" + t.ContentSubtype, QStringLiteral("message/rfc822"));
    t.OutputFile = tmp_.filePath(QStringLiteral("inner.eml"));
    t.DecodePart(MailTransport::Destination::File);
    MailTransport inner;
    inner.InputFile = t.OutputFile;
    inner.ReadMessage(MailTransport::Source::File);
    QCOMPARE(inner.HeaderSubject, QStringLiteral("the original"));
    QCOMPARE(Show(inner).attachments, QStringList{QStringLiteral("1. inner.bin")});

    // DecodeAs decodes by the encoding named, whatever the part says.
    t.PartIndex = 2;
    t.OpenPart();
    t.DecodeAs(QStringLiteral("BASE64"), MailTransport::Destination::File, tmp_.filePath(QStringLiteral("x.pdf")));
    QVERIFY(ReadFile(tmp_.filePath(QStringLiteral("x.pdf"))).startsWith("%PDF-1.4\n"));
  }

  void multipart_body_line_is_its_first_text() {
    MailTransport t;
    t.InputFile = Corpus(QStringLiteral("nested-alternative.eml"));
    t.ReadMessage(MailTransport::Source::File);
    QCOMPARE(t.ContentType, QStringLiteral("multipart"));
    QCOMPARE(t.Boundary, QStringLiteral("outer-1"));
    QCOMPARE(t.BodyLineCount(), 1);
    QCOMPARE(t.BodyLine(0), QStringLiteral("The plain text version."));
  }

  void write_to_file_keeps_the_message_as_read_data() {
    QTest::addColumn<QString>("file");
    for (const QString& name : QDir(QStringLiteral(TORVEL_CORPUS_DIR)).entryList(QDir::Files))
      QTest::newRow(qPrintable(name)) << name;
  }
  void write_to_file_keeps_the_message_as_read() {
    QFETCH(QString, file);
    MailTransport t;
    t.InputFile = Corpus(file);
    t.ReadMessage(MailTransport::Source::File);
    Show(t);  // opening and storing parts changes nothing on disk
    t.OutputFile = tmp_.filePath(QStringLiteral("copy.msg"));
    t.WriteMessage(MailTransport::Destination::File);
    QCOMPARE(ReadFile(t.OutputFile), ReadFile(t.InputFile));
    // The text buffer gives the same message back.
    t.WriteMessage(MailTransport::Destination::Text);
    MailTransport again;
    again.MessageText = t.MessageText;
    again.ReadMessage(MailTransport::Source::Text);
    QCOMPARE(again.HeaderSubject, t.HeaderSubject);
    QCOMPARE(again.PartCount(), t.PartCount());
  }

  void missing_file_is_an_error() {
    MailTransport t;
    t.InputFile = tmp_.filePath(QStringLiteral("nothing-here.msg"));
    try {
      t.ReadMessage(MailTransport::Source::File);
      QFAIL("no error");
    } catch (const torvel::MailError& e) {
      QCOMPARE(e.Number(), 24);
    }
  }

  void letter_case_of_the_file_name_does_not_matter() {
    QVERIFY(WriteFile(tmp_.filePath(QStringLiteral("MS00000001.MSG")), ReadFile(Corpus(QStringLiteral("plain-rfc822.eml")))));
    MailTransport t;
    t.InputFile = tmp_.filePath(QStringLiteral("ms00000001.msg"));
    t.ReadMessage(MailTransport::Source::File);
    QCOMPARE(t.HeaderSubject, QStringLiteral("Lunch on Friday"));
  }

  // Truncated, bit-flipped, deeply nested and random input: never a crash or a hang.
  void malformed_input_never_crashes() {
    QRandomGenerator random(20240601);
    const QStringList files = QDir(QStringLiteral(TORVEL_CORPUS_DIR)).entryList(QDir::Files);
    QList<QByteArray> inputs;
    for (const QString& name : files) {
      const QByteArray data = ReadFile(Corpus(name));
      for (qsizetype cut = 0; cut < data.size(); cut += 13) inputs << data.left(cut);
      for (int k = 0; k < 20 && !data.isEmpty(); ++k) {
        QByteArray flipped = data;
        for (int j = 0; j < 8; ++j)
          flipped[random.bounded(int(flipped.size()))] = char(random.bounded(256));
        inputs << flipped;
      }
    }
    QByteArray nested = "From: deep@example.com\r\nMIME-Version: 1.0\r\n";
    for (int level = 0; level < 500; ++level)
      nested += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(level) + "\r\n\r\n--b" +
                QByteArray::number(level) + "\r\n";
    nested += "Content-Type: text/plain\r\n\r\ndeep\r\n";
    inputs << nested;
    inputs << "Subject: " + QByteArray(200000, 'x') + "\r\n\r\nlong header";
    inputs << "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n\r\n--\r\n";
    QByteArray noise(65536, '\0');
    for (char& c : noise) c = char(random.bounded(256));
    inputs << noise;

    for (const QByteArray& input : inputs) {
      MailTransport t;
      t.MessageText = QString::fromLatin1(input);
      t.ReadMessage(MailTransport::Source::Text);
      Exercise(t, false);
      QVERIFY(WriteFile(tmp_.filePath(QStringLiteral("fuzz.msg")), input));
      t.InputFile = tmp_.filePath(QStringLiteral("fuzz.msg"));
      t.ReadMessage(MailTransport::Source::File);
      Exercise(t, &input == &inputs.last());
    }
  }
};

TORVEL_TEST_MAIN(TestMimeParse)
#include "tst_mime_parse.moc"
