// XUIDL.MSG: the ids of messages already fetched while mail stays on the server.
#include "RetrievalFixture.h"
#include "retrieval/ServerIds.h"

using namespace torvel;
using namespace torvel::test;

class TestServerIds : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void idOfHeader_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("id");
    QTest::newRow("upper case") << "From: a\r\nX-UIDL: 3A7F9C01\r\nSubject: s\r\n" << "3a7f9c01";
    QTest::newRow("; belongs to the id") << "X-UIDL: Abc;x\r\n" << "abc;x";
    QTest::newRow("blanks trimmed") << "x-uidl:    id7   \r\nTo: b\r\n" << "id7";
    QTest::newRow("no blank after the colon") << "X-UIDL:abc\r\nSubject: hello\r\n" << "abc";
    QTest::newRow("none") << "From: a\r\nSubject: s\r\n" << "";
    QTest::newRow("empty") << "X-UIDL: \r\nSubject: s\r\n" << "";
    QTest::newRow("last line") << "X-UIDL: 00000001v00000005u" << "00000001v00000005u";
    // Not a POP3 id: it could not be told apart from others once written and read back.
    QTest::newRow("8-bit characters") << QString::fromLatin1("x-uidl: 7\x86\x86\0\0\0\x86\x86") << "";
    QTest::newRow("blank inside") << "X-UIDL: two words\r\n" << "";
  }
  void idOfHeader() {
    QFETCH(QString, header);
    QFETCH(QString, id);
    QCOMPARE(ServerIdOf(header), id);
  }

  // Recorded: lower case, newest first, CR LF after each.
  void recordsNewestFirst() {
    UserFixture f;
    QVERIFY(RecordServerMessageId(f.session, QStringLiteral("AAA1")));
    QVERIFY(RecordServerMessageId(f.session, QStringLiteral("bbb2")));
    QVERIFY(RecordServerMessageIds(f.session, {QStringLiteral("c3"), QStringLiteral("D4")}));
    QCOMPARE(ReadBytes(f.Root() + QStringLiteral("/XUIDL.MSG")), QByteArray("d4\r\nc3\r\nbbb2\r\naaa1\r\n"));
    QCOMPARE(RecordedServerIds(f.session), (QStringList{"d4", "c3", "bbb2", "aaa1"}));
  }

  // An empty id is new and never recorded: it would make nothing seen.
  void emptyIdIsNewAndNotRecorded() {
    UserFixture f;
    QString last = QStringLiteral("previous");
    QVERIFY(IsNewServerMessage(f.session, QStringLiteral("X-UIDL: \r\n"), &last));
    QVERIFY(last.isEmpty());
    QVERIFY(RecordServerMessageId(f.session, last));
    QVERIFY(!QFile::exists(f.Root() + QStringLiteral("/XUIDL.MSG")));
  }

  // Seen only when a recorded id equals it whole (letter case ignored): an id that is
  // part of an older one is new.
  void wholeIdMatch_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("equal") << "abcdef" << false;
    QTest::newRow("other case") << "ABCDEF" << false;
    QTest::newRow("part of a recorded id") << "bcd" << true;
    QTest::newRow("longer than a recorded id") << "abcdefg" << true;
    QTest::newRow("second line") << "x9" << false;
    QTest::newRow("unknown") << "zz" << true;
  }
  void wholeIdMatch() {
    QFETCH(QString, id);
    QFETCH(bool, isNew);
    UserFixture f;
    QVERIFY(WriteBytes(f.Root() + QStringLiteral("/XUIDL.MSG"), "abcdef\r\nx9\r\n"));
    QString last;
    QCOMPARE(IsNewServerMessage(f.session, QStringLiteral("X-UIDL: ") + id + QStringLiteral("\r\n"), &last),
             isNew);
    QCOMPARE(last, id.toLower());
  }

  // The file is found whatever the letter case of its name.
  void fileNameCase() {
    UserFixture f;
    QVERIFY(WriteBytes(f.Root() + QStringLiteral("/xuidl.msg"), "seen1\r\n"));
    QString last;
    QVERIFY(!IsNewServerMessage(f.session, QStringLiteral("X-UIDL: SEEN1"), &last));
    QVERIFY(RecordServerMessageId(f.session, QStringLiteral("two")));
    QCOMPARE(ReadBytes(f.Root() + QStringLiteral("/xuidl.msg")), QByteArray("two\r\nseen1\r\n"));
  }
};

TORVEL_TEST_MAIN(TestServerIds)
#include "tst_serverids.moc"
