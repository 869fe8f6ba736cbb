// Storing a fetched message (its file and index record), filing temp, the log-on
// failure and the automatic-check timer, with a scripted POP3 server of the test's own.
#include <QTableView>
#include <QTreeWidget>

#include "RetrievalFixture.h"
#include "ScriptedPop3.h"
#include "store/windows/MessageList.h"
#include "retrieval/Retrieval.h"
#include "rules/Rules.h"
#include "util/DateSerial.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// A store whose index appends fail.
class FailingAppend : public FileOps {
 public:
  bool Append(const QString&, const QByteArray&, int, QString* error) override {
    if (error) *error = QStringLiteral("disk full");
    return false;
  }
};

// The main window as a retrieval sees it, which may act while the New Mail Received
// window is open (the messages are stored in temp, not yet filed).
class FilingHost : public RecordingHost {
 public:
  std::function<void()> whileNewMailWindowOpen;
  void ShowNewMailWindow() override {
    RecordingHost::ShowNewMailWindow();
    if (whileNewMailWindowOpen) whileNewMailWindowOpen();
  }
};

struct ImportFixture : UserFixture {
  ScriptedPop3 pop;
  RecordingStatus status;
  FilingHost host;
  MailRetrieval r{session, store, prompts, status, host};
  int waiting = 0;
  ImportFixture() {
    session.CurrentPassword = QStringLiteral("pw");
    session.Settings.POP3 = pop.Server();
    session.Settings.LeaveMailOnServer = QStringLiteral("False");
    host.now = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
  }
  // A message waiting on the server.
  void Waiting(const QByteArray& bytes) { pop.Add("id" + QByteArray::number(++waiting), bytes); }
  void Retrieve() { r.RetrieveMail(QStringLiteral("retreive")); }
};

// The folder tree and the message list of a main window, for Re-Index Folders.
class ListHost : public FolderHost {
 public:
  QTreeWidget tree;
  QTableView view;
  MessageList list;
  explicit ListHost(MailStore& store) : list(store, &view) {}
  QTreeWidget* FolderTree() override { return &tree; }
  void SetCaption(const QString&) override {}
  void FillMessageList(const QString& folder) override { list.FillMessageList(folder); }
};

}  // namespace

