// Transfer encodings: BinHex 4.0 checked both ways against macutils' binhex/hexbin,
// and every encoding round-tripped through a message part.
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/TestMain.h"
#include "transport/BinHex.h"
#include "transport/MailMessage.h"
#include "transport/MimeCodec.h"
#include "transport/OutgoingMessage.h"
#include "transport/TransportTestUtil.h"

using namespace torvel::test;

namespace {

// The seed fixes the sequence, so a row holds the same bytes in every run and a failure can be
// repeated. bounded(256) excludes its limit and so yields 0 to 255.
QByteArray RandomBytes(int n, quint32 seed) {
  QRandomGenerator random(seed);
  QByteArray out(n, '\0');
  for (char& c : out) c = char(random.bounded(256));
  return out;
}

// The table shared by both macutils tests, so that writing and reading are tried on the same data.
// Qt Test calls a slot's _data partner first, then runs the slot once per row.
void AddSamples() {
  QTest::addColumn<QByteArray>("data");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("one byte") << QByteArray("x");
  QTest::newRow("text with CR LF") << QByteArray("Line one\r\nLine two \r\n\r\nend");
  // BinHex packs a run as the byte, the marker 0x90 and a one-byte count, and writes a literal
  // 0x90 as 0x90 0x00. Hence the limits tried here: 255 fits one count, 256 and 600 need more than
  // one, and 2 and 3 lie where packing starts to be worth its three bytes.
  QTest::newRow("runs and 0x90 markers")
      << (QByteArray(7, '\x90') + QByteArray(600, 'A') + QByteArray(300, '\0') + "x\x90\x90y" +
          QByteArray(255, 'B') + QByteArray(256, 'C') + QByteArray(2, 'D') + QByteArray(3, 'E'));
  // 1024 bytes run through the 256 values four times, with no two equal neighbours, so nothing
  // here can be packed as a run.
  QTest::newRow("every byte value") << [] {
    QByteArray all;
    for (int i = 0; i < 1024; ++i) all.append(char(i & 0xFF));
    return all;
  }();
  QTest::newRow("random 5000") << RandomBytes(5000, 7);
}

}  // namespace

