// mail.rules: its records, its file routines and the one matcher, as the rule search
// of a retrieval and the send rules of a message the user sends use it.
#include <QDir>
#include <QtTest>

#include "common/TestMain.h"
#include "core/Session.h"
#include "rules/RuleFixture.h"
#include "rules/Rules.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// A logged-in user with an empty mail directory.
struct RulesUser {
  Session session;
  // Root() asks the session for the directory, so the user is filled in first. The directory must
  // exist before WriteRules or a test puts a file there; mail.rules itself is not made, which
  // missingFileIsLogged relies on.
  RulesUser() {
    ResetHome();
    session.CurrentUser = QStringLiteral("tester");
    session.Authenticated = QStringLiteral("True");
    QDir().mkpath(Root());
  }
  QString Root() const { return session.UserMailDir(); }
  // The log lies in the program directory, not in the user's mail directory. The tests read an
  // empty result as nothing logged.
  QString ErrorLog() const {
    return QString::fromUtf8(ReadBytes(Session::ProgramDir() + QStringLiteral("/Error.Log")));
  }
};

// Keeps file order and duplicates, so comparing the result checks where each rule stands as well
// as which rules are there.
QStringList Names(const QList<RuleRecord>& rules) {
  QStringList out;
  for (const RuleRecord& r : rules) out << r.RuleName;
  return out;
}

}  // namespace