class TestImport : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The index record of an imported message, field by field.
  void recordFields_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("secure");
    QTest::addColumn<QString>("replyAddress");
    QTest::addColumn<int>("readWanted");
    QTest::addColumn<int>("deliveryWanted");
    QTest::addColumn<int>("secureField");
    const QByteArray common = "From: Ann <ann@example.com>\r\nSubject: Hello\r\n"
                              "Date: Tue, 10 Dec 1996 14:22:33 +1000\r\n";
    QTest::newRow("plain") << common << "False" << "Ann <ann@example.com>" << 0 << 0 << 0;
    QTest::newRow("reply-to") << common + "Reply-To: back@example.com\r\n" << "True"
                              << "back@example.com" << 0 << 0 << -1;
    // A field is found by its own name only: a reply's In-Reply-To is no address.
    QTest::newRow("in-reply-to alone") << common + "In-Reply-To: <1@x>\r\n" << "False"
                                       << "Ann <ann@example.com>" << 0 << 0 << 0;
    QTest::newRow("in-reply-to before reply-to")
        << common + "In-Reply-To: <1@x>\r\nreply-to: back@example.com\r\n" << "False"
        << "back@example.com" << 0 << 0 << 0;
    QTest::newRow("both receipts")
        << common + "Return-Receipt-To: r@x\r\nConfirm-Reading-To: c@x\r\n" << "False"
        << "Ann <ann@example.com>" << -1 << -1 << 0;
    QTest::newRow("receipt named inside another value")
        << common + "Comments: no return-receipt-to: please\r\n" << "False"
        << "Ann <ann@example.com>" << 0 << 0 << 0;
  }
  void recordFields() {
    QFETCH(QByteArray, header);
    QFETCH(QString, secure);
    QFETCH(QString, replyAddress);
    QFETCH(int, readWanted);
    QFETCH(int, deliveryWanted);
    QFETCH(int, secureField);
    ImportFixture f;
    f.session.Settings.Secure = secure;
    f.Waiting(header + "\r\nBody\r\n");
    f.Retrieve();
    QVERIFY(f.store.ReadIndex(QStringLiteral("temp")).isEmpty());
    const QList<IndexRecord> index = f.store.ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(index.size(), 1);
    const IndexRecord& rec = index[0];
    QCOMPARE(rec.MsgRead, qint16(0));
    QCOMPARE(FromDateSerial(rec.MsgDate), QDateTime(QDate(1996, 12, 10), QTime(14, 22, 33)));
    QCOMPARE(rec.Subject, QStringLiteral("Hello"));
    QCOMPARE(rec.Status, QString());
    QCOMPARE(rec.ReplyAddress, replyAddress);
    QCOMPARE(rec.Correspondent, QStringLiteral("Ann <ann@example.com>"));
    QCOMPARE(int(rec.Secure), secureField);
    QCOMPARE(int(rec.ReadReceiptWanted), readWanted);
    QCOMPARE(int(rec.DeliveryReceiptWanted), deliveryWanted);
    QCOMPARE(rec.MsgNumber, qint16(0));
    // Stored as "Secure" says (its text encoded while it is "True"), read back plain.
    QCOMPARE(ReadBytes(f.store.MessagePath(QStringLiteral("Inbox"), 0)).contains("Body"), secureField == 0);
    QVERIFY(f.store.PlainMessageBytes(QStringLiteral("Inbox"), 0).value_or(QByteArray()).contains("Body"));
    QCOMPARE(f.session.Store.Read("TORVEL", "tester\\MailBox", "Inbox", "?"), QStringLiteral("1"));
  }

  // Japanese subjects and senders (UTF-8 and ISO-2022-JP encoded words, a subject
  // folded into two words that split a character) are imported, listed as they were
  // written, and listed the same after Re-Index Folders. A sender too long for the
  // list keeps its address, never half its name.
  void japaneseSubjectThroughImportAndReindex() {
    ImportFixture f;
    const QString subject = QString::fromUtf8("会議のお知らせ");
    const QString other = QString::fromUtf8("明日の予定について");
    f.Waiting("From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\n"
              "Subject: =?UTF-8?B?5Lya6K2w44Gu44GK55+l44KJ44Gb?=\r\n"
              "Date: Tue, 10 Dec 1996 14:22:33 +0900\r\n\r\nbody\r\n");
    f.Waiting("From: a@example.jp\r\n"
              "Subject: =?ISO-2022-JP?B?GyRCTEBGfCROTT1EaiRLJEQkJCRGGyhC?=\r\n"
              "Date: Wed, 11 Dec 1996 14:22:33 +0900\r\n\r\nbody\r\n");
    f.Waiting("From: =?UTF-8?B?55Sw5LitIOWBpQ==?= <tanaka.ken@example.co.jp>\r\n"
              "Subject: =?UTF-8?B?44CQ5qCq5byP5Lya56S+44K144Oz44OX44Or44CRMjAyNOW5tOW6puesrDPlm5vljYrmnJ8g5b6h6KaL5w==?=\r\n"
              " =?UTF-8?B?qY3mm7jjga7jgZTpgIHku5g=?=\r\n"
              "Date: Thu, 12 Dec 1996 14:22:33 +0900\r\n\r\nbody\r\n");
    f.Retrieve();

    ListHost host(f.store);
    BuildFolderTree(f.store, host);
    f.session.CurrentFolder = QStringLiteral("Inbox");
    auto listed = [&] {
      QStringList rows;
      const MessageListModel* m = host.list.Model();
      for (int r = 0; r < m->MessageCount(); ++r)
        rows << m->data(m->index(r, MessageListModel::ColSender)).toString() + QLatin1Char('|') +
                    m->data(m->index(r, MessageListModel::ColSubject)).toString();
      return rows;
    };
    const QStringList wanted = {
        QString::fromUtf8("山田 <yamada@example.jp>|") + subject, QStringLiteral("a@example.jp|") + other,
        QString::fromUtf8("tanaka.ken@example.co.jp|【株式会社サンプル】2024年度第3四半期 御見積書のご送付")};
    host.list.FillMessageList(QStringLiteral("Inbox"));
    QCOMPARE(listed(), wanted);
    // The index holds the encoded form, not question marks.
    QVERIFY(!ReadBytes(f.store.IndexPath(QStringLiteral("Inbox"))).contains("??"));

    host.list.ClearMessageList();
    ReindexFolders(f.store, host);
    QCOMPARE(listed(), wanted);
  }

  // A rule whose folder does not exist (renamed or deleted) files into the Inbox, and
  // the user is told: in the status panel and in Error.Log.
  void ruleFolderMissingIsTold() {
    ImportFixture f;
    f.session.Settings.ApplyRules = QStringLiteral("True");
    RuleRecord rule;
    rule.RuleName = QStringLiteral("work");
    rule.RuleFrom = QStringLiteral("boss@");
    rule.RuleFolder = QStringLiteral("Work");
    QVERIFY(AppendRule(f.session, rule));
    for (const char* from : {"boss@example.com", "boss@example.com", "ann@example.com"})
      f.Waiting("From: " + QByteArray(from) + "\r\nSubject: s\r\nDate: 10 Dec 1996 14:22 +0000\r\n\r\nx\r\n");
    f.Retrieve();
    QCOMPARE(f.store.ReadIndex(QStringLiteral("Inbox")).size(), 3);
    const QString note = QStringLiteral("The rule's folder Work does not exist: 2 message(s) filed in the Inbox.");
    QCOMPARE(f.status.text, note);
    QCOMPARE(f.r.FilingNote, note);
    QVERIFY2(f.ErrorLog().contains(note), qPrintable(f.ErrorLog()));
  }

  // Records that cannot be written take their files with them: nothing half-stored,
  // and the messages stay on the server for the next retrieval.
  void failedRecordLeavesNothing() {
    ImportFixture f;
    FailingAppend failing;
    f.store.Files = &failing;
    f.Waiting("From: a@x\r\nSubject: s\r\nDate: 10 Dec 1996 14:22 +0000\r\n\r\nx\r\n");
    f.Retrieve();
    QVERIFY(f.status.Codes().contains(QStringLiteral("612")));
    QVERIFY2(f.ErrorLog().contains(QStringLiteral("disk full")), qPrintable(f.ErrorLog()));
    QVERIFY(QDir(f.store.FolderDir(QStringLiteral("temp"))).entryList({"*.MSG"}, QDir::Files).isEmpty());
    QVERIFY(f.store.ReadIndex(QStringLiteral("Inbox")).isEmpty());
    QCOMPARE(f.pop.Uids(), QList<QByteArray>{"id1"});
    QCOMPARE(f.pop.Count("DELE"), 0);
  }

  // Filing temp without rules: every message goes to the Inbox under a new number.
  void importTempFolderToInbox() {
    ImportFixture f;
    for (const char* s : {"one", "two", "three"})
      f.Waiting(QByteArray("From: a@x\r\nSubject: ") + s + "\r\nDate: 10 Dec 1996 14:22 +0000\r\n\r\nx\r\n");
    f.session.Store.Write("TORVEL", "tester\\MailBox", "Inbox", "7");
    f.Retrieve();
    const QList<IndexRecord> inbox = f.store.ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(inbox.size(), 3);
    QCOMPARE(inbox[0].Subject, QStringLiteral("one"));
    QCOMPARE(inbox[2].MsgNumber, qint16(9));
    QVERIFY(QFile::exists(f.store.MessagePath(QStringLiteral("Inbox"), 9)));
    QVERIFY(f.store.ReadIndex(QStringLiteral("temp")).isEmpty());
    QVERIFY(f.host.calls.contains(QStringLiteral("MarkFolderUnread Inbox")));
  }

  // A rule that prints and forwards, and a rule whose folder is gone: the Inbox takes
  // the message and the rule still applies.
  void rulesPrintForwardAndMissingFolder() {
    ImportFixture f;
    f.session.Settings.ApplyRules = QStringLiteral("True");
    QDir(f.Root()).mkdir(QStringLiteral("Work"));
    RuleRecord work;
    work.RuleName = QStringLiteral("work");
    work.RuleSubject = QStringLiteral("report");
    work.RuleFolder = QStringLiteral("Work");
    work.RuleForward = QStringLiteral("home@x");
    work.RulePrint = -1;
    RuleRecord gone;
    gone.RuleName = QStringLiteral("gone");
    gone.RuleFrom = QStringLiteral("club");
    gone.RuleFolder = QStringLiteral("Club");
    gone.RulePrint = -1;
    QVERIFY(AppendRule(f.session, work));
    QVERIFY(AppendRule(f.session, gone));
    f.Waiting("From: boss@x\r\nSubject: weekly report\r\nDate: 10 Dec 1996 14:22 +0000\r\n\r\nx\r\n");
    f.Waiting("From: club@x\r\nSubject: meeting\r\nDate: 10 Dec 1996 14:22 +0000\r\n\r\nx\r\n");
    f.Retrieve();
    QCOMPARE(f.store.ReadIndex(QStringLiteral("Work")).value(0).Subject, QStringLiteral("weekly report"));
    QCOMPARE(f.store.ReadIndex(QStringLiteral("Inbox")).value(0).Subject, QStringLiteral("meeting"));
    // Each by the folder and number it was filed under.
    QCOMPARE(f.host.printed, (QStringList{"Work 0", "Inbox 0"}));
    QCOMPARE(f.host.forwarded, (QStringList{"Work 0 home@x"}));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  // The rules' choice is made from the message as it came off the wire and travels
  // with it to filing; temp's files are not read again for it. (The New Mail Received
  // window is open between the two: a file changed meanwhile does not change it.)
  void rulesChooseWhenTheMessageComes() {
    ImportFixture f;
    f.session.Settings.ApplyRules = QStringLiteral("True");
    f.session.Settings.NewMailWindow = QStringLiteral("True");
    QDir(f.Root()).mkdir(QStringLiteral("Work"));
    RuleRecord work;
    work.RuleName = QStringLiteral("work");
    work.RuleSubject = QStringLiteral("report");
    work.RuleFolder = QStringLiteral("Work");
    QVERIFY(AppendRule(f.session, work));
    f.Waiting("From: boss@x\r\nSubject: weekly report\r\nDate: 10 Dec 1996 14:22 +0000\r\n\r\nx\r\n");
    f.host.whileNewMailWindowOpen = [&] {
      const QDir temp(f.store.FolderDir(QStringLiteral("temp")));
      for (const QString& name : temp.entryList({"*.MSG"}, QDir::Files)) {
        QByteArray bytes = ReadBytes(temp.filePath(name));
        WriteBytes(temp.filePath(name), bytes.replace("weekly report", "weekly memo"));
      }
    };
    f.Retrieve();
    QCOMPARE(f.host.newMailWindows, 1);
    QCOMPARE(f.store.ReadIndex(QStringLiteral("Work")).size(), 1);
    QVERIFY(f.store.ReadIndex(QStringLiteral("Inbox")).isEmpty());
  }

  // A log-on that fails because nothing answers: its error in the status panel; the
  // user stays authenticated (stored mail can still be read) and nothing is stored.
  void logOnFailure() {
    ImportFixture f;
    f.session.Settings.POP3 = QStringLiteral("  plain://127.0.0.1:1  ");
    f.session.DebugMode = QStringLiteral("Debug");
    f.r.RetrieveMail(QStringLiteral("retreive"));
    // The client got the account and the trace setting when it connected, and keeps no
    // password afterwards.
    QCOMPARE(f.r.Client().ServerHost, QStringLiteral("plain://127.0.0.1:1"));
    QCOMPARE(f.r.Client().AccountName, QStringLiteral("tester"));
    QVERIFY(f.r.Client().TraceEnabled);
    QVERIFY(f.r.Client().AccountPassword.isEmpty());
    QCOMPARE(f.status.Codes(), QStringList{"602"});
    QCOMPARE(f.status.shown.size(), 2);
    QVERIFY(!f.status.shown[1].isEmpty());
    QCOMPARE(f.session.Authenticated, QStringLiteral("True"));
    QCOMPARE(f.session.Store.Read("TORVEL", "tester\\USER INFO", "Authenticate", "?"), QStringLiteral("?"));
    QVERIFY(f.host.calls.isEmpty());
  }

  // After Log Out nothing is fetched and nothing stored for a user without a name.
  void nobodyLoggedIn() {
    ImportFixture f;
    f.session.CurrentUser.clear();
    f.session.Settings.POP3 = QStringLiteral("plain://127.0.0.1:1");
    f.r.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY(f.status.shown.isEmpty());
    QCOMPARE(f.session.Store.Read("TORVEL", "\\USER INFO", "Authenticate", "<absent>"), QStringLiteral("<absent>"));
  }

  // The check timer retrieves when its count of minutes reaches "Check Every"; a value
  // that is no positive number never does.
  void checkTimer_data() {
    QTest::addColumn<QString>("every");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("retrieves");
    QTest::newRow("2 after 1") << "2" << 1 << false;
    QTest::newRow("2 after 2") << "2" << 2 << true;
    QTest::newRow("0") << "0" << 5 << false;
    QTest::newRow("empty") << "" << 5 << false;
    QTest::newRow("not a number") << "soon" << 5 << false;
  }
  void checkTimer() {
    QFETCH(QString, every);
    QFETCH(int, ticks);
    QFETCH(bool, retrieves);
    ImportFixture f;
    f.session.Settings.CheckEvery = every;
    f.session.Settings.POP3 = QStringLiteral("plain://127.0.0.1:1");
    for (int i = 0; i < ticks; ++i) f.r.CheckTimerTick();
    if (retrieves) {
      QCOMPARE(f.host.calls, (QStringList{"CheckTimer off", "CheckTimer on"}));
      QCOMPARE(f.status.Codes().value(0), QStringLiteral("602"));
      QCOMPARE(f.status.text, QStringLiteral("TESTER - Offline"));
      QCOMPARE(f.r.CheckTicks, qint16(0));
    } else {
      QVERIFY(f.host.calls.isEmpty());
      QVERIFY(f.status.shown.isEmpty());
      QCOMPARE(f.r.CheckTicks, qint16(ticks));
    }
  }

  // The count never wraps round to the value that would start a retrieval.
  void checkTicksDoNotWrap() {
    ImportFixture f;
    f.session.Settings.CheckEvery = QStringLiteral("0");
    f.r.CheckTicks = 32766;
    for (int i = 0; i < 5; ++i) f.r.CheckTimerTick();
    QCOMPARE(f.r.CheckTicks, qint16(32767));
    QVERIFY(f.host.calls.isEmpty());
  }
};

TORVEL_TEST_MAIN(TestImport)
#include "tst_import.moc"
