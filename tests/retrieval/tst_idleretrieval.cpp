// A question that stays open during a retrieval for longer than libcurl keeps an idle
// connection (118 s) does not cost the connection: once it is answered the messages
// are fetched, filed and deleted on the server. Slow by nature (over two minutes).
#include <QThread>

#include "RetrievalFixture.h"
#include "common/TestServers.h"
#include "retrieval/Retrieval.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 1;
// Longer than libcurl's idle limit for a connection (118 s).
constexpr int kAnswerAfterSeconds = 125;

QByteArray Message(const QByteArray& subject) {
  return "From: Ann Smith <ann@example.com>\r\nTo: " + TestServers::Address(kUser).toUtf8() + "\r\nSubject: " +
         subject + "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n\r\nBody of " + subject + ".\r\n";
}

}  // namespace

class TestIdleRetrieval : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
  }

  void connectionOutlivesALongQuestion() {
    UserFixture f(TestServers::User(kUser));
    TestServers::UseCa();
    TestServers::ClearMailbox(kUser);
    f.session.CurrentPassword = TestServers::Password(kUser);
    f.session.Settings.POP3 = TestServers::Pop3Server();
    f.session.Settings.LeaveMailOnServer = QStringLiteral("False");
    RecordingStatus status;
    RecordingHost host;
    MailRetrieval retrieval(f.session, f.store, f.prompts, status, host);
    QVERIFY(TestServers::Deliver(kUser, Message("first")));
    QVERIFY(TestServers::Deliver(kUser, Message("second")));

    // The check question is open while the connection, logged on, waits.
    f.prompts.ExpectMsgContaining(QStringLiteral("message(s) to download."), QStringLiteral("TORVEL"), Answer::Yes);
    f.prompts.OnAsk = [] { QThread::sleep(kAnswerAfterSeconds); };
    retrieval.RetrieveMail(QStringLiteral("check"));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));

    QStringList subjects;
    for (const IndexRecord& r : f.store.ReadIndex(QStringLiteral("Inbox"))) subjects << r.Subject;
    subjects.sort();
    QCOMPARE(subjects, (QStringList{"first", "second"}));
    QVERIFY(f.store.ReadIndex(QStringLiteral("temp")).isEmpty());
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
    QVERIFY2(status.Codes().endsWith(QStringLiteral("610")), qPrintable(status.shown.join(QLatin1Char('\n'))));
  }
};

TORVEL_TEST_MAIN(TestIdleRetrieval)
#include "tst_idleretrieval.moc"
