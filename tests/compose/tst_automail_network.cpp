// Automatic forwards and receipts end to end: a retrieval from the test Dovecot files
// the mail, the rules forward it and the receipts go out through the test Postfix.
#include <QDir>

#include "common/TestServers.h"
#include "compose/AutoMail.h"
#include "retrieval/RetrievalFixture.h"
#include "retrieval/Retrieval.h"
#include "rules/Rules.h"
#include "transport/MailMessage.h"

using namespace torvel;
using namespace torvel::test;

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(9, 5, 7));

// The retrieval's calls into the automatic mail, as the main window makes them.
struct AutoMailHost : RecordingHost {
  AutoMail* autoMail = nullptr;
  void ShowNewMailWindow() override { autoMail->SendDueDeliveryReceipts(); }
  void ForwardReceived(const QString& folder, qint32 n, const QString& address) override {
    autoMail->ForwardOnReceipt(folder, n, address);
  }
};

// The user of account 1 with every automatic answer switched on, a retrieval and the
// automatic mail wired as the main window wires them.
struct Program : UserFixture {
  RecordingStatus status;
  AutoMailHost host;
  MailRetrieval retrieval{session, store, prompts, status, host};
  AutoMail autoMail{session, store};
  // Read receipts go from the store to the automatic mail, as the main window wires them.
  struct Receipts : ReceiptSender {
    AutoMail& autoMail;
    explicit Receipts(AutoMail& a) : autoMail(a) {}
    void SendReceipt(const QString& folder, qint32 n, const QString&, const QString& subject, int kind) override {
      autoMail.ReceiptFor(folder, n, subject, kind);
    }
  } receipts{autoMail};

  Program() : UserFixture(TestServers::User(1)) {
    session.CurrentPassword = TestServers::Password(1);
    session.Settings.POP3 = TestServers::Pop3Server();
    session.Settings.SMTP = TestServers::SmtpServer();
    session.Settings.RealName = QStringLiteral("Tess Ter");
    session.Settings.ReplyAddress = TestServers::Address(1);
    session.Settings.ApplyRules = QStringLiteral("True");
    session.Settings.ConfirmDelivery = QStringLiteral("True");
    session.Settings.ConfirmRead = QStringLiteral("True");
    session.Settings.NewMailWindow = QStringLiteral("True");
    const QString signature = Session::ProgramDir() + QStringLiteral("/sig.txt");
    WriteBytes(signature, "-- \nTess\n");
    session.Settings.SignatureFile = signature;
    host.autoMail = &autoMail;
    autoMail.Status = &status;
    autoMail.Now = [] { return kNow; };
    autoMail.Prompts = &prompts;
    store.Receipts = &receipts;
  }
  void Rule(const QString& subject, const QString& forward) {
    RuleRecord r;
    r.RuleName = QStringLiteral("fwd");
    r.RuleSubject = subject;
    r.RuleFolder = QStringLiteral("Inbox");
    r.RuleForward = forward;
    QVERIFY(AppendRule(session, r));
  }
  void Retrieve() {
    retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
  }
  QStringList SentFiles() const {
    return QDir(store.FolderDir(QStringLiteral("Sent"))).entryList({"MS*"}, QDir::Files, QDir::Name);
  }
};

QByteArray Message(const QByteArray& subject, const QByteArray& from, const QByteArray& extra = {}) {
  return "From: " + from + "\r\nTo: " + TestServers::Address(1).toUtf8() + "\r\nSubject: " + subject +
         "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n" + extra + "\r\nBody of " + subject + ".\r\n";
}

// Whether the message holds the text; line ends as the mailbox stores them (LF) or
// as they were sent (CR LF) alike.
bool Has(QByteArray message, QByteArray text) {
  return message.replace("\r\n", "\n").contains(text.replace("\r\n", "\n"));
}

}  // namespace