// The tests that search or change rules start from a fresh RulesUser and go through a real
// mail.rules, while recordBytes and flags work on records in memory. The two search tables share
// their first four rules, so where their results differ it is the matching that differs, not the
// rules.
class TestRules : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The 192 bytes of a rule, field by field.
  void recordBytes() {
    RuleRecord r = Rule(QStringLiteral("Boss"), QStringLiteral("boss@x"), QString(), QString(),
                        QStringLiteral("Café"), QStringLiteral("Inbox\\Work"),
                        QStringLiteral("me@home"), -1);
    // 38 characters for a 20-byte field: encoding has to cut the text, or it would run into the
    // folder at byte 120.
    r.RuleBody = QStringLiteral("a body text that is longer than twenty");
    const QByteArray b = EncodeRuleRecord(r);
    QCOMPARE(b.size(), kRuleRecordSize);
    // Fields stand at fixed offsets, padded with blanks: seven of 20 bytes fill 0 to 139, the
    // forward address takes 50 bytes from 140 and print two from 190, so 7 * 20 + 50 + 2 = 192.
    QCOMPARE(b.mid(0, 20), QByteArray("Boss                "));
    // The é is the single byte E9. In UTF-8 it would take two bytes and leave 15 blanks instead of
    // 16.
    QCOMPARE(b.mid(20, 20), QByteArray("Caf\xe9                "));
    QCOMPARE(b.mid(40, 20), QByteArray(20, ' '));
    QCOMPARE(b.mid(80, 20), QByteArray("boss@x              "));
    QCOMPARE(b.mid(100, 20), QByteArray("a body text that is "));
    QCOMPARE(b.mid(120, 20), QByteArray("Inbox\\Work          "));
    QCOMPARE(b.mid(140, 50), QByteArray("me@home") + QByteArray(43, ' '));
    // -1 as a 16-bit number has every bit set. Both bytes are alike, so this does not show their
    // order.
    QCOMPARE(b.mid(190, 2), QByteArray("\xff\xff"));
    RuleRecord back = DecodeRuleRecord(b.constData());
    // The cut at 20 bytes falls just after the blank behind "is". Decoding drops trailing blanks,
    // so 19 characters come back, and the expected record is changed to match.
    r.RuleBody = QStringLiteral("a body text that is");
    QCOMPARE(back, r);
  }

  void flags_data() {
    QTest::addColumn<RuleRecord>("rule");
    QTest::addColumn<QString>("flags");
    // The seven places stand for subject, to, cc, from, body, forward and print. The folder has
    // none: the next row has the folder Inbox and still gives S-----P.
    QTest::newRow("nothing") << RuleRecord{} << "-------";
    QTest::newRow("subject and print")
        << Rule("n", "", "", "", "s", "Inbox", "", -1) << "S-----P";
    QTest::newRow("all")
        << Rule("n", "f", "t", "c", "s", "Inbox", "w", -1, "b") << "STCFBFP";
    QTest::newRow("from and forward") << Rule("n", "f", "", "", "", "", "w") << "---F-F-";
  }
  void flags() {
    QFETCH(RuleRecord, rule);
    QFETCH(QString, flags);
    QCOMPARE(RuleFlags(rule), flags);
  }

  // The first rule with one criterion found (exact letter case) decides.
  void search_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("forward");
    QTest::addColumn<bool>("print");
    QTest::newRow("from") << "Bob Jones <bob@jones.test>" << "" << "" << "" << "Family" << "" << false;
    // The family rule looks for "Jones", which "Bob jones" does not contain, so the outcome is the
    // default: Inbox, no forward address, no print.
    QTest::newRow("letter case of from is exact")
        << "Bob jones <bob@x>" << "" << "" << "" << "Inbox" << "" << false;
    QTest::newRow("to") << "x" << "list@lists.test" << "" << "" << "Lists" << "" << true;
    QTest::newRow("cc") << "x" << "" << "boss@work.test" << "" << "Work" << "fwd@home.test" << false;
    // The urgent rule has an empty folder, which comes out as Inbox, and a print value of -1,
    // which comes out as true.
    QTest::newRow("subject") << "x" << "" << "" << "[urgent] call" << "Inbox" << "" << true;
    // Both family and lists match. Family stands first in the file, and print stays false although
    // lists asks for it: a later rule adds nothing to the outcome.
    QTest::newRow("earlier rule wins")
        << "Bob Jones" << "list@lists.test" << "" << "" << "Family" << "" << false;
    // The last rule has only a body criterion, "holiday". The same word in the subject does not
    // set it off, so its folder is not chosen.
    QTest::newRow("body never matches") << "x" << "" << "" << "holiday" << "Inbox" << "" << false;
    QTest::newRow("none") << "x" << "y" << "z" << "w" << "Inbox" << "" << false;
  }
  void search() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, subject);
    QFETCH(QString, folder);
    QFETCH(QString, forward);
    QFETCH(bool, print);
    RulesUser f;
    WriteRules(f.Root(), {Rule("family", "Jones", "", "", "", "Family"),
                   Rule("lists", "", "lists.test", "", "", "Lists", "", -1),
                   Rule("work", "", "", "boss@", "", "Work", "fwd@home.test"),
                   Rule("urgent", "", "", "", "[urgent]", "", "", -1),
                   Rule("body", "", "", "", "", "Holiday", "", 0, "holiday")});
    const RuleOutcome r = search_for_rules(f.session, RuleHeaders{from, to, cc, subject});
    QCOMPARE(r.Folder, folder);
    QCOMPARE(r.Forward, forward);
    QCOMPARE(r.Print, print);
    // With the file there, a search logs nothing, even when no rule matches.
    QVERIFY(f.ErrorLog().isEmpty());
  }

  // A sent message is matched with From and To crosswise: a rule for mail from someone
  // files the mail sent to him. Only the folder counts.
  void sendSearch_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("folder");
    // "Jones" is the rule's From text and is looked for in the message's To.
    QTest::newRow("rule from, sent to") << "me@home.test" << "Bob Jones <bob@x>" << "" << "" << "Family";
    // The same name in the message's From finds nothing, because From is compared with the rules'
    // To texts, here "lists.test".
    QTest::newRow("rule from is not the sender") << "Bob Jones <bob@x>" << "me@x" << "" << "" << "Inbox";
    QTest::newRow("rule to, sent from") << "list@lists.test" << "someone" << "" << "" << "Lists";
    // Cc is not swapped: "boss@" is looked for in the message's own Cc.
    QTest::newRow("cc") << "me" << "x" << "boss@work.test" << "" << "Work";
    QTest::newRow("subject, empty folder is Inbox") << "me" << "x" << "" << "[urgent] call" << "Inbox";
    QTest::newRow("none") << "me" << "x" << "" << "hello" << "Inbox";
  }
  void sendSearch() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, subject);
    QFETCH(QString, folder);
    RulesUser f;
    WriteRules(f.Root(), {Rule("family", "Jones", "", "", "", "Family"),
                          Rule("lists", "", "lists.test", "", "", "Lists", "", -1),
                          Rule("work", "", "", "boss@", "", "Work", "fwd@home.test"),
                          Rule("urgent", "", "", "", "[urgent]", "", "", -1)});
    QCOMPARE(search_for_send_rules(f.session, RuleHeaders{from, to, cc, subject}), folder);
    QVERIFY(f.ErrorLog().isEmpty());
  }

  // A missing file: one Error.Log line under the routine's own name, and the Inbox.
  void missingFileIsLogged_data() {
    QTest::addColumn<QString>("routine");
    QTest::newRow("retrieval") << "search_for_rules";
    QTest::newRow("sending") << "search_for_send_rules";
  }
  void missingFileIsLogged() {
    QFETCH(QString, routine);
    RulesUser f;
    // Passing a fixed time makes the start of the log line exact: it must read 15-Dec-96 14:30.
    const QDateTime now(QDate(1996, 12, 15), QTime(14, 30));
    const RuleHeaders h{"a", "b", "c", "d"};
    if (routine == QLatin1String("search_for_rules")) {
      const RuleOutcome r = search_for_rules(f.session, h, nullptr, now);
      QCOMPARE(r.Folder, QStringLiteral("Inbox"));
      QVERIFY(r.Forward.isEmpty());
    } else {
      QCOMPARE(search_for_send_rules(f.session, h, nullptr, now), QStringLiteral("Inbox"));
    }
    const QString log = f.ErrorLog();
    QVERIFY2(log.startsWith(QStringLiteral("15-Dec-96 14:30 F")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("File not found: mail.rules")));
    // trimmed() takes off the line end, so the routine's name must be the last thing on the line.
    QVERIFY(log.trimmed().endsWith(routine));
    QCOMPARE(log.count(QLatin1Char('\n')), 1);
  }

  // Append cuts a torn record left at the end; saving an edited rule replaces every
  // rule of its name; deleting checks the name at the place; rewrites leave no mail.tmp.
  void fileRoutines() {
    RulesUser f;
    WriteRules(f.Root(), {Rule("a", "x", "", "", "", "")});
    QFile file(RulesFilePath(f.session));
    QVERIFY(file.open(QIODevice::Append));
    // The file now has 192 + 4 = 196 bytes. AppendRule must drop the four and write at 192, giving
    // 384; a record written after them would be read four bytes out of place.
    file.write("torn");
    // Closed before AppendRule runs, so that the four bytes have left QFile's buffer and are in
    // the file.
    file.close();
    QVERIFY(AppendRule(f.session, Rule("b", "y", "", "", "", "")));
    QCOMPARE(QFileInfo(file).size(), qint64(2 * kRuleRecordSize));
    // Appending does not replace a rule of the same name, so the file now holds a, b, a.
    QVERIFY(AppendRule(f.session, Rule("a", "z", "", "", "", "")));

    // Both a rules, at places 0 and 2, take the new record and b stays between them. Order matters
    // because the first matching rule decides a search.
    QVERIFY(SaveEditedRule(f.session, Rule("a", "new", "", "", "", "Work")));
    QList<RuleRecord> rules = ReadRules(f.session);
    QCOMPARE(Names(rules), (QStringList{"a", "b", "a"}));
    QCOMPARE(rules[0].RuleFrom, QStringLiteral("new"));
    QCOMPARE(rules[2].RuleFolder, QStringLiteral("Work"));

    QString error;
    // Places count from 0. Place 1 holds b, so deleting it as a is refused, and place 3 lies past
    // the last of three rules. Place and name must agree, as in the third call.
    QVERIFY(!DeleteRuleAt(f.session, 1, QStringLiteral("a"), &error));
    QVERIFY2(error.contains(QStringLiteral("no longer in the list")), qPrintable(error));
    QVERIFY(!DeleteRuleAt(f.session, 3, QStringLiteral("a"), &error));
    QVERIFY(DeleteRuleAt(f.session, 1, QStringLiteral("b"), &error));
    QCOMPARE(Names(ReadRules(f.session)), (QStringList{"a", "a"}));
    QVERIFY(!QFile::exists(f.Root() + QStringLiteral("/mail.tmp")));

    // Nobody logged in: nothing is written.
    Session nobody;
    QVERIFY(!AppendRule(nobody, Rule("c", "", "", "", "", ""), &error));
    QCOMPARE(error, QStringLiteral("No user is logged in."));
  }
};

TORVEL_TEST_MAIN(TestRules)
#include "tst_rules.moc"
