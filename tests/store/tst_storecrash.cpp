// Kills a process (SIGKILL) at random moments while it moves messages and rewrites
// indexes, and checks after every kill that no folder is unreadable, no file is listed
// twice and no message is lost; re-indexing then restores the full invariant.
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include "StoreFixture.h"

using namespace torvel;
using namespace torvel::test;

namespace {
const QStringList kFolders = {QStringLiteral("Inbox"), QStringLiteral("Work"),
                              QStringLiteral("Inbox\\Old"), QStringLiteral("Trash")};
constexpr int kMessages = 16;
constexpr int kRounds = 60;
}  // namespace

class TestStoreCrash : public QObject {
  Q_OBJECT

  // The invariants that hold at every instant.
  static void CheckAfterKill(StoreFixture& fx, const QStringList& ids, int round) {
    for (const QString& folder : kFolders) {
      QMap<qint32, int> listed;
      for (const IndexRecord& r : fx.store.ReadIndex(folder)) {
        QVERIFY2(r.MsgNumber >= 0,
                 qPrintable(QStringLiteral("round %1: bad record in %2").arg(round).arg(folder)));
        ++listed[r.MsgNumber];
      }
      for (qint32 n : fx.FileNumbers(folder))
        QVERIFY2(listed.value(n) <= 1,
                 qPrintable(QStringLiteral("round %1: %2 listed %3 times in %4")
                                .arg(round).arg(MessageFileName(n)).arg(listed.value(n)).arg(folder)));
    }
    const auto where = fx.WhereAre(kFolders);
    for (const QString& id : ids)
      QVERIFY2(where.value(id).size() == 1,
               qPrintable(QStringLiteral("round %1: message %2 is in %3")
                              .arg(round).arg(id, where.value(id).join(QLatin1Char(',')))));
    QCOMPARE(where.size(), ids.size());
  }

  // Records that name no file: what an interrupted move leaves for re-indexing.
  static int Orphans(StoreFixture& fx) {
    int orphans = 0;
    for (const QString& folder : kFolders) {
      const QList<qint32> files = fx.FileNumbers(folder);
      for (qint32 n : fx.RecordNumbers(folder)) orphans += files.contains(n) ? 0 : 1;
    }
    return orphans;
  }

 private Q_SLOTS:
  void killAtRandomPoints() {
    StoreFixture fx(QStringLiteral("crash"));
    QDir(fx.session.UserMailDir()).mkdir(QStringLiteral("Work"));
    QDir(fx.Dir(QStringLiteral("Inbox"))).mkdir(QStringLiteral("Old"));
    QStringList ids;
    for (int i = 0; i < kMessages; ++i) {
      const QString id = QStringLiteral("m%1").arg(i);
      fx.AddMessage(kFolders[i % kFolders.size()], id, i % 2 ? -1 : 0);
      ids << id;
    }

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/store_crash_helper");
    QVERIFY(QFileInfo(helper).isExecutable());
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator rng(seed);
    int interrupted = 0;  // kills that left a record without its file
    int orphans = 0;
    for (int round = 0; round < kRounds; ++round) {
      QProcess p;
      p.start(helper, {fx.session.CurrentUser, QString::number(seed + round), kFolders.join(QLatin1Char(','))});
      QVERIFY(p.waitForStarted());
      QVERIFY(p.waitForReadyRead(20000));
      QThread::usleep(rng.bounded(1000, 120000));
      p.kill();
      QVERIFY(p.waitForFinished(20000));
      CheckAfterKill(fx, ids, round);
      if (QTest::currentTestFailed()) return;
      const int now = Orphans(fx);
      if (now > orphans) ++interrupted;
      orphans = now;
    }

    qInfo("%d of %d kills interrupted a move", interrupted, kRounds);
    for (const QString& folder : kFolders) fx.store.ReindexFolder(folder);
    for (const QString& folder : kFolders) {
      QVERIFY2(fx.Consistent(folder), qPrintable(folder));
      const QList<qint32> numbers = fx.FileNumbers(folder);
      if (!numbers.isEmpty()) QVERIFY(fx.Counter(folder).toInt() > numbers.last());
    }
    CheckAfterKill(fx, ids, kRounds);
  }
};

TORVEL_TEST_MAIN(TestStoreCrash)
#include "tst_storecrash.moc"