// Each private slot is a test or the table of one. CheckPart stays an ordinary private method
// because Qt Test would otherwise try to run it as a test. The rows share tmp_, whose directory
// goes away with the object.
class TestEncodings : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

  // Empty when the program is not on the PATH; the callers then skip their row instead of failing
  // it.
  QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

 private Q_SLOTS:
  void hexbin_reads_what_we_write_data() { AddSamples(); }
  void hexbin_reads_what_we_write() {
    QFETCH(QByteArray, data);
    if (Tool("hexbin").isEmpty()) QSKIP("macutils' hexbin is not installed");
    // One directory per row, so that a file unpacked for an earlier row cannot pass for this one's
    // result. The tag "one byte" gives hexbin-one_byte.
    const QString dir = tmp_.filePath(QStringLiteral("hexbin-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QDir().mkpath(dir);
    QVERIFY(WriteFile(dir + "/in.hqx", torvel::binhex::Encode(data, QStringLiteral("sample.dat"))));
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(Tool("hexbin"), {QStringLiteral("-d"), QStringLiteral("in.hqx")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // The expected file is named after the name stored inside the BinHex text, sample.dat, and not
    // after in.hqx, so this checks the written header as well as the data.
    QCOMPARE(ReadFile(dir + "/sample.dat.data"), data);
  }

  void we_read_what_binhex_writes_data() { AddSamples(); }
  void we_read_what_binhex_writes() {
    QFETCH(QByteArray, data);
    if (Tool("binhex").isEmpty()) QSKIP("macutils' binhex is not installed");
    const QString file = tmp_.filePath(QStringLiteral("plain.bin"));
    QVERIFY(WriteFile(file, data));
    QProcess p;
    p.setWorkingDirectory(tmp_.path());
    p.start(Tool("binhex"), {QStringLiteral("-d"), QStringLiteral("plain.bin")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QByteArray decoded;
    QString name, error;
    // The encoded text arrives on the tool's standard output, complete once the process has
    // finished. QVERIFY2 shows the decoder's own error text on failure.
    QVERIFY2(torvel::binhex::Decode(p.readAllStandardOutput(), &decoded, &name, &error), qPrintable(error));
    QCOMPARE(decoded, data);
    QCOMPARE(name, QStringLiteral("plain.bin"));
  }

  void damaged_binhex_is_refused_data() {
    QTest::addColumn<QByteArray>("text");
    const QByteArray good = torvel::binhex::Encode(QByteArray("The quick brown fox jumps over the lazy dog"), "fox.txt");
    QByteArray flipped = good;
    // Counting from the opening colon keeps the change inside the encoded stream. A and B are both
    // in the BinHex alphabet and the choice guarantees a difference, so the damage shows only in
    // what is decoded, not as an illegal character.
    const qsizetype at = flipped.indexOf(':') + 40;
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
    QTest::newRow("a changed character") << flipped;
    QTest::newRow("cut short") << good.left(good.size() / 2);
    // The last colon closes the stream. The replacement works on a copy, because the next row
    // needs the good text again.
    QTest::newRow("no end mark") << QByteArray(good).replace(good.lastIndexOf(':'), 1, "");
    QTest::newRow("character outside the alphabet") << QByteArray(good).replace(good.indexOf(':') + 5, 1, "~");
    QTest::newRow("no BinHex at all") << QByteArray("just text\r\n");
  }
  void damaged_binhex_is_refused() {
    QFETCH(QByteArray, text);
    QByteArray out;
    QString error;
    QVERIFY(!torvel::binhex::Decode(text, &out, nullptr, &error));
    QVERIFY(!error.isEmpty());
  }

  // Attachments are decoded in pieces as they are read: fed in pieces of any size,
  // the decoders give what a whole decode gives, and refuse what it refuses.
  void decoding_in_pieces_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("binhex");
    // The 300 markers and the 600 equal bytes exceed the largest run count of 255, so small pieces
    // also cut through escapes and runs.
    const QByteArray data = RandomBytes(5000, 17) + QByteArray(300, '\x90') + QByteArray(600, 'a');
    const QByteArray hqx = torvel::binhex::Encode(data, QStringLiteral("pieces.bin"));
    QTest::newRow("binhex") << hqx << true;
    QTest::newRow("binhex after text") << QByteArray("Some words first\r\n") + hqx << true;
    QByteArray flipped = hqx;
    flipped[flipped.size() - 20] = flipped[flipped.size() - 20] == 'A' ? 'B' : 'A';
    QTest::newRow("binhex damaged near the end") << flipped << true;
    QTest::newRow("binhex cut short") << hqx.left(hqx.size() / 2) << true;
    QTest::newRow("binhex without an end mark") << QByteArray(hqx).replace(hqx.lastIndexOf(':'), 1, "") << true;
    const QByteArray uu = torvel::mime::UUEncode(data, QStringLiteral("pieces.bin"));
    QTest::newRow("uuencode") << uu << false;
    // The line ends must be shortened first, or "end\n" would not be found in "end\r\n". It cannot
    // match encoded data, which has no lower-case letters.
    QTest::newRow("uuencode, LF only, no end line") << QByteArray(uu).replace("\r\n", "\n").replace("end\n", "")
                                                   << false;
    QTest::newRow("uuencode missing") << QByteArray("no begin line here\r\n") << false;
  }
  void decoding_in_pieces() {
    QFETCH(QByteArray, text);
    QFETCH(bool, binhex);
    QByteArray whole;
    QString wholeName;
    // The whole decode is the reference: the rows carry no expected verdict, only the demand that
    // decoding in pieces agrees with it.
    const bool wholeOk = binhex ? torvel::binhex::Decode(text, &whole, &wholeName)
                                : torvel::mime::UUDecode(text, &whole, &wholeName);
    // One byte splits every group and line end, 3 falls out of step with groups of four
    // characters, and 70000 exceeds each text here, giving a single Feed.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(64), qsizetype(70000)}) {
      QByteArray out;
      qsizetype largest = 0;
      auto sink = [&](const char* d, qsizetype n) {
        largest = qMax(largest, n);
        out.append(d, n);
        return true;
      };
      bool ok = true;
      QString name;
      if (binhex) {
        torvel::binhex::Decoder decoder(sink);
        // Feeding stops at the first refusal, and qMin shortens the last piece: 10 characters in
        // pieces of 3 go in as 3, 3, 3 and 1.
        for (qsizetype at = 0; ok && at < text.size(); at += piece) ok = decoder.Feed(text.constData() + at, qMin(piece, text.size() - at));
        ok = ok && decoder.Finish();
        name = decoder.Name();
      } else {
        torvel::mime::UUDecoder decoder(sink);
        for (qsizetype at = 0; ok && at < text.size(); at += piece) ok = decoder.Feed(text.constData() + at, qMin(piece, text.size() - at));
        // Finish stands on the left so that it runs even after a refused Feed, unlike in the
        // BinHex branch; the earlier failure still counts.
        ok = decoder.Finish() && ok;
        name = decoder.FileName();
      }
      QCOMPARE(ok, wholeOk);
      QVERIFY(largest <= 65536 + 256);  // never the whole file at once
      // The sink may have received bytes before the damage was noticed, so output and name are
      // compared only after success.
      if (!ok) continue;
      QCOMPARE(out, whole);
      QCOMPARE(name, wholeName);
    }
  }

  void uuencode_writes_the_classic_form() {
    // "Cat" is 43 61 74 in hex, which splits into the six-bit values 16, 54, 5 and 52; adding 32
    // to each gives 0V%T. The leading # is the length, 3 + 32, and the backquote marks a line of
    // length zero.
    QCOMPARE(torvel::mime::UUEncode("Cat", QStringLiteral("cat.txt")),
             QByteArray("begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n"));
    QByteArray out;
    QString name;
    // Reading is wider than writing: bare LF line ends, another file mode and a name containing a
    // blank are accepted.
    QVERIFY(torvel::mime::UUDecode("begin 600 x y.bin\n#0V%T\n`\nend\n", &out, &name));
    QCOMPARE(out, QByteArray("Cat"));
    QCOMPARE(name, QStringLiteral("x y.bin"));
  }

  void quoted_printable_keeps_text_intact() {
    const QByteArray text = "trailing blank \r\n.starts with a dot\r\nFrom here on\r\n" + QByteArray(200, 'x') +
                            "\r\nequals = sign\ttab\t\r\n\xc3\xa9t\xc3\xa9";
    const QByteArray encoded = torvel::mime::QuotedPrintableEncode(text, true);
    // Mail transport may alter a leading dot, a leading "From " or blanks at a line's end, so none
    // may appear in the encoded lines. Splitting at LF leaves the CR on each line, which is why
    // the blank checks include it.
    for (const QByteArray& line : encoded.split('\n')) {
      QVERIFY(line.size() <= 77);  // 76 and the CR
      QVERIFY(!line.startsWith('.'));
      QVERIFY(!line.startsWith("From "));
      QVERIFY(!line.endsWith(" \r") && !line.endsWith("\t\r"));
    }
    QByteArray decoded;
    QVERIFY(torvel::mime::Decode(encoded, torvel::mime::Encoding::QuotedPrintable, &decoded));
    // The input's last line has no line end, and the encoded form closes it with one.
    QCOMPARE(decoded, text + "\r\n");
  }

  // Every transfer encoding the program offers ("Attachment Encoding") carries an
  // attachment unchanged through a built and re-read message.
  void part_round_trip_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("fromFile");
    // The tail mixes a bare LF, a bare CR, a dot and a "From " line, which text handling would
    // change.
    const QByteArray binary = RandomBytes(3000, 11) + QByteArray("\r\n\n\r.\r\nFrom x\r\n");
    const QByteArray text = "First line\r\nSecond line with trailing blanks   \r\n";
    // The order matters: a name's index is the setting number passed to AttachFile.
    const QStringList names = {"base64", "mac-binhex40", "quoted-printable", "x-uuencode"};
    for (int setting = 0; setting < 4; ++setting) {
      QTest::newRow(qPrintable(names[setting] + " binary")) << setting << binary << names[setting] << false;
      QTest::newRow(qPrintable(names[setting] + " text")) << setting << text << names[setting] << false;
    }
    // A setting outside 0 to 3 is expected to end up as base64.
    QTest::newRow("another setting: base64") << 7 << binary << "base64" << false;
    QTest::newRow("base64 empty file") << 0 << QByteArray() << "base64" << false;
    // Stored messages are read from their files and saved piece by piece: sizes over
    // many pieces, so that encoded units straddle the pieces' ends.
    const QByteArray large = RandomBytes(700000, 13);
    for (int setting = 0; setting < 4; ++setting)
      QTest::newRow(qPrintable(names[setting] + " large, stored")) << setting << large << names[setting] << true;
  }
  void part_round_trip() {
    QFETCH(int, setting);
    QFETCH(QByteArray, data);
    QFETCH(QString, written);
    QFETCH(bool, fromFile);
    const QString input = tmp_.filePath(QStringLiteral("attach.dat"));
    QVERIFY(WriteFile(input, data));
    torvel::OutgoingMessage t;
    t.From = QStringLiteral("Me<me@example.com>");
    t.To = QStringLiteral("you@example.com");
    t.Subject = QStringLiteral("attachment");
    t.AttachFile(input, setting);
    // A failing check inside CheckPart returns only from CheckPart, so the call comes last and
    // nothing runs on after a failure.
    CheckPart(t.Build(), written, data, fromFile);
  }

 private:
  // Reads the message (from a stored file or from its bytes) and checks its one part.
  void CheckPart(const QByteArray& message, const QString& written, const QByteArray& data, bool fromFile) {
    const QString stored = tmp_.filePath(QStringLiteral("MS00000001.MSG"));
    torvel::MailMessage r;
    if (fromFile) {
      QVERIFY(WriteFile(stored, message));
      r = torvel::MailMessage::FromFile(stored);
    } else {
      r = torvel::MailMessage::FromBytes(message);
    }
    QCOMPARE(r.PartCount(), 1);
    const torvel::MailMessage::Fields part = r.PartFields(0);
    QCOMPARE(part.TransferEncoding, written);
    QCOMPARE(ParamName(part.ContentParameters), QStringLiteral("attach.dat"));
    const QString out = tmp_.filePath(QStringLiteral("out.dat"));
    r.DecodeToFile(0, out);
    QByteArray expected = data;
    if (torvel::mime::EncodingFromName(written) == torvel::mime::Encoding::Identity && !expected.isEmpty() &&
        !expected.endsWith('\n'))
      expected += "\r\n";
    QCOMPARE(ReadFile(out), expected);
    // Reading a part changes nothing of the stored message.
    if (fromFile) QCOMPARE(ReadFile(stored), message);
  }
};

TORVEL_TEST_MAIN(TestEncodings)
#include "tst_encodings.moc"
