// address.bok: the 210-byte entry, storing and deleting entries, group slots, the
// checks of the add-address form and the group list in the settings.
#include "BookFixture.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// The layout read without the program's decoder: field offsets and widths as bytes.
struct RawEntry {
  QByteArray user, domain, alias, name, group;
};
// index counts from 0. The widths 20 + 30 + 30 + 30 + 100 add up to the 210 bytes of one entry.
RawEntry ReadRaw(const QByteArray& file, int index) {
  const QByteArray e = file.mid(index * 210, 210);
  return RawEntry{e.mid(0, 20), e.mid(20, 30), e.mid(50, 30), e.mid(80, 30), e.mid(110, 100)};
}
// Fills up with blanks on the right. The width counts bytes, so text has to be in its stored
// encoding already and no longer than width.
QByteArray Padded(const QByteArray& text, int width) { return text + QByteArray(width - text.size(), ' '); }

}  // namespace

// Each test builds its own BookFixture, which resets the home directory, so the tests do not
// depend on each other's files. The _data slots supply the rows that Qt Test feeds to the slot of
// the same name.
class TestAddressBook : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void entryBytes() {
    BookFixture f;
    // The name and alias hold letters that take several bytes in UTF-8 but one byte each in the
    // file, so a mistake in the encoding would shift the padding.
    AddressEntry jane = Entry(QStringLiteral("jane.doe@example.org"), QStringLiteral("Zoë Doe"),
                              QStringLiteral("jd€"), QStringLiteral("Family;Work"));
    QVERIFY(AddOrReplaceEntry(f.session, jane));
    const QByteArray file = ReadBytes(f.BookPath());
    QCOMPARE(file.size(), 210);
    const RawEntry raw = ReadRaw(file, 0);
    QCOMPARE(raw.user, Padded("jane.doe", 20));
    QCOMPARE(raw.domain, Padded("example.org", 30));
    QCOMPARE(raw.alias, Padded("jd\x80", 30));           // the euro sign in Windows-1252
    QCOMPARE(raw.name, Padded("Zo\xEB Doe", 30));        // e with diaeresis
    // Group names sit in slots of 10 bytes: "Family" is padded to 10, "Work" starts at byte 10 of
    // the field, and blanks fill it up to 100.
    QCOMPARE(raw.group, Padded(Padded("Family", 10) + "Work", 100));

