// MoveMessage with a failure at each of its steps: the store stays consistent, the
// message stays in exactly one folder with its record, and the user is told.
#include <QtTest>

#include "StoreFixture.h"

using namespace torvel;
using namespace torvel::test;

namespace {

const QString kInbox = QStringLiteral("Inbox");
const QString kWork = QStringLiteral("Work");

// Fails chosen calls: "Append#1" fails the first Append, "Replace#2" the second Replace.
class FaultyOps : public FileOps {
 public:
  QStringList failures;
  bool takeDestination = false;  // someone creates the destination file just in time
  QMap<QString, int> calls;

  bool Hit(const QString& op, QString* error) {
    const int n = ++calls[op];
    if (!failures.contains(op + QLatin1Char('#') + QString::number(n))) return false;
    if (error) *error = QStringLiteral("No space left on device (injected)");
    return true;
  }
  bool Append(const QString& p, const QByteArray& d, int rs, QString* e) override {
    return !Hit(QStringLiteral("Append"), e) && FileOps::Append(p, d, rs, e);
  }
  bool Truncate(const QString& p, qint64 s, QString* e) override {
    return !Hit(QStringLiteral("Truncate"), e) && FileOps::Truncate(p, s, e);
  }
  bool WriteScratch(const QString& p, const QByteArray& d, QString* e) override {
    return !Hit(QStringLiteral("WriteScratch"), e) && FileOps::WriteScratch(p, d, e);
  }
  bool Replace(const QString& s, const QString& t, QString* e) override {
    return !Hit(QStringLiteral("Replace"), e) && FileOps::Replace(s, t, e);
  }
  bool MoveNoReplace(const QString& f, const QString& t, QString* e) override {
    if (takeDestination && calls.value(QStringLiteral("MoveNoReplace")) == 0)
      WriteBytes(t, "somebody else's file");
    return !Hit(QStringLiteral("MoveNoReplace"), e) && FileOps::MoveNoReplace(f, t, e);
  }
  bool Remove(const QString& p, QString* e) override {
    return !Hit(QStringLiteral("Remove"), e) && FileOps::Remove(p, e);
  }
};

}  // namespace

class TestMoveFaults : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void injectedFailures_data() {
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("endsIn");       // where the message file is afterwards
    QTest::addColumn<bool>("bothConsistent");  // both folders list exactly their files
    QTest::addColumn<QString>("told");         // part of what the user reads