class TestAutoMailNetwork : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    TestServers::UseCa();
  }
  void init() {
    for (int u = 1; u <= 3; ++u) TestServers::ClearMailbox(u);
  }

  // A rule forwards each message it matches to another account, with a Sent copy and
  // its .CON record; the Sent index is not touched.
  void ruleForwards() {
    Program p;
    p.Rule(QStringLiteral("agenda"), TestServers::Address(2));
    QVERIFY(TestServers::Deliver(1, Message("agenda one", "Ann Smith <ann@example.com>")));
    QVERIFY(TestServers::Deliver(1, Message("agenda two", "Bob <bob@example.com>")));
    p.Retrieve();
    QVERIFY(TestServers::WaitForMail(2, 2));
    QList<QByteArray> got = TestServers::MailboxMessages(2);
    std::sort(got.begin(), got.end(), [](const QByteArray& a, const QByteArray& b) {
      return a.contains("agenda one") && !b.contains("agenda one");
    });
    const QByteArray& m = got.at(0);
    QVERIFY2(Has(m, "Subject: Fwd: agenda one\r\n"), m.constData());
    QVERIFY2(Has(m, "Sender: Ann Smith <ann@example.com>\r\n"), m.constData());
    QVERIFY2(Has(m, "Auto-Submitted: auto-generated\r\n"), m.constData());
    QVERIFY2(Has(m, "X-Mailer: TORVEL Ver 1.4.0\r\n"), m.constData());
    QVERIFY2(Has(m, "Tess Ter <" + TestServers::Address(1).toUtf8() + ">") ||
                 Has(m, "Tess Ter<" + TestServers::Address(1).toUtf8() + ">"),
             m.constData());
    QVERIFY2(Has(m, "Body of agenda one.\r\nAutomatically Forwarded - 16-Dec-26 09:05:07\r\n-- \r\nTess"),
             m.constData());

    // Consecutive numbers, each copy with its record file.
    const qint32 first = *MessageFileNumber(p.SentFiles().value(1));
    QCOMPARE(p.SentFiles(), (QStringList{RecordFileName(first), MessageFileName(first),
                                         RecordFileName(first + 1), MessageFileName(first + 1)}));
    QVERIFY(p.store.ReadIndex(QStringLiteral("Sent")).isEmpty());
    const auto rec = ReadRecordFile(p.store.FolderDir(QStringLiteral("Sent")) + "/" + RecordFileName(first));
    QVERIFY(rec);
    QCOMPARE(rec->Status, QStringLiteral("F"));
    QCOMPARE(rec->Correspondent, TestServers::Address(2));
    QCOMPARE(rec->MsgRead, qint16(-1));
    QVERIFY(rec->Subject.startsWith(QLatin1String("Fwd: agenda")));
    QVERIFY(p.ErrorLog().isEmpty());
  }

  // A rule that forwards to the user's own address forwards each message once: the
  // forward comes back automatic and is filed, not forwarded again.
  void forwardToSelfOnce() {
    Program p;
    p.Rule(QStringLiteral("loop"), TestServers::Address(1));
    QVERIFY(TestServers::Deliver(1, Message("loop test", "ann@example.com")));
    p.Retrieve();
    QVERIFY(TestServers::WaitForMail(1, 1));
    p.Retrieve();
    QCOMPARE(p.store.ReadIndex(QStringLiteral("Inbox")).size(), 2);
    QVERIFY(!TestServers::WaitForMail(1, 1, 3));
    QCOMPARE(p.SentFiles().size(), 2);  // one forward: its copy and record
  }

  // A delivery receipt when the mail arrives and a read receipt when it is read, to
  // the sender; none for mail that a program sent, and a forward that cannot be sent
  // is logged and costs the filing nothing.
  void receipts() {
    Program p;
    p.session.Settings.CompanyName.clear();
    const QByteArray sender = TestServers::Address(2).toUtf8();
    const QByteArray wants = "Return-Receipt-To: " + sender + "\r\nConfirm-Reading-To: " + sender + "\r\n";
    QVERIFY(TestServers::Deliver(1, Message("Meeting", "Sam <" + sender + ">", wants)));
    QVERIFY(TestServers::Deliver(1, Message("robot", "Sam <" + sender + ">", wants + "Auto-Submitted: auto-replied\r\n")));
    p.Retrieve();
    QVERIFY(TestServers::WaitForMail(2, 1));
    QList<IndexRecord> inbox = p.store.ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(inbox.size(), 2);
    p.session.CurrentFolder = QStringLiteral("Inbox");
    for (const IndexRecord& r : inbox) QVERIFY(p.store.SetReadFlag(r.MsgNumber, -1));
    QVERIFY(TestServers::WaitForMail(2, 2));
    QVERIFY(!TestServers::WaitForMail(2, 3, 3));

    const QList<QByteArray> got = TestServers::MailboxMessages(2);
    const QByteArray me = "Tess Ter<" + TestServers::Address(1).toUtf8();
    const QByteArray& delivery = got.at(0);
    QVERIFY2(Has(delivery, "Subject: Confirm Message Receipt\r\n"), delivery.constData());
    QVERIFY2(Has(delivery, "Subject: Meeting\r\nYour Message to " + me +
                               "> has been received.\r\nMessage was received by TORVEL, on 16-Dec-26 09:05:07"),
             delivery.constData());
    QVERIFY2(Has(delivery, "X-Mailer: TORVEL Ver1.4.0\r\n"), delivery.constData());
    QVERIFY2(Has(delivery, "Organization: \r\n") || Has(delivery, "Organization:\r\n"), delivery.constData());
    QVERIFY2(Has(delivery, "Auto-Submitted: auto-generated\r\n"), delivery.constData());
    const QByteArray& read = got.at(1);
    QVERIFY2(Has(read, "Subject: Confirm Message Read\r\n"), read.constData());
    QVERIFY2(Has(read, "> has been read.\r\nMessage was read by TORVEL, on 16-Dec-26 09:05:07"),
             read.constData());
    QCOMPARE(p.status.shown.count(QStringLiteral("Return Receipt has been sent")), 2);
    // The wishes are spent.
    for (const IndexRecord& r : p.store.ReadIndex(QStringLiteral("Inbox"))) {
      QCOMPARE(r.ReadReceiptWanted, qint16(0));
      QCOMPARE(r.DeliveryReceiptWanted, qint16(0));
    }
  }

  // A receipt goes to the address the request names, without asking only when that is
  // the sender's own; never to the Reply-To the sender chose. A delivery receipt for
  // another address is not sent; a read receipt for one is sent only on the user's yes.
  void receiptsOnlyWhereTheSenderIs() {
    Program p;
    const QByteArray user2 = TestServers::Address(2).toUtf8(), user3 = TestServers::Address(3).toUtf8();
    // From user2, the request to user2, Reply-To elsewhere: both receipts to user2.
    QVERIFY(TestServers::Deliver(1, Message("Meeting", "Sam <" + user2 + ">",
                                            "Reply-To: " + user3 + "\r\nReturn-Receipt-To: " + user2 +
                                                "\r\nDisposition-Notification-To: Sam <" + user2 + ">\r\n")));
    // A stranger asks for both receipts to user3 (and points Reply-To there): none goes
    // without asking, and the user says no.
    QVERIFY(TestServers::Deliver(1, Message("Relay", "stranger@example.com",
                                            "Reply-To: " + user3 + "\r\nReturn-Receipt-To: " + user3 +
                                                "\r\nConfirm-Reading-To: " + user3 + "\r\n")));
    // A stranger asks for a read receipt to user2: the user says yes.
    QVERIFY(TestServers::Deliver(1, Message("Asked", "other@example.com",
                                            "Disposition-Notification-To: " + user2 + "\r\n")));
    p.Retrieve();
    QVERIFY(TestServers::WaitForMail(2, 1));
    QVERIFY(!TestServers::WaitForMail(2, 2, 3));

    p.prompts.ExpectMsgContaining(QStringLiteral("read receipt to another address"), QStringLiteral("TORVEL"),
                                  Answer::No);
    p.prompts.ExpectMsgContaining(TestServers::Address(2), QStringLiteral("TORVEL"), Answer::Yes);
    p.session.CurrentFolder = QStringLiteral("Inbox");
    for (const QString subject : {"Meeting", "Relay", "Asked"})
      for (const IndexRecord& r : p.store.ReadIndex(QStringLiteral("Inbox")))
        if (r.Subject == subject) QVERIFY(p.store.SetReadFlag(r.MsgNumber, -1));
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    QVERIFY2(p.prompts.seen.value(0).contains(TestServers::Address(3)), qPrintable(p.prompts.seen.value(0)));
    QVERIFY(TestServers::WaitForMail(2, 3));
    QVERIFY(!TestServers::WaitForMail(3, 1, 3));
    QStringList subjects;
    for (const QByteArray& m : TestServers::MailboxMessages(2)) {
      const qsizetype at = m.indexOf("\nSubject: Confirm");
      subjects << QString::fromUtf8(m.mid(at + 1, m.indexOf('\n', at + 1) - at - 1)).trimmed();
      QVERIFY2(!Has(m, "Subject: Relay"), m.constData());
    }
    QCOMPARE(subjects, (QStringList{"Subject: Confirm Message Receipt", "Subject: Confirm Message Read",
                                    "Subject: Confirm Message Read"}));
  }

  // The forward of a message already filed, by its folder and number (what a rule's
  // forward asks for once the message is stored).
  void forwardOfAStoredMessage() {
    Program p;
    QVERIFY(TestServers::Deliver(1, Message("minutes", "Ann Smith <ann@example.com>")));
    p.Retrieve();
    const QList<IndexRecord> inbox = p.store.ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(inbox.size(), 1);
    QVERIFY(p.autoMail.ForwardOnReceipt(QStringLiteral("Inbox"), inbox.at(0).MsgNumber, TestServers::Address(2)));
    QVERIFY(TestServers::WaitForMail(2, 1));
    const QByteArray m = TestServers::MailboxMessages(2).at(0);
    QVERIFY2(Has(m, "Subject: Fwd: minutes\r\n"), m.constData());
    QVERIFY2(Has(m, "Sender: Ann Smith <ann@example.com>\r\n"), m.constData());
    QVERIFY2(Has(m, "Body of minutes.\r\nAutomatically Forwarded - 16-Dec-26 09:05:07\r\n"), m.constData());
    // The copy in Sent is the message that went, with its record beside it.
    const QStringList files = p.SentFiles();
    QCOMPARE(files.size(), 2);
    const QByteArray copy = ReadBytes(p.store.FolderDir(QStringLiteral("Sent")) + "/" + files.value(1));
    QVERIFY2(Has(m, copy), copy.constData());
    // Nothing is forwarded of a number that holds no message.
    QVERIFY(!p.autoMail.ForwardOnReceipt(QStringLiteral("Inbox"), 999, TestServers::Address(2)));
    QVERIFY(p.ErrorLog().contains(QStringLiteral("forward_on_receipt")));
  }

  void forwardFails() {
    Program p;
    p.session.Settings.SMTP = QStringLiteral("plain://127.0.0.1:1");
    p.Rule(QStringLiteral("agenda"), TestServers::Address(2));
    QVERIFY(TestServers::Deliver(1, Message("agenda", "ann@example.com")));
    p.Retrieve();
    QCOMPARE(p.store.ReadIndex(QStringLiteral("Inbox")).size(), 1);
    QVERIFY(p.SentFiles().isEmpty());
    QVERIFY2(p.ErrorLog().contains(QStringLiteral("forward_on_receipt")), qPrintable(p.ErrorLog()));
  }
};

TORVEL_TEST_MAIN(TestAutoMailNetwork)
#include "tst_automail_network.moc"
