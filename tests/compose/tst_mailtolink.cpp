// mailto: links as the compose window takes them: percent-decoding, several
// addresses, header names in any case, unknown headers ignored, and no line break of
// a link getting into the addresses or the subject.
#include "common/TestMain.h"
#include "compose/MailtoLink.h"

using namespace torvel;

// Qt Test runs parse() once for each row that parse_data() adds, pairing the two by the _data
// suffix. Links that must be refused sit in notALink(), since parse() demands a result for every
// row.
class TestMailtoLink : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row streams its link and then the five expected values in the order of these columns.
  // parse() fetches them by name and type, so a renamed or retyped column must change there too.
  void parse_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    const QStringList none;
    QTest::newRow("one address") << "mailto:a@b.example" << QStringList{"a@b.example"} << none
                                 << none << QString() << QString();
    QTest::newRow("all fields")
        << "mailto:a@b.example?subject=Hi&cc=c@d.example&bcc=e@f.example&body=Text"
        << QStringList{"a@b.example"} << QStringList{"c@d.example"} << QStringList{"e@f.example"}
        << "Hi" << "Text";
    // Path addresses come before those of the to= header, and the %20 after the comma is trimmed
    // off the second address.
    QTest::newRow("several to, in the path and as a header")
        << "mailto:a@b.example,%20c@d.example?to=e@f.example,g@h.example"
        << QStringList{"a@b.example", "c@d.example", "e@f.example", "g@h.example"} << none
        << none << QString() << QString();
    // An empty path adds no empty entry to the list.
    QTest::newRow("only headers") << "mailto:?to=a@b.example&subject=x" << QStringList{"a@b.example"}
                                  << none << none << "x" << QString();
    // Splitting at & has to come before decoding: %20%26%20 becomes " & " inside the subject
    // instead of starting a new header. A plus is not read as a space, so a+b is unchanged.
    QTest::newRow("percent-encoding, UTF-8, plus stays")
        << "MAILTO:%22Ann%20B%22%20%3Cann@b.example%3E?subject=Gr%C3%BC%C3%9Fe%20%26%20a+b"
           "&body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%3F%3D"
        << QStringList{"\"Ann B\" <ann@b.example>"} << none << none
        << QString::fromUtf8("Grüße & a+b") << QString::fromUtf8("Привет?=");
    QTest::newRow("header names in any case")
        << "mailto:a@b.example?SUBJECT=s&Cc=c@d.example&BcC=e@f.example&Body=b"
        << QStringList{"a@b.example"} << QStringList{"c@d.example"} << QStringList{"e@f.example"}
        << "s" << "b";
    QTest::newRow("unknown headers ignored")
        << "mailto:a@b.example?In-Reply-To=%3Cx@y%3E&from=evil@x.example&x-extra=1&subject=s"
        << QStringList{"a@b.example"} << none << none << "s" << QString();
    QTest::newRow("body lines kept, CRLF and LF")
        << "mailto:a@b.example?body=line%201%0D%0Aline%202%0Aline%203"
        << QStringList{"a@b.example"} << none << none << QString() << "line 1\nline 2\nline 3";
    // Decoded line breaks are dropped, not turned into spaces: Hi%0D%0ABcc: gives "HiBcc:". The
    // text after the break remains part of the same value, so the Bcc list stays empty.
    QTest::newRow("no header line from a subject or an address")
        << "mailto:a@b.example%0D%0ABcc:%20x@evil.example?subject=Hi%0D%0ABcc:%20y@evil.example"
           "&cc=c@d.example%0Abcc:z@evil.example"
        << QStringList{"a@b.exampleBcc: x@evil.example"}
        << QStringList{"c@d.examplebcc:z@evil.example"} << none << "HiBcc: y@evil.example"
        << QString();
    QTest::newRow("first subject and body win")
        << "mailto:a@b.example?subject=one&subject=two&body=first&body=second"
        << QStringList{"a@b.example"} << none << none << "one" << "first";
    // %25 decodes to a percent sign while the incomplete %2 stays as typed, giving "50%%2". Empty
    // addresses and the nameless =x are skipped, and #frag does not become a Cc address.
    QTest::newRow("empty parts, broken escapes, fragment")
        << "mailto:,a@b.example,,?&=x&subject=50%25%2&cc=#frag"
        << QStringList{"a@b.example"} << none << none << "50%%2" << QString();
  }
  void parse() {
    QFETCH(QString, link);
    const std::optional<MailtoLink> m = ParseMailtoLink(link);
    // QVERIFY returns from the function on failure, so the dereferences below never touch an empty
    // optional.
    QVERIFY(m);
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QStringList, bcc);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QCOMPARE(m->To, to);
    QCOMPARE(m->Cc, cc);
    QCOMPARE(m->Bcc, bcc);
    QCOMPARE(m->Subject, subject);
    QCOMPARE(m->Body, body);
  }

  void notALink() {
    QVERIFY(!ParseMailtoLink(QStringLiteral("debug")));
    QVERIFY(!ParseMailtoLink(QStringLiteral("http://a.example/?to=x")));
    // Leading space is not trimmed: the scheme must start the string, though its case is free.
    QVERIFY(!ParseMailtoLink(QStringLiteral(" mailto:a@b.example")));
    QVERIFY(IsMailtoLink(QStringLiteral("MailTo:x")));
  }
};

TORVEL_TEST_MAIN(TestMailtoLink)
#include "tst_mailtolink.moc"
