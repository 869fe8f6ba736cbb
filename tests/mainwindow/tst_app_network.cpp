// The program as it runs, against the test servers: the real Application (through the
// harness) with the debug trace on checks mail on start-up, sends the queue and forwards
// by a rule, and each SMTP dialogue reaches the debug log with the password masked.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include "common/AppHarness.h"
#include "common/TestServers.h"
#include "compose/windows/fNewMail.h"
#include "reading/windows/fSearch.h"
#include "core/DebugLog.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/SearchIndexWiring.h"
#include "mainwindow/fMailBox.h"
#include "retrieval/RetrievalFixture.h"
#include "rules/Rules.h"
#include "shell/ShellWindows.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"

using namespace torvel;
using namespace torvel::test;

namespace {

bool Has(QByteArray message, QByteArray text) {
  return message.replace("\r\n", "\n").contains(text.replace("\r\n", "\n"));
}

}  // namespace

class TestAppNetwork : public QObject {
  Q_OBJECT

  std::unique_ptr<Harness> h;

  fMailBox* Window() { return h->Window(); }
  QByteArray Log() { return ReadBytes(DebugLog(h->Session()).Path()); }

  // The debug log holds no form of the password that crosses the wire.
  void VerifyMasked() {
    const QByteArray log = Log();
    const QByteArray pw = TestServers::Password(1).toUtf8();
    const QByteArray name = TestServers::User(1).toUtf8();
    for (const QByteArray& secret : {pw, pw.toBase64(), QByteArray('\0' + name + '\0' + pw).toBase64(),
                                     QByteArray(name + '\0' + name + '\0' + pw).toBase64()})
      QVERIFY2(!log.contains(secret), log.constData());
  }

  // Opens a compose window from the Mail menu and fills it in.
  fNewMail* Compose(const QString& to, const QString& subject) {
    Window()->menu_mail_new->trigger();
    fNewMail* w = fNewMail::Windows().value(0);
    if (!w) return nullptr;
    w->nTO->setEditText(to);
    w->nSubject->setText(subject);
    w->nMessage->setPlainText(QStringLiteral("Body of ") + subject);
    return w;
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    TestServers::UseCa();
  }

  void init() {
    for (int u = 1; u <= 3; ++u) TestServers::ClearMailbox(u);
    h = std::make_unique<Harness>();
    QVERIFY(h->UseTestServers(1));
    Session& s = h->Session();
    s.DebugMode = QStringLiteral("Debug");
    s.Settings.RealName = QStringLiteral("Tess Ter");
    h->LogIn();
  }
  void cleanup() {
    QVERIFY2(h->Prompts().Done(), qPrintable(h->Prompts().Report()));
    h.reset();
  }

