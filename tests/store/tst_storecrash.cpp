// Kills a process (SIGKILL) at random moments while it moves messages, rewrites
// indexes, changes subjects, removes records and re-indexes, and checks after every
// kill that no message is lost, doubled or mislabelled; re-indexing then restores the
// full invariant.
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
constexpr int kRounds = 120;

// A message of its own sender, reply address and date, so that a record can be told
// to belong to its file.
QByteArray CrashMessage(int i) {
  return QStringLiteral("From: Sender %1 <s%1@example.com>\r\n"
                        "Reply-To: r%1@example.com\r\n"
                        "Subject: Message m%1\r\n"
                        "Date: Tue, %2 Dec 1996 14:22:33 +1000\r\n"
                        "\r\n"
                        "ID=m%1\r\n")
      .arg(i)
      .arg(i + 1)
      .toUtf8();
}

// The fields of a record that no operation of the helper changes.
struct Identity {
  double date;
  QString reply, correspondent;
  qint16 secure, readReceipt, deliveryReceipt;
  bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const IndexRecord& r) {
  return {r.MsgDate, r.ReplyAddress, r.Correspondent, r.Secure, r.ReadReceiptWanted,
          r.DeliveryReceiptWanted};
}
}  // namespace

class TestStoreCrash : public QObject {
  Q_OBJECT

  QMap<QString, Identity> identities_;  // id -> as first indexed

  // What holds at every instant, whatever the kill interrupted: the index of every
  // folder is there; every message file has exactly one record, and that record is
  // the message's (its id in the subject, its sender, reply address and date as
  // indexed at the start); at most one record in the whole tree names no file (the
  // one step of a move or record removal cut off); every message is in exactly one
  // folder. Returns the number of records naming no file.
  int CheckAfterKill(StoreFixture& fx, const QStringList& ids, const QString& what) {
    int orphans = 0;
    for (const QString& folder : kFolders) {
      const QString where = QStringLiteral("%1, %2: ").arg(what, folder);
      if (!QFileInfo::exists(fx.store.IndexPath(folder))) {
        QTest::qFail(qPrintable(where + QStringLiteral("contents.tbl is missing")), __FILE__, __LINE__);
        return -1;
      }
      const QList<qint32> files = fx.FileNumbers(folder);
      QMap<qint32, int> listed;
      for (const IndexRecord& r : fx.store.ReadIndex(folder)) {
        ++listed[r.MsgNumber];
        if (!files.contains(r.MsgNumber)) {
          ++orphans;
          continue;
        }
        const QString id = MessageId(fx.store.MessagePath(folder, r.MsgNumber));
        const QString label = where + MessageFileName(r.MsgNumber) + QStringLiteral(" (") + id + QStringLiteral(") ");
        if (!(r.Subject == QStringLiteral("Message ") + id ||
              r.Subject.startsWith(QStringLiteral("Message ") + id + QLatin1Char(' ')))) {
          QTest::qFail(qPrintable(label + QStringLiteral("has the subject ") + r.Subject), __FILE__, __LINE__);
          return -1;
        }
        if (!(IdentityOf(r) == identities_.value(id))) {
          QTest::qFail(qPrintable(label + QStringLiteral("has another message's record: ") + r.Correspondent),
                       __FILE__, __LINE__);
          return -1;
        }
      }
      for (qint32 n : files)
        if (listed.value(n) != 1) {
          QTest::qFail(qPrintable(where + QStringLiteral("%1 listed %2 times").arg(MessageFileName(n)).arg(listed.value(n))),
                       __FILE__, __LINE__);
          return -1;
        }
    }
    if (orphans > 1) {
      QTest::qFail(qPrintable(what + QStringLiteral(": %1 records name no file").arg(orphans)), __FILE__, __LINE__);
      return -1;
    }
    const auto where = fx.WhereAre(kFolders);
    for (const QString& id : ids)
      if (where.value(id).size() != 1) {
        QTest::qFail(qPrintable(QStringLiteral("%1: message %2 is in %3")
                                    .arg(what, id, where.value(id).join(QLatin1Char(',')))),
                     __FILE__, __LINE__);
        return -1;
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
      const QString folder = kFolders[i % kFolders.size()];
      WriteBytes(fx.store.MessagePath(folder, fx.store.NextMessageNumber(folder)), CrashMessage(i));
      ids << QStringLiteral("m%1").arg(i);
    }
    for (const QString& folder : kFolders) fx.store.ReindexFolder(folder);
    for (const QString& folder : kFolders)
      for (const IndexRecord& r : fx.store.ReadIndex(folder))
        identities_[MessageId(fx.store.MessagePath(folder, r.MsgNumber))] = IdentityOf(r);
    QCOMPARE(identities_.size(), kMessages);
    QVERIFY(CheckAfterKill(fx, ids, QStringLiteral("start")) == 0);

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/store_crash_helper");
    QVERIFY(QFileInfo(helper).isExecutable());
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator rng(seed);
    QMap<QString, int> interrupted;  // operation -> kills that landed in it
    int cutMoves = 0;                // kills that left a record without its file
    for (int round = 0; round < kRounds; ++round) {
      QProcess p;
      p.start(helper, {fx.session.CurrentUser, QString::number(seed + round), kFolders.join(QLatin1Char(','))});
      QVERIFY(p.waitForStarted());
      QVERIFY(p.waitForReadyRead(20000));
      QThread::usleep(rng.bounded(1000, 150000));
      p.kill();
      QVERIFY(p.waitForFinished(20000));
      const QList<QByteArray> said = p.readAllStandardOutput().trimmed().split('\n');
      const QString last = QString::fromUtf8(said.last());
      ++interrupted[last];
      const int orphans =
          CheckAfterKill(fx, ids, QStringLiteral("round %1 (seed %2, killed in %3)").arg(round).arg(seed).arg(last));
      if (QTest::currentTestFailed()) return;
      if (orphans > 0 && last == QLatin1String("move")) ++cutMoves;
    }

    QStringList counts;
    for (auto it = interrupted.cbegin(); it != interrupted.cend(); ++it)
      counts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    qInfo("kills landed in: %s; %d left a move between its steps", qPrintable(counts.join(QStringLiteral(", "))),
          cutMoves);
    QVERIFY2(interrupted.value(QStringLiteral("move")) > 0, "no kill landed inside a move");

    // The repair of the next log-on removes what a cut move left, re-indexing the rest.
    fx.store.RepairStore();
    for (const QString& folder : kFolders) fx.store.ReindexFolder(folder);
    for (const QString& folder : kFolders) {
      QVERIFY2(fx.Consistent(folder), qPrintable(folder));
      const QList<qint32> numbers = fx.FileNumbers(folder);
      if (!numbers.isEmpty()) QVERIFY(fx.Counter(folder).toInt() > numbers.last());
      QVERIFY(!QFileInfo::exists(fx.Dir(folder) + QStringLiteral("/contents.tmp")));
      QVERIFY(!QFileInfo::exists(fx.Dir(folder) + QStringLiteral("/contents.new")));
    }
    QCOMPARE(CheckAfterKill(fx, ids, QStringLiteral("after re-indexing")), 0);
  }
};

TORVEL_TEST_MAIN(TestStoreCrash)
#include "tst_storecrash.moc"