    QTest::newRow("destination index full")
        << QStringList{"Append#1"} << false << kInbox << true << "index of Work";
    QTest::newRow("file cannot move")
        << QStringList{"MoveNoReplace#1"} << false << kInbox << true << "could not be moved";
    QTest::newRow("destination name taken")
        << QStringList{} << true << kInbox << true << "already exists";
    QTest::newRow("source scratch cannot be written")
        << QStringList{"WriteScratch#1"} << false << kInbox << true << "index of Inbox";
    QTest::newRow("source scratch cannot be put in place")
        << QStringList{"Replace#1"} << false << kInbox << true << "index of Inbox";
    QTest::newRow("undo by truncation fails, rewrite repairs")
        << QStringList{"Replace#1", "Truncate#1"} << false << kInbox << true << "index of Inbox";
    QTest::newRow("file cannot move back")
        << QStringList{"WriteScratch#1", "MoveNoReplace#2"} << false << kWork << false
        << "Re-index the folder Inbox";
    QTest::newRow("destination record cannot be taken back")
        << QStringList{"MoveNoReplace#1", "Truncate#1", "WriteScratch#1"} << false << kInbox
        << false << "Re-index the folder Work";
  }
  void injectedFailures() {
    QFETCH(QStringList, failures);
    QFETCH(bool, taken);
    QFETCH(QString, endsIn);
    QFETCH(bool, bothConsistent);
    QFETCH(QString, told);

    StoreFixture fx;
    QDir(fx.session.UserMailDir()).mkdir(kWork);
    for (int i = 0; i < 3; ++i) fx.AddMessage(kInbox, QStringLiteral("in") + QString::number(i));
    fx.AddMessage(kWork, QStringLiteral("w0"));
    const IndexRecord moving = *fx.store.FindIndexRecord(kInbox, 1);
    const QByteArray workIndex = ReadBytes(fx.store.IndexPath(kWork));

    FaultyOps ops;
    ops.failures = failures;
    ops.takeDestination = taken;
    fx.store.Files = &ops;
    fx.prompts.ExpectMsgContaining(told, QStringLiteral("TORVEL Error"));
    QVERIFY(!fx.store.MoveMessage(kWork, 1, kInbox));
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QVERIFY(fx.prompts.seen.last().contains(QStringLiteral("could not be moved")));
    fx.store.Files = &FileOps::Default();

    // The message is in exactly one folder, and nothing else was lost or changed.
    const auto where = fx.WhereAre({kInbox, kWork});
    QCOMPARE(where.value(QStringLiteral("in1")), QStringList{endsIn});
    QCOMPARE(where.value(QStringLiteral("in0")), QStringList{kInbox});
    QCOMPARE(where.value(QStringLiteral("in2")), QStringList{kInbox});
    QCOMPARE(where.value(QStringLiteral("w0")), QStringList{kWork});
    if (taken) {
      const QString foreign = ReadBytes(fx.store.MessagePath(kWork, 1));
      QVERIFY(foreign.isEmpty() || foreign == QStringLiteral("somebody else's file"));
    }
    // Its record is where its file is.
    if (endsIn == kInbox) {
      QCOMPARE(*fx.store.FindIndexRecord(kInbox, 1), moving);
    } else {
      QCOMPARE(fx.store.ReadIndex(kWork).last().Subject, moving.Subject);
    }
    if (bothConsistent) {
      QVERIFY(fx.Consistent(kInbox));
      QCOMPARE(ReadBytes(fx.store.IndexPath(kWork)).toHex(), workIndex.toHex());
      if (!taken) QVERIFY(fx.Consistent(kWork));
    }
    // Re-indexing always restores the full invariant.
    fx.store.ReindexFolder(kInbox);
    fx.store.ReindexFolder(kWork);
    QVERIFY(fx.Consistent(kInbox));
    QVERIFY(fx.Consistent(kWork));
  }

  // A copy whose record cannot be written leaves no unlisted file behind, and the user
  // is told.
  void copyWithoutItsRecordLeavesNothing() {
    StoreFixture fx;
    QDir(fx.session.UserMailDir()).mkdir(kWork);
    fx.AddMessage(kInbox, QStringLiteral("in0"));
    FaultyOps ops;
    ops.failures = QStringList{QStringLiteral("Append#1")};
    fx.store.Files = &ops;
    fx.prompts.ExpectMsgContaining(QStringLiteral("index of Work"), QStringLiteral("TORVEL Error"));
    QVERIFY(!fx.store.CopyMessage(kWork, 0, kInbox));
    fx.store.Files = &FileOps::Default();
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    QVERIFY(fx.prompts.seen.last().contains(QStringLiteral("could not be copied")));
    QCOMPARE(QDir(fx.Dir(kWork)).entryList(QDir::Files), QStringList{});
    QCOMPARE(fx.WhereAre({kInbox, kWork}).value(QStringLiteral("in0")), QStringList{kInbox});
  }

  void realFailures_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("told");
    QTest::newRow("source file missing") << "missing" << "missing from Inbox";
    QTest::newRow("destination folder missing") << "nofolder" << "does not exist";
    QTest::newRow("destination full") << "full" << "32767";
  }
  void realFailures() {
    QFETCH(QString, what);
    QFETCH(QString, told);
    StoreFixture fx;
    if (what != QLatin1String("nofolder")) QDir(fx.session.UserMailDir()).mkdir(kWork);
    fx.AddMessage(kInbox, QStringLiteral("a"));
    fx.AddMessage(kInbox, QStringLiteral("b"));
    if (what == QLatin1String("missing")) QFile::remove(fx.store.MessagePath(kInbox, 1));
    if (what == QLatin1String("full")) fx.SetCounter(kWork, QStringLiteral("32768"));
    const QByteArray inboxIndex = ReadBytes(fx.store.IndexPath(kInbox));

    // The caller that asks for the text gets it; the user is not asked.
    QString error;
    QVERIFY(!fx.store.MoveMessage(kWork, 1, kInbox, &error));
    QVERIFY2(error.contains(told), qPrintable(error));
    QVERIFY(fx.prompts.seen.isEmpty());

    QCOMPARE(ReadBytes(fx.store.IndexPath(kInbox)), inboxIndex);
    QVERIFY(!QFile::exists(fx.store.IndexPath(kWork)));
    if (what == QLatin1String("full")) QCOMPARE(fx.Counter(kWork), QStringLiteral("32768"));
    if (what != QLatin1String("missing")) QVERIFY(fx.Consistent(kInbox));
  }

  // A move killed between its last two steps (file moved, source record still there)
  // or before its file moved (destination record without file) leaves a record that
  // names no file. The next operation on that folder, or the repair at log-on, removes
  // it when the same message is listed with its file elsewhere, and clears scratch
  // files a crash left; a record listed nowhere else is kept.
  void ghostRecordsRemoved_data() {
    QTest::addColumn<QString>("cut");   // "moved": file moved; "filed": record only
    QTest::addColumn<QString>("next");  // the operation that follows
    QTest::newRow("moved, read flag") << "moved" << "read";
    QTest::newRow("moved, move") << "moved" << "move";
    QTest::newRow("moved, repair") << "moved" << "repair";
    QTest::newRow("moved within the folder") << "same" << "read";
    QTest::newRow("filed, repair") << "filed" << "repair";
    QTest::newRow("filed, move") << "filed" << "move";
    QTest::newRow("unlisted elsewhere") << "unlisted" << "repair";
  }
  void ghostRecordsRemoved() {
    QFETCH(QString, cut);
    QFETCH(QString, next);
    StoreFixture fx;
    QDir(fx.session.UserMailDir()).mkdir(kWork);
    const qint32 m1 = fx.AddMessage(kInbox, QStringLiteral("m1"));
    const qint32 m2 = fx.AddMessage(kInbox, QStringLiteral("m2"));
    fx.AddMessage(kWork, QStringLiteral("w1"));
    const QString to = cut == QLatin1String("same") ? kInbox : kWork;
    const qint32 n = fx.store.NextMessageNumber(to);
    if (cut != QLatin1String("unlisted")) {
      IndexRecord r = *fx.store.FindIndexRecord(kInbox, m1);
      r.MsgRead = -1;  // the copy's flags may have changed since
      r.MsgNumber = static_cast<qint16>(n);
      QVERIFY(fx.store.AppendIndexRecord(to, r));
    }
    if (cut != QLatin1String("filed"))
      QVERIFY(QFile::rename(fx.store.MessagePath(kInbox, m1),
                            cut == QLatin1String("unlisted") ? fx.Dir(kInbox) + QStringLiteral("/gone")
                                                             : fx.store.MessagePath(to, n)));
    WriteBytes(fx.Dir(kInbox) + QStringLiteral("/contents.tmp"), "half a record");
    WriteBytes(fx.Dir(kWork) + QStringLiteral("/contents.new"), "half a record");
    const QString ghostFolder = cut == QLatin1String("filed") ? kWork : kInbox;
    QString error;
    if (next == QLatin1String("read")) QVERIFY(fx.store.SetReadFlag(ghostFolder, m2, -1));
    else if (next == QLatin1String("move")) QVERIFY(fx.store.MoveMessage(kWork, m2, kInbox, &error));
    else fx.store.RepairStore();

    if (cut == QLatin1String("unlisted")) {
      QCOMPARE(fx.RecordNumbers(kInbox), (QList<qint32>{m1, m2}));
      return;
    }
    QVERIFY(fx.Consistent(kInbox));
    QVERIFY(fx.Consistent(kWork));
    const auto where = fx.WhereAre({kInbox, kWork});
    QCOMPARE(where.value(QStringLiteral("m1")).size(), 1);
    QCOMPARE(where.value(QStringLiteral("m2")).size(), 1);
    QVERIFY(!QFileInfo::exists(fx.Dir(ghostFolder) +
                               (ghostFolder == kInbox ? QStringLiteral("/contents.tmp")
                                                      : QStringLiteral("/contents.new"))));
  }
};

TORVEL_TEST_MAIN(TestMoveFaults)
#include "tst_movefaults.moc"
