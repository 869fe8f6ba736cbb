// Replies, replies to all, forwards and queued messages opened again: what the compose
// window is filled with, the status letter of the stored message, the quoting.
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include "compose/ComposeFixture.h"
#include "compose/Reply.h"
#include "compose/windows/ReplyWindow.h"
#include "compose/windows/fNewMail.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// Checks PrepareReply by filing raw messages in a store, running it against a compose window and
// comparing the window's fields and the stored index record with expected text. ReplyFixture puts
// a message on disk and in the folder's index, and hands back the number that PrepareReply takes
// as a string. The first two tests are table driven, while the last two run fixed sequences on a
// single window. A message has to be filed, and the session's settings and current folder set,
// before PrepareReply is called.
const QByteArray kPlain =
    "From: Ann Example <ann@x.test>\r\n"
    "To: me@y.test, bob@z.test\r\n"
    "Cc: carl@z.test\r\n"
    "Subject: Re: Hello\r\n"
    "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
    "Message-ID: <m1@x.test>\r\n"
    "References: <m0@x.test>\r\n"
    "\r\n"
    "line one\r\n"
    "\r\n"
    "line three\r\n";

// In-Reply-To comes before Reply-To: the answer address is Reply-To's value.
const QByteArray kReplyTo =
    "From: Ann Example <ann@x.test>\r\n"
    "In-Reply-To: <older@x.test>\r\n"
    "Reply-To: list@x.test\r\n"
    "To: me@y.test\r\n"
    "Subject: Hello\r\n"
    "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
    "\r\n"
    "hi\r\n";

// Text in quoted-printable Latin-1, an HTML alternative and an attachment.
const QByteArray kMultipart =
    "From: ann@x.test\r\n"
    "To: me@y.test\r\n"
    "Subject: Menu\r\n"
    "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"BB\"\r\n"
    "\r\n"
    "--BB\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "caf=E9 au lait\r\n"
    "--BB\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC\r\n"
    "--BB--\r\n";

// Starts the session in Inbox, which is also File's default folder, so Status finds a record filed
// without naming a folder.
struct ReplyFixture : ComposeFixture {
  ReplyFixture() {
    session.CurrentFolder = QStringLiteral("Inbox");
  }
  // Writes the message under the folder's next free number, then adds the matching index record.
  // The record's subject is just "s", so a subject expected in the window can only come from the
  // message's own headers. The index holds the number as a qint16, so it has to stay within 32767.
  qint32 File(const QByteArray& bytes, const QString& folder = QStringLiteral("Inbox")) {
    const qint32 n = store.NextMessageNumber(folder);
    WriteBytes(store.MessagePath(folder, n), bytes);
    IndexRecord r;
    r.Subject = QStringLiteral("s");
    r.MsgNumber = qint16(n);
    store.AppendIndexRecord(folder, r);
    return n;
  }
  // Looks in the session's current folder, not in the folder given to File, and dereferences the
  // result unchecked: the record must exist there.
  QString Status(qint32 n) { return store.FindIndexRecord(session.CurrentFolder, n)->Status; }
};

