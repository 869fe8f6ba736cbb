// End to end: a message written in the compose window goes through the test Postfix,
// comes back from Dovecot, and its copies are filed; an unreachable server queues it
// and "Send Queued Mail" sends it later.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QTextCursor>
#include <QTextEdit>

#include "common/TestServers.h"
#include "compose/ComposeFixture.h"
#include "compose/windows/ReplyWindow.h"
#include "compose/windows/fNewMail.h"
#include "transport/MailMessage.h"
#include "transport/WireClient.h"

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
  // Files a message as it came (no Torvel queued it) with its record.
  qint32 File(const QString& folder, const QByteArray& bytes, const QString& subject) {
    const qint32 n = store.NextMessageNumber(folder);
    WriteBytes(store.MessagePath(folder, n), bytes);
    IndexRecord r;
    r.Subject = subject;
    r.MsgNumber = qint16(n);
    store.AppendIndexRecord(folder, r);
    return n;
  }
};

// The user's first message on the POP3 server, read by value.
MailMessage Fetch(int user) {
  Pop3Client c;
  c.ServerHost = TestServers::Pop3Server();
  c.AccountName = TestServers::User(user);
  c.AccountPassword = TestServers::Password(user);
  c.Connect();
  c.MessageCount();
  const QByteArray bytes = c.RetrieveMessage(1);
  c.Disconnect();
  return MailMessage::FromBytes(bytes);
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
    const MailMessage got = Fetch(3);
    QCOMPARE(got.HeaderSubject, QStringLiteral("End to end"));
    QCOMPARE(got.PartCount(), files.size() + 1);
    QString body;
    int matched = 0;  // the text comes first, then the files in the order attached
    for (int i = 0; i < got.PartCount(); ++i) {
      const MailMessage::Fields part = got.PartFields(i);
      if (i == 0) {
        QCOMPARE(part.PartDescription, QStringLiteral("Main message body"));
        body = got.BodyLines(i).value(0);
      } else {
        const File& f = files.at(matched);
        QVERIFY2(part.PartDisposition.contains(f.name), qPrintable(part.PartDisposition));
        const QString out = p.Root() + "/out.bin";
        got.DecodeToFile(i, out);
        QCOMPARE(ReadBytes(out), f.bytes);
        ++matched;
      }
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
    Draft d{TestServers::Address(2), "", "", "Later on", "Queued text", 3};
    QCOMPARE(p.composer.Send(d), ComposeOutcome::Close);
    QVERIFY2(p.status.text.startsWith("Message has been queued: "), qPrintable(p.status.text));
    QCOMPARE(p.store.ReadIndex("Queued").size(), 1);

    // Still unreachable: it stays queued and the status says why.
    QCOMPARE(p.composer.SendQueuedMail(), 0);
    QVERIFY(p.status.text.contains("Later on"));
    QCOMPARE(p.store.ReadIndex("Queued").size(), 1);

    // A message that a rule or a drag put into Queued is not Torvel's to send, whatever
    // mark its writer forged: it stays and is named.
    p.File("Queued", "From: stranger@example.com\r\nTo: " + TestServers::Address(3).toUtf8() +
                         "\r\nSubject: Foreign\r\nX-Torvel-Queued: 0123456789abcdef0123456789abcdef\r\n\r\nspam\r\n",
           "Foreign");

    p.session.Settings.SMTP = TestServers::SmtpServer();
    QCOMPARE(p.composer.SendQueuedMail(), 1);
    const QList<IndexRecord> left = p.store.ReadIndex("Queued");
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).Subject, QStringLiteral("Foreign"));
    QVERIFY2(p.status.text.contains("Foreign"), qPrintable(p.status.text));
    const QList<IndexRecord> sent = p.store.ReadIndex("Sent");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).Subject, QStringLiteral("Later on"));
    QCOMPARE(sent.at(0).Correspondent, TestServers::Address(2));
    QVERIFY(TestServers::WaitForMail(2, 1));
    const QByteArray delivered = TestServers::MailboxMessages(2).at(0);
    QVERIFY(delivered.contains("Queued text"));
    QVERIFY2(!delivered.toLower().contains("x-torvel-queued"), delivered.constData());
    QVERIFY(!TestServers::WaitForMail(3, 1, 3));
  }

  // With "Secure" on, the Sent and the Queued copies are filed with their text encoded
  // and their records saying so; the queued message still goes out in clear.
  void secureCopiesAreEncoded() {
    Program p;
    p.session.Settings.Secure = QStringLiteral("True");
    auto stored = [&](const QString& folder) {
      const QList<IndexRecord> recs = p.store.ReadIndex(folder);
      if (recs.size() != 1 || recs.at(0).Secure != -1) return QByteArray("no encoded record");
      return ReadBytes(p.store.MessagePath(folder, recs.at(0).MsgNumber));
    };
    auto* w = new fNewMail(p.composer);
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<fNewMail> window(w);
    w->show();
    w->nTO->setEditText(TestServers::Address(1));
    w->nSubject->setText("Sealed");
    w->nMessage->setPlainText("Private words");
    QTRY_VERIFY(w->ToolbarButton("send")->isEnabled());
    w->ToolbarButton("send")->trigger();
    QTRY_VERIFY(!window);
    QCOMPARE(p.status.text, QStringLiteral("Message has been sent"));
    QVERIFY(TestServers::WaitForMail(1, 1));
    QVERIFY(TestServers::MailboxMessages(1).at(0).contains("Private words"));
    const QByteArray sentCopy = stored("Sent");
    QVERIFY2(sentCopy.contains("BinHex") && !sentCopy.contains("Private words"), sentCopy.constData());

    p.session.Settings.SMTP = QStringLiteral("127.0.0.1:%1").arg(DeadPort());
    Draft d{TestServers::Address(2), "", "", "Later on", "Queued words", 3};
    QCOMPARE(p.composer.Send(d), ComposeOutcome::Close);
    const QByteArray queuedCopy = stored("Queued");
    QVERIFY2(queuedCopy.contains("BinHex") && !queuedCopy.contains("Queued words"), queuedCopy.constData());

    p.session.Settings.SMTP = TestServers::SmtpServer();
    QCOMPARE(p.composer.SendQueuedMail(), 1);
    QVERIFY(TestServers::WaitForMail(2, 1));
    const QByteArray delivered = TestServers::MailboxMessages(2).at(0);
    QVERIFY2(delivered.contains("Queued words"), delivered.constData());
  }

  // No Bcc leaves with a forward (attached, the default) or a reply to all, the user
  // does not write to himself, the user's note comes before the forwarded message, and
  // the lines Torvel added when storing stay at home: so says what the test Postfix
  // delivers.
  void noBccLeavesWithForwardOrReply() {
    Program p;
    p.session.Settings.ReplyAsAttachment = QStringLiteral("True");
    const QByteArray me = TestServers::Address(1).toUtf8(), friend2 = TestServers::Address(2).toUtf8(),
                     hidden = TestServers::Address(3).toUtf8();
    const QByteArray date = "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n";
    const qint32 mine = p.File("Sent", "From: Tess Ter <" + me + ">\r\nTo: " + friend2 + "\r\nBcc: " + hidden +
                                           "\r\nSubject: Plans\r\n" + date + "\r\nThe plans.\r\n",
                               "Plans");
    const qint32 theirs = p.File("Inbox", "X-UIDL: 00000042\r\nFrom: Sam <" + friend2 + ">\r\nTo: " + me +
                                              "\r\nBcc: " + hidden + "\r\nSubject: Party\r\n" + date +
                                              "\r\nCome along.\r\n",
                                 "Party");
    auto send = [&](const QString& folder, qint32 n, const QString& action, const QString& to) {
      p.session.CurrentFolder = folder;
      auto* w = new fNewMail(p.composer);
      w->setAttribute(Qt::WA_DeleteOnClose);
      QPointer<fNewMail> window(w);
      w->show();
      PrepareReply(*w, p.store, QString::number(n), action);
      if (!to.isEmpty()) w->nTO->setEditText(to);
      QCOMPARE(w->nBCC->currentText(), QString());
      QTextCursor(w->nMessage->document()).insertText("My note.\n");
      QTRY_VERIFY(w->ToolbarButton("send")->isEnabled());
      w->ToolbarButton("send")->trigger();
      QTRY_VERIFY(!window);
      QCOMPARE(p.status.text, QStringLiteral("Message has been sent"));
    };
    send("Sent", mine, "forward", TestServers::Address(2));
    QVERIFY(TestServers::WaitForMail(2, 1));
    send("Inbox", theirs, "replyall", QString());
    QVERIFY(TestServers::WaitForMail(2, 2));
    QVERIFY(!TestServers::WaitForMail(3, 1, 3));
    QCOMPARE(TestServers::MailboxCount(1), 0);
    for (QByteArray m : TestServers::MailboxMessages(2)) {
      QVERIFY2(!m.contains(hidden) && !m.contains("X-UIDL") && !m.contains("00000042"), m.constData());
      m.replace("\r\n", "\n");
      if (m.contains("Subject: Fwd: Plans")) {
        QVERIFY2(m.contains("message/rfc822"), m.constData());
        QVERIFY2(m.indexOf("My note.") < m.indexOf("message/rfc822"), m.constData());
        QVERIFY2(m.contains("\n\nThe plans.\n"), m.constData());
      } else {
        QVERIFY2(m.contains("Subject: Re: Party"), m.constData());
      }
    }
  }
};

TORVEL_TEST_MAIN(TestComposeNetwork)
#include "tst_compose_network.moc"