    // Read back, with a partial entry after it that the reader ignores.
    QVERIFY(WriteBytes(f.BookPath(), file + Padded("bob", 20) + "y.org"));
    // The file now has 210 + 25 = 235 bytes, which is one whole entry and a rest.
    const QList<AddressEntry> back = ReadAddressBook(f.session);
    QCOMPARE(back.size(), 1);
    // Comparing whole entries checks that padding is taken off again and that no field is lost on
    // the way through the file.
    QCOMPARE(back.first(), jane);
    QCOMPARE(EntryAddress(back.first()), QStringLiteral("jane.doe@example.org"));
    QCOMPARE(GroupColumnText(back.first()), QStringLiteral("Family;Work;"));
  }

  // Each row gives the typed text, the slots it must fill and the text of the grid's group column.
  // Slots keep their position even when blank, while the column leaves blank ones out and puts a
  // ";" after each name.
  void groupSlots_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("slots");   // the first ones; the rest are blank
    QTest::addColumn<QString>("column");
    QTest::newRow("two names") << "Family;Work" << QStringList{"Family", "Work"} << "Family;Work;";
    QTest::newRow("blanks around") << " Family ; Work " << QStringList{"Family", "Work"} << "Family;Work;";
    QTest::newRow("ends in ;") << "Family;" << QStringList{"Family", ""} << "Family;";
    // The empty name takes up slot 1, so "Work" lands in slot 2, yet the column shows no gap.
    QTest::newRow("empty middle") << "Family;;Work" << QStringList{"Family", "", "Work"} << "Family;Work;";
    QTest::newRow("starts with ;") << ";Family" << QStringList{"", "Family"} << "Family;";
    QTest::newRow("none") << "" << QStringList{} << "";
  }
  void groupSlots() {
    QFETCH(QString, text);
    QFETCH(QStringList, slots);
    QFETCH(QString, column);
    AddressEntry e;
    e.EntryGroup = GroupTextToSlots(text);
    // Ten slots of ten characters, full width even for empty text.
    QCOMPARE(e.EntryGroup.size(), 100);
    QStringList expected = slots;
    while (expected.size() < 10) expected << QString();
    // GroupSlots returns all ten slots, so the row's short list is first filled up with empty
    // strings.
    QCOMPARE(GroupSlots(e), expected);
    QCOMPARE(GroupColumnText(e), column);
  }

  // Where AddOrReplaceEntry puts an entry: names compared as whole fields, byte by byte.
  void addOrReplace_data() {
    QTest::addColumn<QStringList>("book");   // "address|name", in file order
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");  // addresses in file order
    const QStringList adamMike{"adam@x.org|Adam", "mike@x.org|Mike"};
    QTest::newRow("after all") << adamMike << "zoe@x.org" << "Zoe"
                               << QStringList{"adam@x.org", "mike@x.org", "zoe@x.org"};
    QTest::newRow("between") << adamMike << "bea@x.org" << "Bea"
                             << QStringList{"adam@x.org", "bea@x.org", "mike@x.org"};
    QTest::newRow("into empty book") << QStringList{} << "bea@x.org" << "Bea" << QStringList{"bea@x.org"};
    // Bytes decide, not the alphabet: "b" is 0x62 and "M" is 0x4D, so "bea" goes after "Mike".
    QTest::newRow("lower case sorts after capitals") << adamMike << "bea@x.org" << "bea"
                                                     << QStringList{"adam@x.org", "mike@x.org", "bea@x.org"};
    QTest::newRow("same address, same name: in place")
        << QStringList{"adam@x.org|Adam", "zed@x.org|Mike", "tom@x.org|Tom"} << "zed@x.org" << "Mike"
        << QStringList{"adam@x.org", "zed@x.org", "tom@x.org"};
    // The new name decides the place: the entry leaves its old spot at the end and "Bea" goes
    // between "Adam" and "Mike".
    QTest::newRow("same address, earlier name: moves up")
        << QStringList{"adam@x.org|Adam", "mike@x.org|Mike", "tom@x.org|Tom"} << "tom@x.org" << "Bea"
        << QStringList{"adam@x.org", "tom@x.org", "mike@x.org"};
    // The entry named "Zed" has the same address and is dropped, although its name differs from
    // the new one.
    QTest::newRow("address twice: written once")
        << QStringList{"adam@x.org|Adam", "mike@x.org|Mike", "adam@x.org|Zed"} << "adam@x.org" << "Adam"
        << QStringList{"adam@x.org", "mike@x.org"};
  }
  void addOrReplace() {
    QFETCH(QStringList, book);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    BookFixture f;
    QList<AddressEntry> entries;
    for (const QString& s : book) entries << Entry(s.section('|', 0, 0), s.section('|', 1));
    // An empty book is left without a file, so that row also covers adding to a book that does not
    // exist yet.
    if (!entries.isEmpty()) QVERIFY(WriteBytes(f.BookPath(), Encode(entries)));
    QVERIFY(AddOrReplaceEntry(f.session, Entry(address, name, QStringLiteral("new"))));
    const QList<AddressEntry> after = ReadAddressBook(f.session);
    QCOMPARE(Addresses(after), expected);
    // The books are written without aliases, so "new" shows that the entry found is the one just
    // added and not the old one.
    QCOMPARE(after.at(expected.indexOf(address)).EntryAlias, QStringLiteral("new"));
    // No scratch file may stay behind in the mail directory.
    QVERIFY(!QFile::exists(f.session.UserMailDir() + "/address.tmp"));
  }

  void deleteEntries() {
    BookFixture f;
    QVERIFY(WriteBytes(f.BookPath(), Encode({Entry("adam@x.org", "Adam"), Entry("mike@x.org", "Mike"),
                                             Entry("adam@x.org", "Zed"), Entry("zoe@x.org", "Zoe")})));
    // Both entries with this address go, although they have different names and do not stand next
    // to each other.
    QVERIFY(DeleteEntries(f.session, QStringLiteral("adam@x.org")));
    QCOMPARE(Addresses(ReadAddressBook(f.session)), (QStringList{"mike@x.org", "zoe@x.org"}));
    // An address that is not in the book counts as success and leaves the two entries alone.
    QVERIFY(DeleteEntries(f.session, QStringLiteral("nobody@x.org")));  // nothing matches
    QCOMPARE(ReadAddressBook(f.session).size(), 2);
  }

  // A book that cannot be read is reported and never rewritten (it would come out empty).
  void unreadableBookIsKept() {
    BookFixture f;
    // Opening a directory as a file fails even for root, which removing read permission would not
    // achieve.
    QVERIFY(QDir().mkpath(f.BookPath()));  // a directory where the file should be
    QString error;
    QVERIFY(ReadAddressBook(f.session, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    error.clear();
    // error is cleared before each of these calls, so each one has to set its own message.
    QVERIFY(!AddOrReplaceEntry(f.session, Entry("bea@x.org", "Bea"), &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!DeleteEntries(f.session, QStringLiteral("bea@x.org"), &error));
    QVERIFY(!error.isEmpty());
    // Still a directory: neither the add nor the delete put a new file in its place.
    QVERIFY(QFileInfo(f.BookPath()).isDir());
    // A missing book is simply empty.
    QVERIFY(QDir(f.BookPath()).removeRecursively());
    // error still holds the message of the failed delete, so the reader itself has to clear it.
    QVERIFY(ReadAddressBook(f.session, &error).isEmpty());
    QVERIFY(error.isEmpty());
  }

  // The add-address form is refused rather than cut: a cut address mails somebody else.
  void checkForm_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("problem");  // part of the message; empty = accepted
    // Exactly the field widths: 20 for the user, 26 + 4 = 30 for the domain, 30 for name and
    // alias. The "too long" rows add one character to these.
    const QString u20(20, 'u'), d30 = QString(26, 'd') + ".org", n30(30, 'n');
    QTest::newRow("plain") << "jane@x.org" << "Jane Doe" << "jd" << "Family;Work" << "";
    QTest::newRow("fields full") << u20 + "@" + d30 << n30 << n30 << "Family1234" << "";
    QTest::newRow("Windows-1252 letters") << "zoe@x.org" << "Zoë Ærø €" << "" << "" << "";
    QTest::newRow("no @") << "jane" << "" << "" << "" << "E-Mail address is invalid";
    QTest::newRow("nothing before @") << "@x.org" << "" << "" << "" << "E-Mail address is invalid";
    QTest::newRow("nothing after @") << "none@" << "" << "" << "" << "E-Mail address is invalid";
    QTest::newRow("user too long") << "u" + u20 + "@x.org" << "" << "" << "" << "before \"@\"";
    QTest::newRow("domain too long") << "a@x" + d30 << "" << "" << "" << "after \"@\"";
    QTest::newRow("name too long") << "a@x.org" << n30 + "n" << "" << "" << "name";
    QTest::newRow("alias too long") << "a@x.org" << "" << n30 + "a" << "" << "alias";
    // "Colleagues1" has 11 characters, one more than a slot holds; the message must name the group
    // at fault, not the whole list.
    QTest::newRow("group too long") << "a@x.org" << "" << "" << "Family;Colleagues1" << "Colleagues1";
    // Each name would fit, but there are eleven for ten slots.
    QTest::newRow("eleven groups") << "a@x.org" << "" << "" << "a;b;c;d;e;f;g;h;i;j;k" << "10 groups";
    // The capital omega has no byte in Windows-1252, so the name could not be read back as typed.
    QTest::newRow("not Windows-1252") << "a@x.org" << "Ωmega" << "" << "" << "Ωmega";
  }
  void checkForm() {
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(QString, alias);
    QFETCH(QString, group);
    QFETCH(QString, problem);
    const QString got = CheckAddressForm(AddressForm{address, name, alias, group});
    // An accepted form needs a separate exact check, because contains() is true for an empty
    // string whatever the message says.
    if (problem.isEmpty())
      QCOMPARE(got, QString());
    else
      QVERIFY2(got.contains(problem), qPrintable(got));
  }

  void groupList() {
    BookFixture f;
    QCOMPARE(ReadGroupNames(f.session), QStringList());
    WriteGroupNames(f.session, {QStringLiteral("Family"), QStringLiteral("Work")});
    QCOMPARE(ReadGroupNames(f.session), (QStringList{"Family", "Work"}));
    // The count is stored as bare text, "2", without a leading blank.
    QCOMPARE(f.session.Store.Read("TORVEL", "tester\\GROUPS", "Number of Groups", ""), QStringLiteral("2"));
    // A count beyond the names stored reads the missing ones as "<none>".
    f.session.Store.Write("TORVEL", "tester\\GROUPS", "Number of Groups", "3");
    QCOMPARE(ReadGroupNames(f.session), (QStringList{"Family", "Work", "<none>"}));
    // "Family1234" fills a slot to its last character and is accepted; "Colleagues12" has 12 and
    // is named in the message.
    QCOMPARE(CheckGroupNames({"Family", "Family1234"}), QString());
    QVERIFY(CheckGroupNames({"Family", "Colleagues12"}).contains("Colleagues12"));
  }
};

TORVEL_TEST_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
