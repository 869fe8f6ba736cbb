// The index record of a copy of a message the user sends, built from the message's own
// header fields.
#include <QtTest>

#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "store/MessageRecord.h"
#include "transport/MailMessage.h"
#include "util/DateSerial.h"

using namespace torvel;
using namespace torvel::test;

namespace {
// Parses a message from raw header bytes, passes its headers to SentCopyRecord with the recipients
// as typed, and compares the whole record with one built by hand. The session supplies the reply
// address and the secure setting. The fallback time here is used for the record when the message
// has no Date field.
const QDateTime kFallback(QDate(2026, 12, 16), QTime(9, 5, 7));
// The clock time written in the Date fields below, without their +1000 offset. It differs from the
// fallback, so the record shows which of the two was taken.
const QDateTime kHeaderDate(QDate(1996, 12, 10), QTime(14, 22, 33));
}  // namespace

class TestMessageRecord : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Read, no status letters and no receipts whatever the header asks; the reply
  // address is the user's setting, the correspondent the recipients as typed.
  void sentCopyRecord_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("typedTo");
    QTest::addColumn<QString>("secureSetting");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("correspondent");
    QTest::addColumn<double>("date");
    QTest::addColumn<qint16>("secure");
    const QString longSubject = QString(140, QLatin1Char('s'));
    // 77 characters: 5, then 60, then 12 for the domain. The cut falls wherever kAddressWidth
    // ends, even inside an address.
    const QString longTo = QStringLiteral("bob, ") + QString(60, QLatin1Char('x')) + QStringLiteral("@example.com");
    QTest::newRow("plain") << QByteArray("Subject: Lunch\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n") << "bob"
                           << "False" << "Lunch" << "bob" << ToDateSerial(kHeaderDate) << qint16(0);
    // Differs from the first row only in the setting, which turns the flag from 0 to -1.
    QTest::newRow("secure setting") << QByteArray("Subject: Lunch\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n")
                                    << "bob" << "True" << "Lunch" << "bob" << ToDateSerial(kHeaderDate)
                                    << qint16(-1);
    QTest::newRow("long texts are cut")
        << ("Subject: " + longSubject.toLatin1() + "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n") << longTo
        << "False" << longSubject.left(kSubjectWidth) << longTo.left(kAddressWidth) << ToDateSerial(kHeaderDate)
        << qint16(0);
    QTest::newRow("no date, receipts asked")
        << QByteArray("Subject: Lunch\r\nDisposition-Notification-To: me@example.com\r\n"
                      "Return-Receipt-To: me@example.com\r\n")
        << "bob" << "False" << "Lunch" << "bob" << ToDateSerial(kFallback) << qint16(0);
  }
  void sentCopyRecord() {
    QFETCH(QByteArray, header);
    QFETCH(QString, typedTo);
    QFETCH(QString, secureSetting);
    QFETCH(QString, subject);
    QFETCH(QString, correspondent);
    QFETCH(double, date);
    QFETCH(qint16, secure);
    Session session;
    session.Settings.ReplyAddress = QStringLiteral("tess@example.com");
    session.Settings.Secure = secureSetting;
    ScriptedPrompts prompts;
    // The To field has the full address while most rows type just "bob", so a correspondent taken
    // from the header would not match.
    const MailMessage m =
        MailMessage::FromBytes("From: Tess <tess@example.com>\r\nTo: bob@example.com\r\n" + header + "\r\nHello\r\n");

    const IndexRecord rec = SentCopyRecord(RecordHeaders::Of(m), typedTo, session, prompts, kFallback);
    // Fields not set here keep their defaults. Comparing whole records therefore also proves that
    // the receipt headers in the last row left no trace.
    IndexRecord expected;
    expected.MsgRead = -1;
    expected.MsgDate = date;
    expected.Subject = subject;
    expected.ReplyAddress = QStringLiteral("tess@example.com");
    expected.Correspondent = correspondent;
    expected.Secure = secure;
    QCOMPARE(rec, expected);
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
  }
};

TORVEL_TEST_MAIN(TestMessageRecord)
#include "tst_messagerecord.moc"
