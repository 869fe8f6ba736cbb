// The 248-byte index record, byte for byte.
#include <QDataStream>
#include <QtTest>

#include <gmime/gmime.h>

#include "common/TestMain.h"
#include "transport/MimeCodec.h"
#include "store/IndexRecord.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

// A record made by hand (Python struct.pack('<hd', ...) + cp1252 fields + '<hhhh'):
// read -1, date 35409.5983912037, subject "Café €5", status "RF", reply address
// " reply@example.com" (with its leading blank), correspondent "Jo <jo@example.com>",
// secure -1, read receipt 0, delivery receipt -1, number 4242.
const char* kFixtureHex =
    "ffff434f0526334ae140436166e92080352020202020202020202020202020202020202020202020"
    "20202020202020202020202020202020202020202020202020202020202020202020202020202020"
    "20202020202020202020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020524620207265706c79406578616d706c652e636f6d2020"
    "2020202020202020202020202020202020202020202020202020202020204a6f203c6a6f40657861"
    "6d706c652e636f6d3e20202020202020202020202020202020202020202020202020202020202020"
    "ffff0000ffff9210";

QByteArray Fixture() { return QByteArray::fromHex(kFixtureHex); }

// An independent reader: fixed offsets, QDataStream for the numbers, Latin-1 plus the
// few Windows-1252 letters the tests use.
struct Fields {
  qint16 read, secure, rrw, drw, number;
  double date;
  QByteArray subject, status, reply, corr;
};
Fields ReadIndependently(const QByteArray& b) {
  Fields f{};
  auto i16 = [&](int off) {
    QDataStream s(b.mid(off, 2));
    s.setByteOrder(QDataStream::LittleEndian);
    qint16 v;
    s >> v;
    return v;
  };
  QDataStream d(b.mid(2, 8));
  d.setByteOrder(QDataStream::LittleEndian);
  d.setFloatingPointPrecision(QDataStream::DoublePrecision);
  d >> f.date;
  f.read = i16(0);
  f.subject = b.mid(10, 127);
  f.status = b.mid(137, 3);
  f.reply = b.mid(140, 50);
  f.corr = b.mid(190, 50);
  f.secure = i16(240);
  f.rrw = i16(242);
  f.drw = i16(244);
  f.number = i16(246);
  return f;
}

QByteArray Padded(const QByteArray& text, int width) {
  return text + QByteArray(width - text.size(), ' ');
}

// GMime's own RFC 2047 reader, as another mail program would read the stored field.
QString GMimeDecoded(const QByteArray& field) {
  mime::EnsureGMime();
  char* text = g_mime_utils_header_decode_text(nullptr, field.trimmed().constData());
  const QString out = QString::fromUtf8(text);
  g_free(text);
  return out;
}

}  // namespace

