// Kills a retrieval from the Dovecot test server at random moments, runs the next one
// after each kill, and checks at the end that every delivered message is stored
// exactly once, every index is readable and lists exactly the files there are, and
// temp is empty.
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include "RetrievalFixture.h"
#include "common/TestServers.h"
#include "store/IndexRecord.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 2;
constexpr int kRounds = 100;

QByteArray Mail(int k) {
  QByteArray body;
  for (int i = 0; i < (k % 7) * 40; ++i) body += "A line of text to give the message some size.\r\n";
  return "From: Ann <ann@example.com>\r\nTo: " + TestServers::Address(kUser).toUtf8() + "\r\nSubject: crash " +
         QByteArray::number(k) + "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n\r\n" + body + "end\r\n";
}

}  // namespace

class TestRetrievalCrash : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    TestServers::UseCa();
  }

  void killAtRandomMoments() {
    UserFixture fx(TestServers::User(kUser));
    TestServers::ClearMailbox(kUser);
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/retrieval_crash_helper");
    QVERIFY(QFileInfo(helper).isExecutable());
    const QStringList args{TestServers::User(kUser), TestServers::Password(kUser), TestServers::Pop3Server()};
    QRandomGenerator rng(20261216);

    int delivered = 0;
    auto deliver = [&](int count) {
      for (int i = 0; i < count; ++i) QVERIFY(TestServers::Deliver(kUser, Mail(++delivered)));
    };
    deliver(40);
    for (int round = 0; round < kRounds; ++round) {
      if (round % 4 == 0) deliver(8);
      QProcess p;
      p.start(helper, args);
      QVERIFY(p.waitForStarted());
      // From the log-on to the filing of temp: a retrieval of a few messages takes
      // some tens of milliseconds here.
      QThread::msleep(rng.bounded(20, 220));
      p.kill();
      p.waitForFinished();
    }
    QProcess last;
    last.start(helper, args);
    QVERIFY(last.waitForFinished(60000));
    QCOMPARE(last.exitCode(), 0);
    QCOMPARE(TestServers::MailboxCount(kUser), 0);

    // Every delivered message once, in the Inbox; each index lists exactly its files.
    QStringList subjects;
    for (const QString& folder : {QStringLiteral("Inbox"), QStringLiteral("temp")}) {
      const QString dir = fx.store.FolderDir(folder);
      const QString index = fx.store.IndexPath(folder);
      QCOMPARE(QFileInfo(index).exists() ? QFileInfo(index).size() % kIndexRecordSize : 0, 0);
      QSet<qint32> listed;
      for (const IndexRecord& r : fx.store.ReadIndex(folder)) {
        QVERIFY2(!listed.contains(r.MsgNumber), qPrintable(folder + QStringLiteral(" lists a number twice")));
        listed.insert(r.MsgNumber);
        QVERIFY2(QFileInfo::exists(fx.store.MessagePath(folder, r.MsgNumber)),
                 qPrintable(folder + QStringLiteral(" lists a missing file")));
        subjects << r.Subject;
      }
      for (const QString& f : QDir(dir).entryList({"*.MSG"}, QDir::Files))
        QVERIFY2(listed.contains(*MessageFileNumber(f)), qPrintable(QStringLiteral("unlisted file ") + f));
    }
    QVERIFY(fx.store.ReadIndex(QStringLiteral("temp")).isEmpty());
    QStringList expected;
    for (int k = 1; k <= delivered; ++k) expected << QStringLiteral("crash %1").arg(k);
    subjects.sort();
    expected.sort();
    QCOMPARE(subjects, expected);
  }
};

TORVEL_TEST_MAIN(TestRetrievalCrash)
#include "tst_retrievalcrash.moc"
