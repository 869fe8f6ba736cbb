// Retrieval against a scripted POP3 server that misbehaves on request: what the
// server's ids say, refusals of one command, no UIDL, a trickle, the user's Stop,
// and what a retrieval cut short left in temp.
#include <QTimer>

#include "RetrievalFixture.h"
#include "ScriptedPop3.h"
#include "retrieval/Retrieval.h"
#include "retrieval/ServerIds.h"
#include "store/IndexRecord.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// The main window's Stop button, pressed while a chosen message is being fetched.
class StoppingHost : public RecordingHost {
 public:
  std::function<void()> onMessage2;
  void SetProgressLabel(const QString& text) override {
    if (text.contains(QLatin1String("message 2 of")) && onMessage2) QTimer::singleShot(300, onMessage2);
  }
};

struct Rig : UserFixture {
  ScriptedPop3 pop;
  RecordingStatus status;
  StoppingHost host;
  MailRetrieval retrieval{session, store, prompts, status, host};

  Rig() {
    session.CurrentPassword = QStringLiteral("secret");
    session.Settings.POP3 = pop.Server();
    host.now = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
  }
  void Leave(bool on) { session.Settings.LeaveMailOnServer = on ? QStringLiteral("True") : QStringLiteral("False"); }
  void AddMessages(int count) {
    for (int i = 1; i <= count; ++i) pop.Add("u" + QByteArray::number(i), ScriptedPop3::Mail("m" + QByteArray::number(i)));
  }
  QStringList Subjects(const QString& folder) const {
    QStringList s;
    for (const IndexRecord& r : store.ReadIndex(folder)) s << r.Subject;
    s.sort();
    return s;
  }
  QStringList Ids() const {
    QStringList ids = RecordedServerIds(session);
    ids.sort();
    return ids;
  }
  QStringList ServerUids() const {
    QStringList u;
    for (const QByteArray& id : pop.Uids()) u << QString::fromLatin1(id);
    return u;
  }
  int TempFiles() const {
    return int(QDir(store.FolderDir(QStringLiteral("temp"))).entryList({"*.MSG"}, QDir::Files).size());
  }
};

const QStringList kThree{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")};

}  // namespace