// The date is the message's Date header word for word, with no conversion to local time, and the
// trailing space is part of the expected text.
const QString kIntro = QStringLiteral("On Tue, 15 Dec 2026 10:00:00 +0000 you penned the following: ");

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after. Fixture and window are locals, so no row sees what another left
// behind.
class TestReply : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void prepare_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<bool>("asAttachment");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("attachments");

    const QString kept = QStringLiteral("kept@w.test");  // what the To box held before
    // The subject already starts with "Re: " and still gets another. Blank lines carry the mark
    // too, and the message's final line break adds no extra marked line.
    QTest::newRow("reply") << kPlain << "reply" << "> " << false << "Ann Example <ann@x.test>" << ""
                           << "Re: Re: Hello"
                           << kIntro + "\n> \n> Original Recipients:\n> \n> line one\n> \n> line three"
                           << "R" << "";
    // An empty mark leaves the same lines in the same order, only without a prefix.
    QTest::newRow("reply, no marking") << kPlain << "reply" << "" << false << "Ann Example <ann@x.test>" << ""
                                       << "Re: Re: Hello"
                                       << kIntro + "\n\nOriginal Recipients:\n\nline one\n\nline three"
                                       << "R" << "";
    QTest::newRow("reply to Reply-To") << kReplyTo << "reply" << "-> " << false << "list@x.test" << ""
                                       << "Re: Hello"
                                       << kIntro + "\n-> \n-> Original Recipients:\n-> \n-> hi" << "R" << "";
    QTest::newRow("reply all") << kPlain << "replyall" << "> " << false
                               << "Ann Example <ann@x.test>,me@y.test, bob@z.test" << "carl@z.test"
                               << "Re: Re: Hello" << kIntro + "\n> \n> line one\n> \n> line three" << "A" << "";
    // A forward leaves the To box alone and lists sender, To and Cc in the body instead.
    QTest::newRow("forward quoted") << kPlain << "forward" << "> " << false << kept << ""
                                    << "Fwd: Re: Hello"
                                    << kIntro + "\n> \n> Original Recipients:\n"
                                                "> Ann Example <ann@x.test>,me@y.test, bob@z.test, carl@z.test\n"
                                                "> line one\n> \n> line three"
                                    << "F" << "";
    // With the original attached, the quoted text is replaced by a single empty marked line.
    QTest::newRow("forward attached") << kPlain << "forward" << "> " << true << kept << "" << "Fwd: Re: Hello"
                                      << kIntro + "\n> \n> Original Recipients:\n"
                                                  "> Ann Example <ann@x.test>,me@y.test, bob@z.test, carl@z.test\n> "
                                      << "F" << "Original Message";
    // The byte E9 must arrive as é, and a.bin is neither quoted nor carried over as an attachment.
    QTest::newRow("decoded text, never MIME") << kMultipart << "reply" << "> " << false << "ann@x.test" << ""
                                              << "Re: Menu"
                                              << kIntro + "\n> \n> Original Recipients:\n> \n> caf\u00e9 au lait"
                                              << "R" << "";
    // A queued message gets its own recipients back and its subject without a new prefix, yet the
    // body is still introduced and marked.
    QTest::newRow("queued") << kPlain << "queued" << "> " << false << "me@y.test, bob@z.test" << "carl@z.test"
                            << "Re: Hello" << kIntro + "\n> \n> line one\n> \n> line three" << "Q" << "";
  }
  void prepare() {
    QFETCH(QByteArray, message);
    QFETCH(QString, action);
    QFETCH(QString, mark);
    QFETCH(bool, asAttachment);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, letter);
    QFETCH(QString, attachments);

    ReplyFixture f;
    f.session.Settings.ForwardReplyCharacter = mark;
    f.session.Settings.ReplyAsAttachment = asAttachment ? "True" : "False";
    const qint32 n = f.File(message);
    fNewMail w(f.composer);
    // Filled in beforehand so that each row shows whether the action replaces the To box or keeps
    // it.
    w.nTO->setEditText(QStringLiteral("kept@w.test"));
    QStringList listed;
    bool plain = false;
    ReplyHooks hooks;
    hooks.FillMessageList = [&](const QString& folder) { listed << folder; };
    hooks.TrayToPlain = [&] { plain = true; };
    PrepareReply(w, f.store, QString::number(n), action, hooks);

    QCOMPARE(w.nTO->currentText(), to);
    QCOMPARE(w.nCC->currentText(), cc);
    QCOMPARE(w.nSubject->text(), subject);
    QCOMPARE(w.nMessage->toPlainText(), body);
    QCOMPARE(f.Status(n), letter);
    QStringList attached;
    for (int i = 0; i < w.cmbAttachments->count(); ++i) attached << w.cmbAttachments->itemText(i);
    QCOMPARE(attached.join(QLatin1Char('|')), attachments);
    // Comparing the whole list proves that the hook ran exactly once, for Inbox.
    QCOMPARE(listed, QStringList{QStringLiteral("Inbox")});
    QVERIFY(plain);
  }

  // Reply to all leaves out the user's own addresses and copies Bcc only from the
  // user's own mail; a forward's recipients never name Bcc.
  void replyAllAndForwardRecipients_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("bcc");
    QTest::newRow("received: Bcc ignored, own addresses out")
        << "Inbox" << "replyall" << "Ann Example <ann@x.test>,bob@z.test" << "carl@z.test" << "";
    // The sender is the user, so To starts with the other recipient, not with the From address.
    QTest::newRow("own sent mail: Bcc kept, not to himself")
        << "Sent" << "replyall" << "bob@z.test" << "carl@z.test" << "hidden@z.test";
    QTest::newRow("queued mail: Bcc kept") << "Queued" << "replyall" << "bob@z.test" << "carl@z.test"
                                           << "hidden@z.test";
    QTest::newRow("forward") << "Sent" << "forward" << "" << "" << "";
  }
  void replyAllAndForwardRecipients() {
    QFETCH(QString, folder);
    QFETCH(QString, action);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, bcc);
    ReplyFixture f;
    f.session.Settings.ReplyAddress = QStringLiteral("me@y.test");
    f.session.Settings.ReplyAsAttachment = QStringLiteral("False");
    const bool sent = folder != QLatin1String("Inbox");
    const QByteArray from = sent ? "Me <me@y.test>" : "Ann Example <ann@x.test>";
    const qint32 n = f.File("From: " + from + "\r\nTo: me@y.test, bob@z.test\r\nCc: Me Too <ME@Y.test>, carl@z.test\r\n"
                            "Bcc: hidden@z.test\r\nSubject: Hi\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\ntext\r\n",
                            folder);
    // PrepareReply is given a number but no folder, and the fixture starts in Inbox, so the folder
    // is switched first.
    f.session.CurrentFolder = folder;
    fNewMail w(f.composer);
    PrepareReply(w, f.store, QString::number(n), action);
    QCOMPARE(w.nTO->currentText(), to);
    QCOMPARE(w.nCC->currentText(), cc);
    QCOMPARE(w.nBCC->currentText(), bcc);
    QVERIFY2(!w.nMessage->toPlainText().contains("hidden"), qPrintable(w.nMessage->toPlainText()));
  }

  // A reply threads under the message it answers; a second reply adds no second "R".
  void replyTwice() {
    ReplyFixture f;
    const qint32 n = f.File(kPlain);
    fNewMail w(f.composer);
    PrepareReply(w, f.store, QString::number(n), QStringLiteral("reply"));
    PrepareReply(w, f.store, QString::number(n), QStringLiteral("reply"));
    QCOMPARE(f.Status(n), QStringLiteral("R"));

    // The built message must name m1 as its parent and append it to the references m1 already had,
    // giving m0 and then m1.
    const QByteArray built =
        f.composer.BuildMessage(w.CurrentDraft(), QStringLiteral("a@b.test"), QString(), QString()).Build();
    QVERIFY2(built.contains("In-Reply-To: <m1@x.test>"), built.constData());
    QVERIFY2(built.contains("References: <m0@x.test> <m1@x.test>"), built.constData());
  }

  // No number (nothing selected), or a message that cannot be read: the window stays
  // empty and no letter is set.
  void nothingToAnswer() {
    ReplyFixture f;
    fNewMail w(f.composer);
    PrepareReply(w, f.store, QString(), QStringLiteral("reply"));
    QCOMPARE(w.nSubject->text(), QString());
    QCOMPARE(w.nMessage->toPlainText(), QString());

    const qint32 n = f.File(kPlain);
    // Only the message file goes; its index record stays, so the status can still be read
    // afterwards.
    QFile::remove(f.store.MessagePath(QStringLiteral("Inbox"), n));
    // The expected prompt is registered before the call that raises it.
    f.prompts.ExpectMsgContaining(QString(), QStringLiteral("TORVEL Error"));
    PrepareReply(w, f.store, QString::number(n), QStringLiteral("reply"));
    QCOMPARE(w.nSubject->text(), QString());
    QCOMPARE(f.Status(n), QString());
  }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file,
// not in a header.
TORVEL_TEST_MAIN(TestReply)
#include "tst_reply.moc"
