// The 248-byte index record, byte for byte.
#include <QDataStream>
#include <QtTest>

#include "common/TestMain.h"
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
    r.Subject = QString::fromUtf8("Grüße – “quoted” ☃");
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
    // ü ß are Latin-1, the dash and quotes are in 0x80..0x9F, the snowman is not there.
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
