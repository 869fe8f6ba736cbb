// Header values and message dates: ExtractField and ParseMessageDate.
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "retrieval/HeaderFields.h"
#include "util/DateSerial.h"

using namespace torvel;
using torvel::test::ScriptedPrompts;

namespace {
// Builds the expected values in local time, which is what the two-argument QDateTime constructor
// gives; seconds default to 0 for headers that carry none.
QDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
// The fallback handed to each ParseMessageDate call here. It differs from every date written in
// the test headers, so a result equal to it can only come from the fallback.
const QDateTime kRetrieved = At(2024, 5, 6, 7, 8, 9);
}  // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row of
// that table. A new case therefore usually needs only a new row.
class TestHeaderFields : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void extractField_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("value");
    // Reply-To stands between two other lines, so a value that ran past its line break would pick
    // up the Subject line and fail the comparison.
    const QString block = QStringLiteral(
        "From: Ann <ann@example.com>\r\nReply-To: reply@example.com\r\nSubject: hi\r\n");
    QTest::newRow("parameter after =") << "charset=us-ascii" << "=" << "=" << "us-ascii";
    // The quotes are dropped and the value ends with them, so the x=y parameter behind it stays
    // out.
    QTest::newRow("quoted name") << "application/octet-stream; name=\"report.pdf\"; x=y" << "name"
                                 << "=" << "report.pdf";
    QTest::newRow("header keeps its blank") << block << "Reply-To" << ":" << " reply@example.com";
    QTest::newRow("letter case of the key ignored") << block << "reply-to" << ":" << " reply@example.com";
    QTest::newRow("missing key") << block << "Cc" << ":" << "";
    // The key is there but no colon follows, and the result is the same empty text as for a
    // missing key: a caller cannot tell the two apart.
    QTest::newRow("missing separator") << "Reply-To reply" << "Reply-To" << ":" << "";
    // ExtractField looks for the key anywhere in the text. "Reply-To" first matches three
    // characters into "In-Reply-To", so that line's value wins over the real Reply-To below it.
    // HeaderFieldValue is tested further down for the opposite.
    QTest::newRow("In-Reply-To is found inside the longer name")
        << "In-Reply-To: <1@x>\r\nReply-To: r@x\r\n" << "Reply-To" << ":" << " <1@x>";
    QTest::newRow("value stops at ;") << "Content-Type: text/plain; charset=x" << "content-type"
                                      << ":" << " text/plain";
    QTest::newRow("last line without break") << "X: 1\r\nY: 2" << "Y" << ":" << " 2";
    QTest::newRow("receipt key inside another value")
        << "subject: about return-receipt-to: headers\r\n" << "return-receipt-to" << ":"
        << " headers";
    // Both equals signs and the quotes are skipped, while the blank inside the quotes is kept.
    QTest::newRow("leading = then quotes") << "name==\"a b\"" << "name" << "=" << "a b";
  }
  void extractField() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, sep);
    QFETCH(QString, value);
    QCOMPARE(ExtractField(text, key, sep), value);
  }

  // Much the same texts as for ExtractField, but here the name has to begin a line and be followed
  // by its colon. The blank after the colon is still part of the value.
  void headerFieldValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("found") << "From: a\r\nReply-To: r@x\r\n" << "reply-to" << " r@x";
    // The name also counts at the very start of the text, where no line break precedes it. With no
    // blank after the colon the value has none either.
    QTest::newRow("first line") << "Reply-To:r@x\r\n" << "Reply-To" << "r@x";
    QTest::newRow("blank before colon") << "From: a\r\nReply-To : r@x" << "Reply-To" << " r@x";
    QTest::newRow("not inside In-Reply-To") << "In-Reply-To: <1@x>\r\n" << "Reply-To" << "";
    QTest::newRow("not inside a value") << "Subject: about reply-to: me\r\n" << "Reply-To" << "";
    // Passing over In-Reply-To must not end the search; the true field on the next line is still
    // found.
    QTest::newRow("after In-Reply-To") << "In-Reply-To: <1@x>\r\nReply-To: r@x\r\n" << "Reply-To"
                                       << " r@x";
  }
  void headerFieldValue() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QCOMPARE(HeaderFieldValue(text, name), value);
  }

  // Every date form of RFC 5322, the obsolete ones included, and the forms real
  // mailers write, are read without asking; the clock time is the one written. No part
  // that was read is ever replaced by a default. A text that holds no date is offered
  // for correction (cancelled here) and the message takes its retrieval time.
  void messageDates_data() {
    // An invalid QDateTime in the expected column marks a header without a usable date:
    // messageDates then scripts the question and expects kRetrieved.
    QTest::addColumn<QString>("header");
    QTest::addColumn<QDateTime>("expected");
    // Shared by rows whose zones range from -0500 to +1000. All expect 14:22:33, so a change that
    // converted to local time or UTC would break them.
    const QDateTime t = At(1996, 12, 10, 14, 22, 33);
    QTest::newRow("full") << "Tue, 10 Dec 1996 14:22:33 +1000" << t;
    QTest::newRow("no day name") << "10 Dec 1996 14:22:33 -0500" << t;
    QTest::newRow("zone comment") << "10 Dec 1996 14:22:33 -0500 (EST)" << t;
    QTest::newRow("Go layout") << "Mon, 2 Jan 2006 15:04:05 -0700 (MST)" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("no seconds") << "Tue, 10 Dec 1996 14:22 +0000" << At(1996, 12, 10, 14, 22);
    // Short years need a century: 96 becomes 1996 and 06 becomes 2006, while the three-digit 096
    // below becomes 1996.
    QTest::newRow("two-digit year 96") << "Tue, 10 Dec 96 14:22:33 GMT" << t;
    QTest::newRow("two-digit year 06") << "Mon, 02 Jan 06 15:04:05 EST" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("three-digit year") << "10 Dec 096 14:22:33 +0000" << t;
    QTest::newRow("UT") << "10 Dec 1996 14:22:33 UT" << t;
    QTest::newRow("PDT") << "10 Dec 1996 14:22:33 PDT" << t;
    QTest::newRow("military zone") << "10 Dec 1996 14:22:33 Z" << t;
    QTest::newRow("military zone q") << "10 Dec 1996 14:22:33 q" << t;
    QTest::newRow("no zone") << "Tue, 10 Dec 1996 14:22:33" << t;
    QTest::newRow("extra blanks") << "  Tue ,  10   Dec   1996   14:22:33   +1000  " << t;
    QTest::newRow("blanks round the colons") << "Tue, 10 Dec 1996 14 : 22 : 33 +1000" << t;
    // The header itself contains a backslash before the first closing bracket, which makes that
    // bracket part of the comment; the comment ends only at the second one.
    QTest::newRow("comments everywhere")
        << "(sent) Tue, (day) 10 Dec (month) 1996 14:22:33 (zone \\) here) +1000" << t;
    QTest::newRow("folded") << "Tue, 10 Dec 1996\r\n 14:22:33 +1000" << t;
    QTest::newRow("no comma after day") << "Tue 10 Dec 1996 14:22:33 +1000" << t;
    QTest::newRow("lower-case month") << "10 dec 1996 14:22:33 +1000" << t;
    QTest::newRow("full names") << "Tuesday, 10 December 1996 14:22:33 +1000" << t;
    QTest::newRow("UTC and comment") << "Mon, 2 Jan 2006 15:04:05 +0000 (UTC)" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("one-digit day, CET") << "Mon, 2 Jan 2006 15:04:05 CET" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("asctime") << "Mon Jan  2 15:04:05 2006" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("unix date") << "Mon Jan 2 15:04:05 MST 2006" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("dashed date") << "Mon, 02-Jan-2006 15:04:05 GMT" << At(2006, 1, 2, 15, 4, 5);
    // QTime has no second 60, so a leap second is held at 59 instead of making the whole date
    // invalid.
    QTest::newRow("leap second") << "31 Dec 2016 23:59:60 +0000" << At(2016, 12, 31, 23, 59, 59);
    QTest::newRow("zone with colon") << "Mon, 2 Jan 2006 15:04:05 +01:00" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("zone against the time, no seconds") << "01 Jan 2001 00:01+0000" << At(2001, 1, 1, 0, 1);
    QTest::newRow("zone against the time") << "Mon, 2 Jan 2006 15:04:05-0700" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("Z against the time") << "2 Jan 2006 15:04:05Z" << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("no seconds, no zone") << "2 Jan 2006 15:04" << At(2006, 1, 2, 15, 4);
    QTest::newRow("no seconds, day name, zone name") << "Mon, 2 Jan 2006 15:04 (MST)" << At(2006, 1, 2, 15, 4);
    QTest::newRow("stray word after the zone") << "Mon, 2 Jan 2006 15:04:05 -0700 MST-ish"
                                               << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("zone and a stray word") << "2 Jan 2006 15:04:05 -0700 (x) junk"
                                           << At(2006, 1, 2, 15, 4, 5);
    QTest::newRow("date without a time") << "Mon, 2 Jan 2006" << At(2006, 1, 2, 0, 0);
    // No date: the retrieval time.
    QTest::newRow("year far beyond 9999") << "Dec 709966127" << QDateTime();
    // ConvertDateText accepts a bare time and puts it on 30 Dec 1899, but for a message date a
    // time without a day counts as no date.
    QTest::newRow("time alone") << "15:04:05 -0700" << QDateTime();
    QTest::newRow("words") << "sometime last week" << QDateTime();
    // An impossible day is refused, not rolled over into March.
    QTest::newRow("31 February") << "31 Feb 1996 10:00:00 +0000" << QDateTime();
    QTest::newRow("year 0") << "1 Jan 0000 10:00:00 +0000" << QDateTime();
  }
  void messageDates() {
    QFETCH(QString, header);
    QFETCH(QDateTime, expected);
    ScriptedPrompts prompts;
    // The question is scripted only for rows without a date, with an empty optional as the answer,
    // which stands for Cancel.
    if (!expected.isValid())
      prompts.ExpectInput(QStringLiteral("Enter Correct Date"), QStringLiteral("TORVEL Date Error"),
                          std::optional<QString>());
    QCOMPARE(FromDateSerial(ParseMessageDate(header, prompts, kRetrieved)),
             expected.isValid() ? expected : kRetrieved);
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
  }

  // A clock time that a local daylight-saving change skips is stored as written.
  void clockTimeInDaylightSavingGap() {
    ScriptedPrompts prompts;
    // Clocks in much of Europe jump from 02:00 to 03:00 on this day. The raw serial is compared
    // because a local QDateTime cannot hold 02:30 where the zone skips it.
    const double serial = ParseMessageDate(QStringLiteral("Sun, 31 Mar 2024 02:30:00 +0200"), prompts, kRetrieved);
    // A serial counts days from 30 Dec 1899, with the time as a fraction of a day: 45382 days plus
    // 2.5 / 24 gives about 45382.104. QCOMPARE allows doubles a tiny relative difference, so
    // rounding does no harm.
    QCOMPARE(serial, QDate(1899, 12, 30).daysTo(QDate(2024, 3, 31)) + 2.5 / 24);
  }

  // These go to ParseRfc5322Date directly, without the question or the retrieval time that
  // ParseMessageDate falls back on.
  void notRfcDates_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("no month") << "10 1996 14:22:33";
    QTest::newRow("31 February") << "31 Feb 1996 10:00:00 +0000";
    // A bad time rejects the whole text; the valid date in front of it is not kept with midnight
    // as its time.
    QTest::newRow("hour 25") << "10 Dec 1996 25:00:00 +0000";
    QTest::newRow("words") << "sometime last week";
    QTest::newRow("two months") << "10 Dec Jan 1996 10:00";
  }
  void notRfcDates() {
    QFETCH(QString, text);
    QVERIFY(!ParseRfc5322Date(text));
  }

  void convertDateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("date and time") << "10 Dec 1996 14:22:33" << At(1996, 12, 10, 14, 22, 33);
    QTest::newRow("US words") << "Dec 10, 1996 2:22 PM" << At(1996, 12, 10, 14, 22);
    QTest::newRow("ISO") << "1996-12-10 14:22" << At(1996, 12, 10, 14, 22);
    // As with message headers, the offset is dropped and the written clock time stays.
    QTest::newRow("ISO T with zone") << "1996-12-10T14:22:33+10:00" << At(1996, 12, 10, 14, 22, 33);
    QTest::newRow("date alone") << "10-Dec-1996" << At(1996, 12, 10, 0, 0);
    // 30 Dec 1899 is day zero of the date serial, so a time alone amounts to a pure day fraction.
    QTest::newRow("time alone") << "14:22:33" << At(1899, 12, 30, 14, 22, 33);
    // Twelve AM is hour 0, so 12:05 AM becomes 00:05.
    QTest::newRow("12 AM") << "10 Dec 1996 12:05 AM" << At(1996, 12, 10, 0, 5);
  }
  void convertDateText() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> got = ConvertDateText(text);
    // Has to come before the comparisons, which dereference the optional.
    QVERIFY(got);
    // Date and time are compared separately because comparing two QDateTime values compares
    // instants, which would also depend on the time zone each one carries.
    QCOMPARE(got->date(), expected.date());
    QCOMPARE(got->time(), expected.time());
  }

  // A date nothing can read is shown to the user with the header as the answer.
  void unreadableDateAsks() {
    const QString header = QStringLiteral("the day after tomorrow");
    ScriptedPrompts prompts;
    prompts.ExpectInput(QStringLiteral("Enter Correct Date"), QStringLiteral("TORVEL Date Error"),
                        QStringLiteral("10 Dec 1996 14:22:33"));
    QCOMPARE(FromDateSerial(ParseMessageDate(header, prompts, kRetrieved)), At(1996, 12, 10, 14, 22, 33));
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    // The question must open with the original header text filled in, so the user can correct it
    // instead of typing it anew.
    QCOMPARE(prompts.lastDefault, header);
  }

  // Cancelled, "<none>" or no date: the message is filed at the time it was retrieved.
  void unusableAnswerTakesRetrievalTime_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    // Cancel is an empty optional, whereas the "empty" row is an answer given with no text in it.
    // Both must end at the retrieval time.
    QTest::newRow("cancel") << std::optional<QString>();
    QTest::newRow("<none>") << std::optional<QString>(QStringLiteral("<none>"));
    QTest::newRow("empty") << std::optional<QString>(QString());
    QTest::newRow("no date") << std::optional<QString>(QStringLiteral("soon"));
  }
  void unusableAnswerTakesRetrievalTime() {
    QFETCH(std::optional<QString>, answer);
    ScriptedPrompts prompts;
    // Just one question is scripted: an unusable answer leads to the fallback, not to a second
    // question.
    prompts.ExpectInput(QStringLiteral("Enter Correct Date"), QStringLiteral("TORVEL Date Error"), answer);
    QCOMPARE(FromDateSerial(ParseMessageDate(QStringLiteral("32 Foo 99"), prompts, kRetrieved)), kRetrieved);
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
  }

  // Without a Date header there is nothing to correct: no question.
  void missingDateTakesRetrievalTime() {
    ScriptedPrompts prompts;
    QCOMPARE(FromDateSerial(ParseMessageDate(QString(), prompts, kRetrieved)), kRetrieved);
    // Blanks alone count as a missing header, unlike unreadable words, which do raise the
    // question.
    QCOMPARE(FromDateSerial(ParseMessageDate(QStringLiteral("   "), prompts, kRetrieved)), kRetrieved);
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
  }
};

// The .moc include below has to stay after the class: Q_OBJECT in a .cpp file needs the moc output
// compiled into that same file.
TORVEL_TEST_MAIN(TestHeaderFields)
#include "tst_headerfields.moc"
