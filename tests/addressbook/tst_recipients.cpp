// Recipient resolution: the items of an address box, aliases, names, groups, the
// add-address window for items not in the book, and the recent To list.
#include "BookFixture.h"
#include "addressbook/Recipients.h"

using namespace torvel;
using namespace torvel::test;

Q_DECLARE_METATYPE(torvel::AddressForm)

namespace {

// The book of every resolution case, in file order.
void WriteTestBook(const BookFixture& f) {
  QVERIFY(WriteBytes(f.BookPath(),
                     Encode({Entry("ann@w.org", "Ann Lee", "al", "Friends"),
                             Entry("bob@y.org", "", "bob", "Work"),
                             Entry("jane@x.org", "Jane Doe", "jd", "Family;Work"),
                             Entry("none@z.org", "Nobody", "nn", "")})));
}

}  // namespace

class TestRecipients : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void resolve_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("alias, address") << "jd, sam@v.org" << "jane@x.org,sam@v.org";
    QTest::newRow("address, alias without name") << "sam@v.org, bob" << "sam@v.org,bob@y.org";
    QTest::newRow("alias last, with name") << "jd" << "Jane Doe <jane@x.org>";
    QTest::newRow("name last") << "Jane Doe" << "Jane Doe <jane@x.org>";
    QTest::newRow("name first") << "Ann Lee, jd" << "ann@w.org,Jane Doe <jane@x.org>";
    QTest::newRow("address as typed") << "  Sam <sam@v.org>  " << "Sam <sam@v.org>";
    // Items after "," alone keep their first character.
    QTest::newRow("addresses after , alone") << "a@x.org,b@y.org" << "a@x.org,b@y.org";
    QTest::newRow("aliases after , alone") << "bob,jd" << "bob@y.org,Jane Doe <jane@x.org>";
    QTest::newRow("blanks around the comma") << "bob ,  al" << "bob@y.org,Ann Lee <ann@w.org>";
    QTest::newRow("group after , alone") << "sam@v.org,#Friends" << "sam@v.org,Ann Lee <ann@w.org>";
    QTest::newRow("quoted name with comma") << "\"Doe, Jane\" <jane@x.org>, bob" << "\"Doe, Jane\" <jane@x.org>,bob@y.org";
    QTest::newRow("comma inside brackets") << "Sam <sam,x@v.org>, bob" << "Sam <sam,x@v.org>,bob@y.org";
    QTest::newRow("leading and doubled commas") << ",sam@v.org,, bob," << "sam@v.org,bob@y.org";
    // Groups: members in file order; an entry without a name gives " <address>".
    QTest::newRow("group") << "#Work" << " <bob@y.org>,Jane Doe <jane@x.org>";
    QTest::newRow("group, exact case") << "#work" << "";
    QTest::newRow("#all any case, blanks") << "# ALL " << "Ann Lee <ann@w.org>, <bob@y.org>,Jane Doe <jane@x.org>,Nobody <none@z.org>";
    QTest::newRow("empty group between") << "sam@v.org, #Nobody, bob" << "sam@v.org,bob@y.org";
    // A stored address beginning with "none@" is an entry like any other.
    QTest::newRow("none@ entry") << "nn" << "Nobody <none@z.org>";
  }
  void resolve() {
    QFETCH(QString, text);
    QFETCH(QString, resolved);
    BookFixture f;
    WriteTestBook(f);
    const std::optional<QString> got = ResolveAddressField(f.session, f.prompts, text);
    QVERIFY(got);
    QCOMPARE(*got, resolved);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  // Items not in the book open the add-address window, filled from the item; what the
  // user saves is stored and used.
  void unknownItemAnswered_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<AddressForm>("initial");
    QTest::addColumn<AddressForm>("answer");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("alias, not last") << "zed, bob" << AddressForm{"none@", "", "zed", ""}
                                     << AddressForm{"zed@q.org", "Zed Q", "zed", "Work"} << "zed@q.org,bob@y.org";
    QTest::newRow("name, last") << "bob, Max Power" << AddressForm{"none@", "Max Power", "", ""}
                                << AddressForm{"max@p.org", "Max Power", "", ""} << "bob@y.org,Max Power <max@p.org>";
    QTest::newRow("alias with other case") << "JD" << AddressForm{"none@", "", "JD", ""}
                                           << AddressForm{"jd@q.org", "", "JD", ""} << "jd@q.org";
    QTest::newRow("@ at the start is an alias") << "@home" << AddressForm{"none@", "", "@home", ""}
                                                << AddressForm{"me@home.org", "Me", "@home", ""} << "Me <me@home.org>";
  }
  void unknownItemAnswered() {
    QFETCH(QString, text);
    QFETCH(AddressForm, initial);
    QFETCH(AddressForm, answer);
    QFETCH(QString, resolved);
    BookFixture f;
    WriteTestBook(f);
    f.prompts.ExpectAddAddress("none@", answer);
    QCOMPARE(ResolveAddressField(f.session, f.prompts, text).value_or("<cancelled>"), resolved);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    QCOMPARE(f.prompts.lastAddressForm, initial);
    QVERIFY(Addresses(ReadAddressBook(f.session)).contains(answer.Address));
    // The next send finds it without asking.
    QCOMPARE(ResolveAddressField(f.session, f.prompts, text).value_or("<cancelled>"), resolved);
  }

  // Cancel stops the send and names the item; the book is unchanged.
  void unknownItemCancelled() {
    BookFixture f;
    WriteTestBook(f);
    const QByteArray before = ReadBytes(f.BookPath());
    f.prompts.ExpectAddAddress("none@", std::nullopt);
    QString unknown;
    QVERIFY(!ResolveAddressField(f.session, f.prompts, "jd, zed, bob", &unknown));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    QCOMPARE(unknown, QStringLiteral("zed"));
    QVERIFY(UnresolvedRecipientText(unknown).contains("\"zed\""));
    QCOMPARE(ReadBytes(f.BookPath()), before);
  }

  // A form the book cannot hold is refused (the window never returns one; anything
  // else answering is told and asked again) and never stored cut.
  void unknownItemFormRefused() {
    BookFixture f;
    f.prompts.ExpectAddAddress("none@", AddressForm{QString(21, 'u') + "@q.org", "", "zed", ""})
        .ExpectMsgContaining("before \"@\"", "TORVEL Error")
        .ExpectAddAddress(QString(21, 'u') + "@q.org", AddressForm{"zed@q.org", "", "zed", ""});
    QCOMPARE(ResolveAddressField(f.session, f.prompts, "zed").value_or("<cancelled>"), QStringLiteral("zed@q.org"));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    QCOMPARE(ReadAddressBook(f.session).size(), 1);
  }

  void unreadableBookStopsTheSend() {
    BookFixture f;
    QVERIFY(QDir().mkpath(f.BookPath()));
    f.prompts.ExpectMsgContaining("address book cannot be read", "TORVEL Error");
    QString unknown;
    QVERIFY(!ResolveAddressField(f.session, f.prompts, "sam@v.org, #Work", &unknown));
    QCOMPARE(unknown, QStringLiteral("#Work"));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  void findAddressEntry() {
    BookFixture f;
    WriteTestBook(f);
    bool found = false;
    QCOMPARE(EntryAddress(FindAddressEntry(f.session, " jd ", "alias", &found)), QStringLiteral("jane@x.org"));
    QVERIFY(found);
    QCOMPARE(EntryAddress(FindAddressEntry(f.session, "Ann Lee", "name", &found)), QStringLiteral("ann@w.org"));
    const AddressEntry none = FindAddressEntry(f.session, "Jane", "name", &found);
    QVERIFY(!found);
    QCOMPARE(none.EntryUser, QStringLiteral("none"));
    QCOMPARE(none.EntryName, QStringLiteral("Jane"));
    QCOMPARE(none.EntryAlias, QString());
  }

  void recentAddresses() {
    BookFixture f;
    const QStringList empty = LoadRecentAddresses(f.session);
    QCOMPARE(empty, QStringList(10, QString()));

    SaveRecentAddresses(f.session, empty, " jd, bob ");
    SaveRecentAddresses(f.session, LoadRecentAddresses(f.session), "sam@v.org");
    QStringList list = LoadRecentAddresses(f.session);
    QCOMPARE(list.mid(0, 3), (QStringList{"sam@v.org", "jd, bob", ""}));

    // An older text sent again moves to the front, once.
    SaveRecentAddresses(f.session, list, "jd, bob");
    list = LoadRecentAddresses(f.session);
    QCOMPARE(list.mid(0, 3), (QStringList{"jd, bob", "sam@v.org", ""}));

    // Nothing typed: the list stays as it was.
    SaveRecentAddresses(f.session, list, "");
    QCOMPARE(LoadRecentAddresses(f.session), list);

    // Ten different texts and a new one: the oldest falls off, no eleventh key.
    QStringList ten;
    for (int i = 1; i <= 10; ++i) ten << QStringLiteral("a%1@x.org").arg(i);
    SaveRecentAddresses(f.session, ten, "new@x.org");
    QCOMPARE(LoadRecentAddresses(f.session), QStringList{"new@x.org"} + ten.mid(0, 9));
    QCOMPARE(f.session.Store.Read("TORVEL", "tester\\ADDRESSES", "Address11", "unset"), QStringLiteral("unset"));
  }
};

TORVEL_TEST_MAIN(TestRecipients)
#include "tst_recipients.moc"