class TestIndexRecord : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void fixtureDecodes() {
    const QByteArray b = Fixture();
    QCOMPARE(b.size(), kIndexRecordSize);
    const IndexRecord r = DecodeIndexRecord(b);
    QCOMPARE(r.MsgRead, qint16(-1));
    QCOMPARE(r.MsgDate, 35409.5983912037);
    QCOMPARE(r.Subject, QString::fromUtf8("Café €5"));
    QCOMPARE(r.Status, QStringLiteral("RF"));
    QCOMPARE(r.ReplyAddress, QStringLiteral("reply@example.com"));
    QCOMPARE(r.Correspondent, QStringLiteral("Jo <jo@example.com>"));
    QCOMPARE(r.Secure, qint16(-1));
    QCOMPARE(r.ReadReceiptWanted, qint16(0));
    QCOMPARE(r.DeliveryReceiptWanted, qint16(-1));
    QCOMPARE(r.MsgNumber, qint16(4242));
    QCOMPARE(FromDateSerial(r.MsgDate), QDateTime(QDate(1996, 12, 10), QTime(14, 21, 41)));
    // The field as stored keeps its blanks.
    QCOMPARE(RawTextField(b, kOffReplyAddress, kAddressWidth),
             QString::fromLatin1(Padded(" reply@example.com", 50)));
  }

  void encodeMatchesFixture() {
    IndexRecord r = DecodeIndexRecord(Fixture());
    r.ReplyAddress = QStringLiteral(" reply@example.com");  // as the writer had it
    QCOMPARE(EncodeIndexRecord(r).toHex(), Fixture().toHex());
  }

  void encodeReadIndependently() {
    IndexRecord r;
    r.MsgRead = 0;
    r.MsgDate = ToDateSerial(QDateTime(QDate(1997, 3, 5), QTime(14, 7, 9)));
    r.Subject = QString::fromUtf8("Grüße – “quoted” ?");
    r.Status = QString();
    r.ReplyAddress = QStringLiteral("a@b.example");
    r.Correspondent = QStringLiteral("Bob <bob@b.example>");
    r.Secure = 0;
    r.ReadReceiptWanted = -1;
    r.DeliveryReceiptWanted = 0;
    r.MsgNumber = 32767;
    const QByteArray b = EncodeIndexRecord(r);
    QCOMPARE(b.size(), 248);
    const Fields f = ReadIndependently(b);
    QCOMPARE(f.read, qint16(0));
    QCOMPARE(f.date, r.MsgDate);
    // ü ß are Latin-1, the dash and quotes are in 0x80..0x9F.
    QCOMPARE(f.subject, Padded("Gr\xfc\xdf" "e \x96 \x93quoted\x94 ?", 127));
    QCOMPARE(f.status, QByteArray("   "));
    QCOMPARE(f.reply, Padded("a@b.example", 50));
    QCOMPARE(f.corr, Padded("Bob <bob@b.example>", 50));
    QCOMPARE(f.secure, qint16(0));
    QCOMPARE(f.rrw, qint16(-1));
    QCOMPARE(f.drw, qint16(0));
    QCOMPARE(f.number, qint16(32767));
    QCOMPARE(DecodeIndexRecord(b).Subject, QString::fromUtf8("Grüße – “quoted” ?"));
  }

  void fieldWidths_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("200 characters") << QString(200, 'x') << QString(127, 'x');
    QTest::newRow("127 characters") << QString(127, 'y') << QString(127, 'y');
    QTest::newRow("3 characters") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("blanks around") << QStringLiteral("  abc  ") << QStringLiteral("abc");
    QTest::newRow("empty") << QString() << QString();
  }
  void fieldWidths() {
    QFETCH(QString, subject);
    QFETCH(QString, readBack);
    IndexRecord r;
    r.Subject = subject;
    const QByteArray b = EncodeIndexRecord(r);
    QCOMPARE(b.size(), 248);
    QCOMPARE(DecodeIndexRecord(b).Subject, readBack);
    if (subject == QLatin1String("abc")) QCOMPARE(b.mid(10, 127), Padded("abc", 127));
  }

  // Fields Windows-1252 cannot hold are stored as encoded words: plain ASCII within the
  // field's width, words whole, read back by another RFC 2047 reader and by ours.
  void encodedFields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("readBack");  // what fits
    const QString japanese = QString::fromUtf8("会議の議事録と来週の予定について");
    QTest::newRow("japanese subject") << japanese << 10 << 127 << japanese;
    const QString shortRussian = QString::fromUtf8("Ира <ira@example.ru>");
    QTest::newRow("short russian sender") << shortRussian << 190 << 50 << shortRussian;
    QTest::newRow("greek beside latin-1") << QString::fromUtf8("Café Ελλάδα 2024 ok") << 10 << 127
                                          << QString::fromUtf8("Café Ελλάδα 2024 ok");
    // Too long: cut between words, never inside one or inside a character.
    const QString longJapanese = japanese + japanese + japanese;
    QTest::newRow("long japanese cut") << longJapanese << 10 << 127 << QString();
    const QString emoji = QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    QTest::newRow("emoji cut in a sender") << emoji << 190 << 50 << QString();
  }
  void encodedFields() {
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(QString, readBack);
    IndexRecord r;
    if (offset == 10) r.Subject = text;
    else r.Correspondent = text;
    const QByteArray b = EncodeIndexRecord(r);
    QCOMPARE(b.size(), 248);
    const QByteArray field = b.mid(offset, width);
    for (char c : field) QVERIFY2(c >= 0x20 && c < 0x7F, field.constData());
    QVERIFY(field.startsWith("=?") || field.contains(" =?"));
    QCOMPARE(field.count("=?"), field.count("?="));
    const QString independent = GMimeDecoded(field);
    const IndexRecord back = DecodeIndexRecord(b);
    QCOMPARE(offset == 10 ? back.Subject : back.Correspondent, independent);
    if (!readBack.isEmpty()) {
      QCOMPARE(independent, readBack);
    } else {
      // A cut keeps a good share of the text and only whole characters.
      QVERIFY2(text.startsWith(independent), qPrintable(independent));
      QVERIFY(independent.size() >= text.size() / 8);
    }
    // Rewriting the record over itself keeps the field byte for byte.
    QCOMPARE(EncodeIndexRecord(back, b).toHex(), b.toHex());
  }

  // A sender too long for the field keeps its address whole and its name only whole:
  // a name cut short reads as somebody else, so the address then stands alone.
  void senderTooLong_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("stored");
    QTest::newRow("russian") << QString::fromUtf8("Иван Петров <ivan@example.ru>") << "ivan@example.ru";
    QTest::newRow("japanese") << QString::fromUtf8("田中 健 <tanaka.ken@example.co.jp>") << "tanaka.ken@example.co.jp";
    QTest::newRow("japanese that fits") << QString::fromUtf8("田中 健 <tanaka@example.jp>")
                                        << QString::fromUtf8("田中 健 <tanaka@example.jp>");
    QTest::newRow("windows-1252") << "Bartholomew Fitzgerald-Smythe <bart.fitzgerald@example.com>"
                                  << "bart.fitzgerald@example.com";
    QTest::newRow("address alone too long") << "<" + QString(60, QLatin1Char('a')) + "@example.com>"
                                            << "<" + QString(49, QLatin1Char('a'));
  }
  void senderTooLong() {
    QFETCH(QString, sender);
    QFETCH(QString, stored);
    IndexRecord r;
    r.Correspondent = sender;
    const QByteArray b = EncodeIndexRecord(r);
    QCOMPARE(DecodeIndexRecord(b).Correspondent, stored);
  }

  // Encoded words written by other programs: Q and B, other character sets, blanks
  // between words dropped, and text that only looks like one left alone.
  void decodeIndexField_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("q") << "=?iso-8859-1?q?Caf=E9_au_lait?=" << QString::fromUtf8("Café au lait");
    QTest::newRow("koi8-r b") << "=?KOI8-R?B?8NLJ18XU?=" << QString::fromUtf8("Привет");
    QTest::newRow("split character joined")
        << "=?UTF-8?B?5Lya?= =?UTF-8?B?6K2w?=" << QString::fromUtf8("会議");
    QTest::newRow("text around") << "Re: =?UTF-8?B?5Lya6K2w?= (2)" << QString::fromUtf8("Re: 会議 (2)");
    QTest::newRow("not a word") << "a =? b ?= c" << "a =? b ?= c";
  }
  void decodeIndexField() {
    QFETCH(QString, stored);
    QFETCH(QString, text);
    QCOMPARE(DecodeIndexField(stored), text);
  }

  void encodeOverOriginalKeepsUnchangedBytes() {
    // Odd bytes in fields nobody changes (a leading blank, a NUL in the padding)
    // survive a rewrite that changes only the read flag.
    QByteArray orig = Fixture();
    orig[10 + 100] = '\0';
    IndexRecord r = DecodeIndexRecord(orig);
    r.MsgRead = 0;
    const QByteArray b = EncodeIndexRecord(r, orig);
    QByteArray expected = orig;
    expected[0] = 0;
    expected[1] = 0;
    QCOMPARE(b.toHex(), expected.toHex());
    // A changed text field is written afresh.
    r.Subject = QStringLiteral("New");
    QCOMPARE(EncodeIndexRecord(r, orig).mid(10, 127), Padded("New", 127));
  }

  void messageFileNames_data() {
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("MS00000000.MSG");
    QTest::newRow("12") << 12 << QStringLiteral("MS00000012.MSG");
    QTest::newRow("32767") << 32767 << QStringLiteral("MS00032767.MSG");
    QTest::newRow("40000") << 40000 << QStringLiteral("MS00040000.MSG");
  }
  void messageFileNames() {
    QFETCH(qint32, number);
    QFETCH(QString, name);
    QCOMPARE(MessageFileName(number), name);
    QCOMPARE(MessageFileNumber(name), std::optional<qint32>(number));
    QCOMPARE(MessageFileNumber(name.toLower()), std::optional<qint32>(number));
    QCOMPARE(RecordFileName(number), name.left(11) + QStringLiteral("CON"));
  }

  void notMessageFileNames_data() {
    QTest::addColumn<QString>("name");
    for (const char* n : {"XUIDL.MSG", "MS0000001.MSG", "MS000000012.MSG", "MS00000001.CON",
                          "MSabcdefgh.MSG", "contents.tbl", "MS00000001.MSG.bak"})
      QTest::newRow(n) << QString::fromLatin1(n);
  }
  void notMessageFileNames() {
    QFETCH(QString, name);
    QVERIFY(!MessageFileNumber(name));
  }

  void indexFileReading() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contents.tbl"));
    QCOMPARE(ReadIndexFile(path).size(), 0);  // missing reads as empty
    QByteArray all;
    for (int i = 0; i < 3; ++i) {
      IndexRecord r;
      r.MsgNumber = static_cast<qint16>(i + 7);
      all += EncodeIndexRecord(r);
    }
    all += QByteArray(100, 'z');  // a torn record at the end
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(all);
    f.close();
    const QList<IndexRecord> recs = ReadIndexFile(path);
    QCOMPARE(recs.size(), 3);
    QCOMPARE(recs[2].MsgNumber, qint16(9));
  }

  void recordFiles() {
    QTemporaryDir dir;
    const QString path = dir.filePath(RecordFileName(0));
    IndexRecord r = DecodeIndexRecord(Fixture());
    r.MsgNumber = 0;
    QVERIFY(WriteRecordFile(path, r));
    QCOMPARE(QFileInfo(path).size(), qint64(248));
    QCOMPARE(*ReadRecordFile(path), r);
    QVERIFY(!ReadRecordFile(dir.filePath(QStringLiteral("missing.CON"))));
  }
};

TORVEL_TEST_MAIN(TestIndexRecord)
#include "tst_indexrecord.moc"
