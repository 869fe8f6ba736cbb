// End to end: a message written in the compose window goes through the test Postfix,
// comes back from Dovecot, and its copies are filed; an unreachable server queues it
// and "Send Queued Mail" sends it later.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QTextEdit>

#include "common/TestServers.h"
#include "compose/ComposeFixture.h"
#include "compose/windows/fNewMail.h"
#include "transport/MailTransport.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// Bytes that no text encoding would leave alone: every byte value, twice.
QByteArray Binary(char salt) {
  QByteArray b;
  for (int i = 0; i < 512; ++i) b.append(char((i * 7 + salt) & 0xff));
  return b;
}

// A port on which nobody listens.
quint16 DeadPort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost);
  return s.serverPort();
}

struct Program : ComposeFixture {
  Program() : ComposeFixture() {
    session.CurrentUser = TestServers::User(1);
    QDir().mkpath(session.UserMailDir());
    for (const QString& folder : kStandardFolders) QDir(session.UserMailDir()).mkdir(folder);
    session.CurrentPassword = TestServers::Password(1);
    session.Settings.SMTP = TestServers::SmtpServer();
    session.Settings.ReplyAddress = TestServers::Address(1);
  }
};

// The user's first message on the POP3 server, read into a transport.
std::unique_ptr<MailTransport> Fetch(int user) {
  auto t = std::make_unique<MailTransport>();
  t->ServerHost = TestServers::Pop3Server();
  t->AccountName = TestServers::User(user);
  t->AccountPassword = TestServers::Password(user);
  t->Protocol = MailTransport::ProtocolKind::POP3;
  t->Connect();
  t->ServerMessageNumber = 1;
  t->ReadMessage(MailTransport::Source::Server);
  t->Disconnect();
  return t;
}

}  // namespace

class TestComposeNetwork : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    TestServers::UseCa();
  }
  void init() {
    for (int u = 1; u <= 3; ++u) TestServers::ClearMailbox(u);
  }

  void sendFromTheWindow() {
    Program p;
    // One file per row of the extension table, and each of the four encodings.
    struct File {
      QString name;
      int encoding;
      QByteArray bytes;
    };
    const QList<File> files{
        {"pack.zip", 1, Binary(1)},  {"notes.txt", 2, "Plain notes\r\nsecond line\r\n"},
        {"pic.gif", 0, Binary(2)},   {"pic.bmp", 2, Binary(3)},
        {"photo.jpg", 3, Binary(4)}, {"data.bin", 0, Binary(5)},
    };
    auto* w = new fNewMail(p.composer);
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<fNewMail> window(w);
    w->show();
    for (const File& f : files) {
      p.session.Settings.AttachmentEncoding = qint16(f.encoding);
      p.prompts.ExpectFile(p.Write("files/" + f.name, f.bytes));
      w->ToolbarButton("attach")->trigger();
    }
    QCOMPARE(w->cmbAttachments->count(), files.size());
    w->nTO->setEditText(TestServers::Address(1));
    w->nCC->setEditText(TestServers::Address(2));
    w->nBCC->setEditText(TestServers::Address(3));
    w->nSubject->setText("End to end");
    w->nMessage->setPlainText("Dear friend,\nthe files are attached.");
    QTRY_VERIFY(w->ToolbarButton("send")->isEnabled());
    w->ToolbarButton("send")->trigger();
    QTRY_VERIFY(!window);
    QVERIFY2(p.prompts.Done(), qPrintable(p.prompts.Report()));
    QCOMPARE(p.status.text, QStringLiteral("Message has been sent"));

    for (int u = 1; u <= 3; ++u) {
      QVERIFY(TestServers::WaitForMail(u, 1));
      QVERIFY2(!TestServers::MailboxMessages(u).at(0).contains("\nBcc:"), "a delivered copy shows Bcc");
    }
    // What the BCC recipient fetches: the same text and the same bytes.
    std::unique_ptr<MailTransport> got = Fetch(3);
    QCOMPARE(got->HeaderSubject, QStringLiteral("End to end"));
    QCOMPARE(got->PartCount(), files.size() + 1);
    QString body;
    int matched = 0;
    for (int i = 0; i < got->PartCount(); ++i) {
      got->PartIndex = i;
      got->OpenPart();
      if (got->PartDescription == QLatin1String("Main message body")) {
        body = got->BodyLine(0);
      } else {
        const File& f = files.at(i);
        QVERIFY2(got->PartDisposition.contains(f.name), qPrintable(got->PartDisposition));
        got->OutputFile = p.Root() + "/out.bin";
        got->DecodePart(MailTransport::Destination::File);
        QCOMPARE(ReadBytes(got->OutputFile), f.bytes);
        ++matched;
      }
      got->StorePart();
    }
    QCOMPARE(matched, files.size());
    QCOMPARE(body.trimmed(), QStringLiteral("Dear friend,\r\nthe files are attached."));

    // The Sent copy and its record.
    const QList<IndexRecord> sent = p.store.ReadIndex("Sent");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).Subject, QStringLiteral("End to end"));
    QCOMPARE(sent.at(0).Correspondent, TestServers::Address(1));
    QCOMPARE(sent.at(0).ReplyAddress, TestServers::Address(1));
    QCOMPARE(sent.at(0).MsgRead, qint16(-1));
    QCOMPARE(sent.at(0).Status, QString());
    const QByteArray copy = p.Filed("Sent");
    const QByteArray delivered = TestServers::MailboxMessages(1).at(0);
    auto header = [](QByteArray m, const QByteArray& name) {
      m.prepend('\n');
      const qsizetype at = m.indexOf("\n" + name + ": ");
      return at < 0 ? QByteArray() : m.mid(at + 1, m.indexOf('\n', at + 1) - at - 1).trimmed();
    };
    QVERIFY(!header(copy, "Message-ID").isEmpty());
    QCOMPARE(header(delivered, "Message-ID"), header(copy, "Message-ID"));
    QCOMPARE(header(delivered, "Date"), header(copy, "Date"));
    QCOMPARE(p.unread, QStringList{"Sent"});
  }

  void unreachableServerQueuesThenSendQueuedMail() {
    Program p;
    p.session.Settings.SMTP = QStringLiteral("127.0.0.1:%1").arg(DeadPort());
    MailTransport t;
    Draft d{TestServers::Address(2), "", "", "Later on", "Queued text", 3};
    QCOMPARE(p.composer.Send(t, d), ComposeOutcome::Close);
    QVERIFY2(p.status.text.startsWith("Message has been queued: "), qPrintable(p.status.text));
    QCOMPARE(p.store.ReadIndex("Queued").size(), 1);

    // Still unreachable: it stays queued and the status says why.
    QCOMPARE(p.composer.SendQueuedMail(), 0);
    QVERIFY(p.status.text.contains("Later on"));
    QCOMPARE(p.store.ReadIndex("Queued").size(), 1);

    p.session.Settings.SMTP = TestServers::SmtpServer();
    QCOMPARE(p.composer.SendQueuedMail(), 1);
    QVERIFY(p.store.ReadIndex("Queued").isEmpty());
    const QList<IndexRecord> sent = p.store.ReadIndex("Sent");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).Subject, QStringLiteral("Later on"));
    QCOMPARE(sent.at(0).Correspondent, TestServers::Address(2));
    QVERIFY(TestServers::WaitForMail(2, 1));
    QVERIFY(TestServers::MailboxMessages(2).at(0).contains("Queued text"));
  }
};

TORVEL_TEST_MAIN(TestComposeNetwork)
#include "tst_compose_network.moc"