  // "Check On Startup": the load timer retrieves the mail waiting on the server and
  // stores the log-on's acceptance; otherwise it retrieves nothing and stores nothing.
  void checkOnStartup_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("retrieved");
    QTest::newRow("True") << "True" << 1;
    QTest::newRow("False") << "False" << 0;
  }
  void checkOnStartup() {
    QFETCH(QString, setting);
    QFETCH(int, retrieved);
    Session& s = h->Session();
    s.Settings.CheckOnStartup = setting;
    s.Authenticated = QStringLiteral("False");  // a start: not yet accepted by the server
    const QString section = s.CurrentUser + QStringLiteral("\\USER INFO");
    s.Store.Write(QStringLiteral("TORVEL"), section, QStringLiteral("Authenticate"), QStringLiteral("untouched"));
    QVERIFY(TestServers::Deliver(1, "From: Sam <" + TestServers::Address(2).toUtf8() + ">\r\nTo: " +
                                        TestServers::Address(1).toUtf8() +
                                        "\r\nSubject: Waiting\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nBody.\r\n"));
    fMailBox* w = Window();
    w->loadtimer->start();  // as Start does once the window is shown
    QTRY_VERIFY_WITH_TIMEOUT(!w->loadtimer->isActive(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(h->Store().ReadIndex(QStringLiteral("Inbox")).size(), retrieved, 30000);
    QCOMPARE(s.Store.Read(QStringLiteral("TORVEL"), section, QStringLiteral("Authenticate"), QString()),
             retrieved ? QStringLiteral("True") : QStringLiteral("untouched"));
  }

  // A rule's forward (automatic mail, on a transport of its own) leaves its SMTP
  // dialogue in the debug log, beside the retrieval's POP3 dialogue.
  void automaticForwardReachesTheDebugLog() {
    Session& s = h->Session();
    s.Settings.ApplyRules = QStringLiteral("True");
    RuleRecord r;
    r.RuleName = QStringLiteral("fwd");
    r.RuleSubject = QStringLiteral("Meeting");
    r.RuleFolder = QStringLiteral("Inbox");
    r.RuleForward = TestServers::Address(3);
    QVERIFY(AppendRule(s, r));
    const QByteArray sender = TestServers::Address(2).toUtf8();
    QVERIFY(TestServers::Deliver(1, "From: Sam <" + sender + ">\r\nTo: " + TestServers::Address(1).toUtf8() +
                                        "\r\nSubject: Meeting\r\nReturn-Receipt-To: " + sender +
                                        "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nBody.\r\n"));
    Window()->menu_mail_retreive->trigger();
    QVERIFY(TestServers::WaitForMail(3, 1));  // the forward
    const QByteArray log = Log();
    QVERIFY2(log.contains("RETR"), log.constData());
    QVERIFY2(log.contains("RCPT TO:<" + TestServers::Address(3).toUtf8() + ">"), log.constData());

    VerifyMasked();
  }

  // Send Queued Mail (menu and toolbar) sends what the compose window's Queue command
  // queued through the SMTP server and moves it to Sent.
  void sendQueuedMailSendsTheQueue_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "menu";
    QTest::newRow("toolbar") << "toolbar";
  }
  void sendQueuedMailSendsTheQueue() {
    QFETCH(QString, how);
    fNewMail* w = Compose(TestServers::Address(2), QStringLiteral("Queued one"));
    QVERIFY(w);
    QPointer<fNewMail> window(w);
    w->menu_file_queue->trigger();
    QTRY_VERIFY(!window || !window->isVisible());
    const QString queued = QStringLiteral("Queued"), sent = QStringLiteral("Sent");
    QCOMPARE(h->Store().ReadIndex(queued).size(), 1);
    QCOMPARE(h->Store().ReadIndex(sent).size(), 0);
    if (how == QLatin1String("menu")) Window()->menu_mail_send->trigger();
    else Window()->DispatchToolbar(QStringLiteral("send"));
    QVERIFY(TestServers::WaitForMail(2, 1));
    QVERIFY(Has(TestServers::MailboxMessages(2).at(0), "Subject: Queued one\r\n"));
    QCOMPARE(h->Store().ReadIndex(queued).size(), 0);
    const QList<IndexRecord> inSent = h->Store().ReadIndex(sent);
    QCOMPARE(inSent.size(), 1);
    QCOMPARE(inSent.at(0).Subject, QStringLiteral("Queued one"));
    const QByteArray log = Log();
    QVERIFY2(log.contains("RCPT TO:<" + TestServers::Address(2).toUtf8() + ">"), log.constData());
    VerifyMasked();
  }

  // A compose window's Send: the copy filed in Sent holds the very bytes that reached
  // the server, but for the Bcc line, which only the copy keeps.
  void sentCopyHoldsTheBytesThatWent() {
    fNewMail* w = Compose(TestServers::Address(2), QStringLiteral("Same bytes"));
    QVERIFY(w);
    QPointer<fNewMail> window(w);
    w->nBCC->setEditText(TestServers::Address(3));
    w->menu_file_send->setEnabled(true);
    w->menu_file_send->trigger();
    QTRY_VERIFY(!window || !window->isVisible());
    QVERIFY(TestServers::WaitForMail(2, 1));
    QVERIFY(TestServers::WaitForMail(3, 1));
    const QList<IndexRecord> sent = h->Store().ReadIndex(QStringLiteral("Sent"));
    QCOMPARE(sent.size(), 1);
    QByteArray copy = ReadBytes(h->Store().MessagePath(QStringLiteral("Sent"), sent.at(0).MsgNumber));
    const QByteArray bcc = "Bcc: " + TestServers::Address(3).toUtf8() + "\r\n";
    QVERIFY2(copy.contains(bcc), copy.constData());
    copy.replace(bcc, "");
    for (int u : {2, 3}) {
      QByteArray delivered = TestServers::MailboxMessages(u).at(0);
      delivered.replace("\r\n", "\n");
      // The servers put their own lines (Return-Path, Received) in front, nothing else.
      QVERIFY2(delivered.endsWith(QByteArray(copy).replace("\r\n", "\n")), delivered.constData());
      QVERIFY2(!delivered.contains("Bcc:"), delivered.constData());
    }
  }

  // Send fails and the message cannot be queued either: the window stays. Sent again
  // from the same window, the message carries the signature once.
  void retryAddsTheSignatureOnce() {
    Session& s = h->Session();
    const QString signature = Session::ProgramDir() + QStringLiteral("/sig.txt");
    WriteBytes(signature, "-- \nTess\n");
    s.Settings.SignatureFile = signature;
    const QString queued = h->Store().FolderDir(QStringLiteral("Queued"));
    QVERIFY(QDir(queued).removeRecursively());
    WriteBytes(queued, "a file where the folder should be");
    s.Settings.SMTP = QStringLiteral("plain://127.0.0.1:1");  // nobody listens
    fNewMail* w = Compose(TestServers::Address(2), QStringLiteral("Second try"));
    QVERIFY(w);
    QPointer<fNewMail> window(w);
    h->Prompts().ExpectMsgContaining(QStringLiteral("could not be queued either"), QStringLiteral("TORVEL Error"));
    w->menu_file_send->setEnabled(true);
    w->menu_file_send->trigger();
    QVERIFY2(h->Prompts().Done(), qPrintable(h->Prompts().Report()));
    QVERIFY(window && window->isVisible());
    QCOMPARE(w->nMessage->toPlainText(), QStringLiteral("Body of Second try"));

    QVERIFY(QFile::remove(queued));
    QVERIFY(QDir().mkpath(queued));
    s.Settings.SMTP = TestServers::SmtpServer();
    w->menu_file_send->trigger();
    QTRY_VERIFY(!window || !window->isVisible());
    QVERIFY(TestServers::WaitForMail(2, 1));
    QByteArray delivered = TestServers::MailboxMessages(2).at(0);
    delivered.replace("\r\n", "\n");
    QVERIFY2(delivered.contains("Body of Second try-- \nTess\n"), delivered.constData());
    QCOMPARE(delivered.count("Tess\n"), 1);
  }
  // "Confirm Read": a message whose sender asked for a read receipt, retrieved and then
  // opened from the list, sends the receipt through the SMTP server, its dialogue in
  // the debug log with the password masked.
  void readReceiptGoesOut() {
    Session& s = h->Session();
    s.Settings.ConfirmRead = QStringLiteral("True");
    const QByteArray sender = TestServers::Address(2).toUtf8();
    QVERIFY(TestServers::Deliver(1, "From: Sam <" + sender + ">\r\nTo: " + TestServers::Address(1).toUtf8() +
                                        "\r\nSubject: Please confirm\r\nDisposition-Notification-To: " + sender +
                                        "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nBody.\r\n"));
    Window()->menu_mail_retreive->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(h->Store().ReadIndex(QStringLiteral("Inbox")).size(), 1, 30000);
    QCOMPARE(h->Store().ReadIndex(QStringLiteral("Inbox")).at(0).ReadReceiptWanted, qint16(-1));
    MailBoxReading* reading = h->App().Reading();
    reading->List().FillMessageList(QStringLiteral("Inbox"));
    const QRect cell = Window()->mbBranchs->visualRect(reading->List().Model()->index(0, 3));
    QTest::mouseClick(Window()->mbBranchs->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(TestServers::WaitForMail(2, 1));
    QVERIFY(Has(TestServers::MailboxMessages(2).at(0), "Subject: Confirm Message Read\r\n"));
    QCOMPARE(h->Store().ReadIndex(QStringLiteral("Inbox")).at(0).ReadReceiptWanted, qint16(0));
    const QByteArray log = Log();
    QVERIFY2(log.contains("RCPT TO:<" + sender + ">"), log.constData());
    VerifyMasked();
  }

  // Mail retrieved through the program is filed without its text; the index reads it
  // from the file after the retrieval (its base64 text decoded), and the search window
  // finds it at once, also while the index is still catching up.
  void retrievedMailIsIndexed() {
    SearchIndexWiring& keeper = *h->App().SearchIndexKeeper();
    keeper.EnsureOpen();
    keeper.WaitForBuild();
    QCOMPARE(keeper.Index().LiveCount(), 0);
    QVERIFY(TestServers::Deliver(1, "From: Sam <" + TestServers::Address(2).toUtf8() + ">\r\nTo: " +
                                        TestServers::Address(1).toUtf8() +
                                        "\r\nSubject: Jars\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
                                        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                        "Content-Transfer-Encoding: base64\r\n\r\n" +
                                        QByteArray("Orange marmalade for the harbour.\r\n").toBase64() + "\r\n"));
    Window()->menu_mail_retreive->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(h->Store().ReadIndex(QStringLiteral("Inbox")).size(), 1, 30000);
    Window()->menu_tools_find->trigger();
    fSearch* search = Window()->findChild<fSearch*>();
    QVERIFY(search);
    search->sText->setText(QStringLiteral("MARMALADE for"));
    search->FindClicked();
    QTRY_VERIFY(search->button_find->text() == QStringLiteral("Find"));
    QCOMPARE(search->sGrid->rowCount(), 2);
    QCOMPARE(search->sGrid->item(0, 0)->text(), QStringLiteral("Inbox"));
    QCOMPARE(search->sGrid->item(0, 2)->text(), QStringLiteral("Jars"));
    keeper.WaitForBuild();
    QCOMPARE(keeper.Index().LiveCount(), 1);
  }

  // "Secure": a rule's forward keeps its copy in Sent encoded, while what went out is
  // plain.
  void secureForwardCopyIsEncoded() {
    Session& s = h->Session();
    s.Settings.Secure = QStringLiteral("True");
    s.Settings.ApplyRules = QStringLiteral("True");
    RuleRecord r;
    r.RuleName = QStringLiteral("fwd");
    r.RuleSubject = QStringLiteral("Minutes");
    r.RuleForward = TestServers::Address(3);
    QVERIFY(AppendRule(s, r));
    QVERIFY(TestServers::Deliver(1, "From: Sam <" + TestServers::Address(2).toUtf8() + ">\r\nTo: " +
                                        TestServers::Address(1).toUtf8() +
                                        "\r\nSubject: Minutes\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\n"
                                        "The plain words of the minutes.\r\n"));
    Window()->menu_mail_retreive->trigger();
    QVERIFY(TestServers::WaitForMail(3, 1));
    QVERIFY(Has(TestServers::MailboxMessages(3).at(0), "The plain words of the minutes."));
    const QStringList copies =
        QDir(h->Store().FolderDir(QStringLiteral("Sent"))).entryList({QStringLiteral("*.MSG")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    const QByteArray copy = ReadBytes(h->Store().FolderDir(QStringLiteral("Sent")) + QLatin1Char('/') + copies.at(0));
    QVERIFY2(!copy.contains("The plain words of the minutes."), copy.constData());
    // The message filed in the Inbox is encoded too, and reads plain.
    const QList<IndexRecord> inbox = h->Store().ReadIndex(QStringLiteral("Inbox"));
    QCOMPARE(inbox.size(), 1);
    QVERIFY(!ReadBytes(h->Store().MessagePath(QStringLiteral("Inbox"), inbox.at(0).MsgNumber))
                 .contains("The plain words of the minutes."));
    QVERIFY(h->Store().PlainMessageBytes(QStringLiteral("Inbox"), inbox.at(0).MsgNumber)->contains(
        "The plain words of the minutes."));
  }
};

TORVEL_TEST_MAIN(TestAppNetwork)
#include "tst_app_network.moc"