class TestPop3Faults : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A message's own X-UIDL line, copied from one seen before, does not make it "seen":
  // it is stored, and its file carries the server's id first.
  void forgedIdIsNotTheServersId() {
    Rig r;
    r.Leave(false);
    QVERIFY(RecordServerMessageId(r.session, QStringLiteral("old-1")));
    r.pop.Add("new-7", ScriptedPop3::Mail("forged", "X-UIDL: old-1\r\n"));
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), QStringList{QStringLiteral("forged")});
    QVERIFY(r.pop.Uids().isEmpty());
    const IndexRecord rec = r.store.ReadIndex(QStringLiteral("Inbox")).first();
    const QByteArray file = ReadBytes(r.store.MessagePath(QStringLiteral("Inbox"), rec.MsgNumber));
    QCOMPARE(ServerIdOf(QString::fromLatin1(file)), QStringLiteral("new-7"));
    QVERIFY(file.contains("X-UIDL: old-1"));
  }

  // With mail left on the server: an id is the whole UIDL token, ids seen before are
  // not fetched again, only new ids are recorded and ids gone from the server go.
  void leaveOnServerFetchesOnlyNewIds() {
    Rig r;
    r.Leave(true);
    r.pop.Add("same;1", ScriptedPop3::Mail("m1"));
    r.pop.Add("same;2", ScriptedPop3::Mail("m2"));
    r.pop.Add("u3", ScriptedPop3::Mail("m3"));
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), kThree);
    QCOMPARE(r.Ids(), (QStringList{"same;1", "same;2", "u3"}));
    QCOMPARE(r.pop.Count("DELE"), 0);

    r.pop.RemoveUid("same;1");
    r.pop.Add("u4", ScriptedPop3::Mail("m4"));
    r.pop.ClearLog();
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.pop.Log().filter(QStringLiteral("RETR")), QStringList{QStringLiteral("RETR 3")});
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), (QStringList{"m1", "m2", "m3", "m4"}));
    QCOMPARE(r.Ids(), (QStringList{"same;2", "u3", "u4"}));
  }

  // The server refuses one RETR or one DELE in the middle: the others are stored and
  // deleted (QUIT commits them); the next retrieval finishes the job without filing
  // anything twice.
  void oneCommandRefused_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("RETR") << "RETR" << false;
    QTest::newRow("DELE") << "DELE" << false;
    // The RETRs, and the DELEs of a batch, sent ahead of their answers: the refusal is
    // matched to its message.
    QTest::newRow("RETR, pipelined") << "RETR" << true;
    QTest::newRow("DELE, pipelined") << "DELE" << true;
  }
  void oneCommandRefused() {
    QFETCH(QString, command);
    QFETCH(bool, pipelining);
    Rig r;
    r.pop.pipelining = pipelining;
    r.Leave(false);
    r.AddMessages(3);
    (command == QLatin1String("RETR") ? r.pop.refuseRetr : r.pop.refuseDele).insert(2);
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    // Commands go ahead of the answers only where the server offers PIPELINING.
    QCOMPARE(r.pop.ahead > 0, pipelining);
    QCOMPARE(r.pop.Count("QUIT"), 1);
    QCOMPARE(r.ServerUids(), QStringList{QStringLiteral("u2")});
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")),
             command == QLatin1String("RETR") ? (QStringList{"m1", "m3"}) : kThree);
    QVERIFY(r.ErrorLog().contains(QLatin1String("mail_get_server_message")));

    r.pop.refuseRetr.clear();
    r.pop.refuseDele.clear();
    r.pop.ClearLog();
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), kThree);
    QVERIFY(r.pop.Uids().isEmpty());
    QCOMPARE(r.pop.Count("RETR"), command == QLatin1String("RETR") ? 1 : 0);
  }

  // Without UIDL every message is new and nothing is recorded; with mail left on the
  // server the user is told once that duplicates cannot be avoided.
  void serverWithoutUidl() {
    Rig r;
    r.Leave(true);
    r.pop.uidl = false;
    r.AddMessages(2);
    r.prompts.ExpectMsgContaining(QStringLiteral("no ids"), QStringLiteral("TORVEL"));
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY2(r.prompts.Done(), qPrintable(r.prompts.Report()));
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), (QStringList{"m1", "m1", "m2", "m2"}));
    QVERIFY(r.Ids().isEmpty());

    r.Leave(false);
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QVERIFY(r.pop.Uids().isEmpty());
  }

  // A message that trickles in times out, and the user's Stop cuts a transfer short:
  // either way the connection goes without QUIT (nothing is deleted), what was stored
  // stays with its id recorded, and the next retrieval does not file it again.
  void cutShort_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("trickle") << false << false;
    QTest::newRow("stop") << true << false;
    // Message 3 is asked for already when the user stops in message 2.
    QTest::newRow("stop, pipelined") << true << true;
  }
  void cutShort() {
    QFETCH(bool, stop);
    QFETCH(bool, pipelining);
    Rig r;
    r.pop.pipelining = pipelining;
    r.Leave(false);
    r.AddMessages(3);
    r.pop.trickle = 2;
    if (stop)
      r.host.onMessage2 = [&] { r.retrieval.Stop(); };
    else
      r.retrieval.Client().TimeoutSeconds = 2;
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.pop.Count("QUIT"), 0);
    QCOMPARE(r.ServerUids(), (QStringList{"u1", "u2", "u3"}));
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), QStringList{QStringLiteral("m1")});
    QCOMPARE(r.Ids(), QStringList{QStringLiteral("u1")});

    r.pop.trickle = 0;
    r.host.onMessage2 = nullptr;
    r.pop.ClearLog();
    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.pop.Count("RETR 1"), 0);
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), kThree);
    QVERIFY(r.pop.Uids().isEmpty());
  }

  // What a retrieval cut short left in temp: a listed message (stored, perhaps not yet
  // deleted on the server) is filed once and its id recorded; a file without a record
  // (never stored) goes. Temp ends empty.
  void leftInTempIsFiledFirst() {
    Rig r;
    r.Leave(false);
    const QString temp = r.store.FolderDir(QStringLiteral("temp"));
    WriteBytes(temp + QStringLiteral("/MS00000001.MSG"), "X-UIDL: u1\r\n" + ScriptedPop3::Mail("m1"));
    IndexRecord rec;
    rec.Subject = QStringLiteral("m1");
    rec.MsgNumber = 1;
    QVERIFY(r.store.AppendIndexRecord(QStringLiteral("temp"), rec));
    WriteBytes(temp + QStringLiteral("/MS00000002.MSG"), "X-UIDL: u2\r\n" + ScriptedPop3::Mail("m2 half"));
    r.AddMessages(2);  // u1 is still on the server: its DELE never went

    r.retrieval.FileLeftoverTemp();  // start-up
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), QStringList{QStringLiteral("m1")});
    QCOMPARE(r.Ids(), QStringList{QStringLiteral("u1")});
    QCOMPARE(r.TempFiles(), 0);

    r.retrieval.RetrieveMail(QStringLiteral("retreive"));
    QCOMPARE(r.pop.Count("RETR 1"), 0);
    QCOMPARE(r.Subjects(QStringLiteral("Inbox")), (QStringList{"m1", "m2"}));
    QVERIFY(r.pop.Uids().isEmpty());
    QCOMPARE(r.TempFiles(), 0);
    QVERIFY(r.store.ReadIndex(QStringLiteral("temp")).isEmpty());
  }
};

TORVEL_TEST_MAIN(TestPop3Faults)
#include "tst_pop3faults.moc"
