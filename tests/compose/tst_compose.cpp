// Assembly of the outgoing message, Send and Queue without a server, and the compose
// window's own behaviour.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTextEdit>
#include <QToolBar>
#include <QPointer>
#include <QSet>

#include "compose/AutoMail.h"
#include "compose/ComposeFixture.h"
#include "compose/windows/fNewMail.h"
#include "rules/Rules.h"
#include "transport/MailMessage.h"

using namespace torvel;
using namespace torvel::test;

// Checks composing from the bottom up: first the text helpers and the bytes of a built message,
// then the Composer's Send and Queue, then the window that drives them. A function ending in _data
// supplies rows, and Qt Test runs the function of the same name once per row. Tests that need
// files, settings or a window build their own ComposeFixture. Its SMTP address has no listener, so
// a Send that gets past its questions ends as a record in "Queued", where the tests read it back.
// Answers to dialogs must be scripted before the action that asks, and prompts.Done() afterwards
// tells whether they were all used.
class TestCompose : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows are written for width 10, which wrap() passes. A line breaks after the last blank
  // within its first 10 characters, and that blank stays at the end of the upper line.
  void wrap_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("wrapped");
    const QString s = QStringLiteral("Hello");
    QTest::newRow("blank before width") << s << "abc defghijkl" << "abc \ndefghijkl";
    // The blank at position 10 ends the first line. The two blanks after it are dropped, so the
    // next line starts with "xyz" and not with an indent.
    QTest::newRow("blank at width, rest trimmed") << s << "abcdefghi   xyz" << "abcdefghi \nxyz";
    QTest::newRow("three words") << s << "abcd efgh ijkl" << "abcd efgh \nijkl";
    QTest::newRow("exactly the width") << s << "abcd efghi" << "abcd efghi";
    // The first blank is at position 17, beyond the width. A line with no blank in its first 10
    // characters is left whole and is not broken at the later blank either.
    QTest::newRow("no blank stays whole") << s << "abcdefghijklmnop qr" << "abcdefghijklmnop qr";
    QTest::newRow("blank only at position 1") << s << " bcdefghijklmn" << " \nbcdefghijklmn";
    // Each line is wrapped by itself, and the CR LF between lines comes out as a plain LF.
    QTest::newRow("several lines, CR LF") << s << "abc defghijkl\r\nshort\r\nabcd efgh ijkl"
                                          << "abc \ndefghijkl\nshort\nabcd efgh \nijkl";
    // The remainder is wrapped again. "aa bb cc d" has its last blank at 9, which leaves "dd ee ff
    // gg hh"; that has its last blank at 9 too, which leaves "gg hh".
    QTest::newRow("long line twice") << s << "aa bb cc dd ee ff gg hh" << "aa bb cc \ndd ee ff \ngg hh";
    QTest::newRow("Re: not wrapped") << "Re: x" << "abc defghijkl" << "abc defghijkl";
    QTest::newRow("Fwd: not wrapped") << "Fwd: x" << "abc defghijkl" << "abc defghijkl";
    // The prefix test is case-sensitive: only "Re:" and "Fwd:" as spelled in the two rows above
    // keep the text from being wrapped, so "RE:" and "re:" count as ordinary subjects.
    QTest::newRow("RE: wrapped") << "RE: x" << "abc defghijkl" << "abc \ndefghijkl";
    QTest::newRow("re: wrapped") << "re: x" << "abc defghijkl" << "abc \ndefghijkl";
  }
  void wrap() {
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, wrapped);
    QCOMPARE(WrapBody(subject, body, 10), wrapped);
  }

  void readTextFile() {
    ComposeFixture f;
    // LF, a lone CR and CR LF each count as one line end and come back as CR LF. The last line end
    // is dropped, so text added behind the result continues on the line of "four".
    QCOMPARE(ReadTextFile(f.Write("a.txt", "one\r\ntwo\nthree\rfour\r\n")),
             QStringLiteral("one\r\ntwo\r\nthree\r\nfour"));
    QCOMPARE(ReadTextFile(f.Root() + "/missing.txt"), QString());
    QCOMPARE(ReadTextFile(QString()), QString());
  }

  // The number is the user's encoding setting: 0 gives base64, 1 mac-binhex40, 2 quoted-printable
  // and 3 x-uuencode. The image rows from the program's own table carry no parameters and are
  // shown inline; types found through the system get a name parameter and go as attachments.
  void attachment_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("cte");
    QTest::addColumn<QString>("disposition");
    QTest::newRow("zip base64") << "pack.zip" << 0 << "application/x-zip-compressed" << "name=\"pack.zip\""
                                << "base64" << "attachment; filename=\"pack.zip\"";
    QTest::newRow("zip binhex") << "pack.zip" << 1 << "application/x-zip-compressed" << "name=\"pack.zip\""
                                << "mac-binhex40" << "attachment; filename=\"pack.zip\"";
    // Text goes as 7bit whatever the setting: the 2 here would otherwise give quoted-printable.
    QTest::newRow("txt ignores the setting") << "notes.txt" << 2 << "text/plain" << "charset=us-ascii" << "7bit"
                                             << "inline; filename=\"notes.txt\"";
    QTest::newRow("JPG") << "photo.JPG" << 3 << "image/jpg" << "" << "x-uuencode" << "inline; filename=\"photo.JPG\"";
    QTest::newRow("gif") << "a.gif" << 0 << "image/gif" << "" << "base64" << "inline; filename=\"a.gif\"";
    QTest::newRow("bmp") << "a.bmp" << 2 << "image/bmp" << "" << "quoted-printable" << "inline; filename=\"a.bmp\"";
    // Where the table is silent, the file's type as the system knows it.
    QTest::newRow("jpeg by its type") << "photo.jpeg" << 0 << "image/jpeg" << "name=\"photo.jpeg\""
                                      << "base64" << "attachment; filename=\"photo.jpeg\"";
    QTest::newRow("pdf by its type") << "report.PDF" << 2 << "application/pdf" << "name=\"report.PDF\""
                                     << "quoted-printable" << "attachment; filename=\"report.PDF\"";
    // The extension is taken from the first dot. "tar.zip" is not in the table, so the system's
    // application/zip is used and not the application/x-zip-compressed that "pack.zip" gets.
    QTest::newRow("first dot") << "data.tar.zip" << 0 << "application/zip" << "name=\"data.tar.zip\""
                               << "base64" << "attachment; filename=\"data.tar.zip\"";
    QTest::newRow("no dot") << "blob" << 0 << "application/octet-stream" << "name=\"blob\"" << "base64"
                            << "attachment; filename=\"blob\"";
    // Any other setting leaves the transport its own choice.
    QTest::newRow("other encoding value") << "x.bin" << 7 << "application/octet-stream" << "name=\"x.bin\"" << "base64"
                                          << "attachment; filename=\"x.bin\"";
  }
  void attachment() {
    QFETCH(QString, name);
    QFETCH(int, encoding);
    QFETCH(QString, type);
    QFETCH(QString, params);
    QFETCH(QString, cte);
    QFETCH(QString, disposition);
    ComposeFixture f;
    // The extra directory is there so that the last check can see whether any of the path leaks
    // into the message. AttachFile returns the bare name.
    const QString path = f.Write("dir/" + name, "line one\r\n");
    OutgoingMessage t;
    QCOMPARE(t.AttachFile(path, encoding), name);
    const QByteArray b = t.Build();
    QVERIFY2(b.contains("Content-Type: multipart/mixed; boundary="), b.constData());
    // The part's header lines as the program writes them.
    const QByteArray part = "Content-Type: " + type.toUtf8() + (params.isEmpty() ? "" : "; " + params.toUtf8()) +
                            "\r\nContent-Transfer-Encoding: " + cte.toUtf8() +
                            "\r\nContent-Disposition: " + disposition.toUtf8() + "\r\n";
    // The three header lines are compared as one block, so their order and the absence of anything
    // between them are checked as well.
    QVERIFY2(b.contains(part), b.constData());
    // The directory of the file never reaches the message.
    QVERIFY(!b.contains("dir/"));
  }

  void attachmentsShareOneBoundaryAndNonAsciiNames() {
    ComposeFixture f;
    OutgoingMessage t;
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 41, 5));
    t.AttachFile(f.Write("a.gif", "GIF89a"), 0, when);
    t.AttachFile(f.Write(QStringLiteral("Übersicht.txt"), "plain\r\n"), 0, when.addSecs(60));
    QCOMPARE(t.Attachments.size(), 2);
    // The boundary is made from the time of the first attachment and then kept. It begins with day
    // 07, hour 09 and minute 41; the second file, attached at 09:42:05, does not change it.
    QCOMPARE(t.Boundary, QStringLiteral("070941412605_boundary"));
    const QByteArray bytes = t.Build();
    QVERIFY(bytes.contains("Content-Type: multipart/mixed; boundary=070941412605_boundary\r\n"));
    // One opening delimiter for each of the two files. The closing delimiter has "--" before its
    // line end and is not counted, and as there is no text there is no part for it.
    QCOMPARE(bytes.count("--070941412605_boundary\r\n"), 2);
    QVERIFY2(bytes.contains("filename*=UTF-8''%C3%9Cbersicht.txt"), bytes.constData());
  }

  // A forwarded message file goes out without its Bcc lines and the lines Torvel added
  // when it stored it; everything else stays byte for byte.
  void forwardedMessageLeavesStoredLinesAtHome() {
    ComposeFixture f;
    const QByteArray kept = "From: Tess <tester@torvel.test>\r\nTo: ann@x.test\r\n";
    const QByteArray rest = "Subject: Plans\r\nX-Note: bcc: stays\r\n\r\nBcc: in the body stays\r\n";
    // The Bcc field is folded over two lines, so its continuation must go with it. The name in
    // small letters shows that case does not matter when the stored lines are matched.
    const QByteArray stored = "X-UIDL: 0000abcd\r\n" + kept + "Bcc: hidden@z.test,\r\n  other@z.test\r\n" +
                              "x-torvel-queued: 0123\r\n" + rest;
    OutgoingMessage t;
    QCOMPARE(t.AttachForwardedMessage(f.Write("Sent/MS00000001.MSG", stored)), QStringLiteral("Original Message"));
    const QByteArray b = t.Build();
    // The two kept pieces must be adjacent in the result, which shows that the removed lines leave
    // no gap. It also shows that "bcc:" inside another field's value, or "Bcc:" in the body, is
    // not taken for a header.
    QVERIFY2(b.contains(kept + rest), b.constData());
    for (const char* gone : {"hidden@", "other@", "X-UIDL", "0000abcd", "0123"})
      QVERIFY2(!b.contains(gone), gone);
  }

  void unreadableAttachmentAddsNothing() {
    ComposeFixture f;
    OutgoingMessage t;
    // Two ways to get no attachment: a chosen file that cannot be read, which is reported in a
    // message box, and a cancelled dialog, which is silent. The caller sees an empty name for
    // both.
    f.prompts.ExpectFile(f.Root() + "/gone.zip", "Mail Attachment");
    f.prompts.ExpectMsgContaining("gone.zip", "TORVEL Error");
    QCOMPARE(AddAttachment(t, f.session, f.prompts, f.composer.CurrentMessage), QString());
    QVERIFY(t.Attachments.isEmpty());
    f.prompts.ExpectFile(std::nullopt);
    QCOMPARE(AddAttachment(t, f.session, f.prompts, f.composer.CurrentMessage), QString());
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  // Kind 1 is a delivery receipt and kind 2 a read receipt, each with its own request fields.
  // "ask" is true when the requested address is not the sender's own, and the address is returned
  // as the request wrote it.
  void receiptDestination_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");  // empty: no receipt
    QTest::addColumn<bool>("ask");
    const QString sam = QStringLiteral("Sam <sam@x.test>");
    // Addresses are compared without regard to case: SAM@ matches sam@ in From, yet the result
    // keeps the capitals.
    QTest::newRow("read, to the sender") << QByteArray("Disposition-Notification-To: Sam <SAM@x.test>\r\n") << sam
                                         << 2 << "SAM@x.test" << false;
    QTest::newRow("read, old field") << QByteArray("Confirm-Reading-To: sam@x.test\r\n") << sam << 2
                                     << "sam@x.test" << false;
    QTest::newRow("read, elsewhere") << QByteArray("Reply-To: sam@x.test\r\nDisposition-Notification-To: eve@y.test\r\n")
                                     << sam << 2 << "eve@y.test" << true;
    // Return-Path counts as the sender's own address beside From, so a request that names it needs
    // no question.
    QTest::newRow("read, the envelope sender")
        << QByteArray("Return-Path: <bounce@x.test>\r\nDisposition-Notification-To: bounce@x.test\r\n") << sam << 2
        << "bounce@x.test" << false;
    // One foreign address among several is enough to ask, although the first is the sender's.
    QTest::newRow("read, two addresses")
        << QByteArray("Disposition-Notification-To: sam@x.test, eve@y.test\r\n") << sam << 2
        << "sam@x.test, eve@y.test" << true;
    QTest::newRow("delivery, to the sender") << QByteArray("Return-Receipt-To: sam@x.test\r\n") << sam << 1
                                             << "sam@x.test" << false;
    QTest::newRow("delivery, elsewhere") << QByteArray("Return-Receipt-To: eve@y.test\r\n") << sam << 1
                                         << "eve@y.test" << true;
    // Kind 1 ignores the field for read receipts, and Reply-To is never used in place of a missing
    // request.
    QTest::newRow("delivery: a read request is none")
        << QByteArray("Disposition-Notification-To: sam@x.test\r\nReply-To: sam@x.test\r\n") << sam << 1 << ""
        << false;
    QTest::newRow("no request, Reply-To only") << QByteArray("Reply-To: sam@x.test\r\n") << sam << 2 << "" << false;
  }
  void receiptDestination() {
    QFETCH(QByteArray, header);
    QFETCH(QString, from);
    QFETCH(int, kind);
    QFETCH(QString, address);
    QFETCH(bool, ask);
    const auto target = ReceiptDestination(QString::fromUtf8(header), from, kind);
    QCOMPARE(target.has_value(), !address.isEmpty());
    // No target is the expected result in some rows, and the optional must not be read then.
    if (!target) return;
    QCOMPARE(target->Address, address);
    QCOMPARE(target->NeedsAsking, ask);
  }

  void bodyAndHeaders() {
    ComposeFixture f;
    f.session.Settings.SignatureFile = f.Write("sig.txt", "-- \r\nTess\r\n");
    f.composer.CurrentMessage.Addressee = QStringLiteral("earlier@torvel.test");
    {  // single part: the text itself, signature wrapped along; the draft stays as written
      const Draft d{"a@b.c", "", "", "Hi", "Body text\n", 5};
      const OutgoingMessage m = f.composer.BuildMessage(d, "a@b.c", "", "");
      // The signature is joined directly to the text, without a separator of its own. Its file's
      // CR LF become LF and its last line end is dropped, so "-- \r\nTess\r\n" is added as "--
      // \nTess".
      QCOMPARE(m.Body, QStringLiteral("Body text\n-- \nTess"));
      QCOMPARE(d.Body, QStringLiteral("Body text\n"));
      QVERIFY(m.Attachments.isEmpty());
      QCOMPARE(m.From, QStringLiteral("Tess Ter<tester@torvel.test>"));
      QCOMPARE(m.ReplyTo, m.From);
      const QByteArray b = Built(f.composer, d);
      QVERIFY(b.contains("X-Mailer: TORVEL Ver 1.4.0\r\n"));
      QVERIFY(b.contains("Priority: 5\r\n"));
      QVERIFY(!b.contains("Sender:"));
      QVERIFY(!b.contains("Main message body"));
      // A second attempt adds nothing twice.
      const QByteArray again = Built(f.composer, d);
      QCOMPARE(again.count("Tess\r\n"), 1);
      QCOMPARE(again.count("Priority:"), 1);
    }
    // Without this the signature would be added to the texts below, and the last block needs a
    // text that is really empty.
    f.session.Settings.SignatureFile.clear();
    {  // with attachments: the text becomes the first part, once, before what is attached
      OutgoingMessage attached;
      attached.AttachFile(f.Write("x.bin", "\x01\x02"), 0);
      attached.AttachForwardedMessage(f.Write("fwd.msg", "From: a@b.c\r\nSubject: Old\r\n\r\nold text\r\n"));
      Draft d{"a@b.c", "", "", "Hi", "My note", 3};
      d.Attachments = attached.Attachments;
      // The boundary was fixed when the first file was attached and is copied with the list, so
      // that the delimiters can be counted below.
      d.Boundary = attached.Boundary;
      // Built once and thrown away on purpose: if building put the text part into the draft's own
      // list, the second build would hold four parts and not three.
      Built(f.composer, d);
      const QByteArray b = Built(f.composer, d);
      const MailMessage read = MailMessage::FromBytes(b);
      QCOMPARE(read.PartCount(), 3);
      QStringList order;
      for (int i = 0; i < 3; ++i) {
        const MailMessage::Fields p = read.PartFields(i);
        // The text part is known by its description, the others by their content type, so a single
        // list shows both that the text comes first and that the files keep their order.
        order << (i == 0 ? p.PartDescription : p.ContentType + "/" + p.ContentSubtype);
      }
      QCOMPARE(order, (QStringList{"Main message body", "application/octet-stream", "message/rfc822"}));
      QVERIFY2(b.indexOf("My note") < b.indexOf("old text"), b.constData());
      QCOMPARE(b.count("--" + attached.Boundary.toUtf8() + "\r\n"), 3);
    }
    {  // attachments and no text: no body part
      OutgoingMessage attached;
      attached.AttachFile(f.Write("x.bin", "\x01\x02"), 0);
      Draft d{"a@b.c", "", "", "Hi", "", 3};
      d.Attachments = attached.Attachments;
      QCOMPARE(MailMessage::FromBytes(Built(f.composer, d)).PartCount(), 1);
    }
  }

  // For outgoing mail the roles are swapped: RuleFrom is looked for in To, and RuleTo in From. A
  // rule that files Bob's mail thus files the mail to Bob too. The match is a case-sensitive
  // substring, and empty fields are passed over: the "no match" row has two of them and still
  // fails on "carol".
  void sendRules_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("RuleFrom matches To") << "bob@x.y" << "" << "" << "Friends" << "Friends";
    QTest::newRow("RuleTo matches From") << "" << "tester@" << "" << "Mine" << "Mine";
    QTest::newRow("subject") << "" << "" << "Invoice" << "Bills" << "Bills";
    QTest::newRow("case counts") << "BOB@x.y" << "" << "" << "Friends" << "Inbox";
    // The rule matches here, but a rule without a folder gives Inbox, the same result as no match.
    QTest::newRow("empty folder") << "bob" << "" << "" << "" << "Inbox";
    QTest::newRow("no match") << "carol" << "" << "" << "Friends" << "Inbox";
  }
  void sendRules() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, subject);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    ComposeFixture f;
    RuleRecord r;
    r.RuleName = "r";
    r.RuleFrom = from;
    r.RuleTo = to;
    r.RuleSubject = subject;
    r.RuleFolder = folder;
    QVERIFY(AppendRule(f.session, r));
    OutgoingMessage t;
    t.To = "bob@x.y";
    t.From = "Tess Ter<tester@torvel.test>";
    t.Subject = "Invoice 7";
    QCOMPARE(f.composer.search_for_send_rules(t), expected);
    QVERIFY(f.ErrorLog().isEmpty());
  }

  // No rule is appended, so there is no rules file. The search still answers Inbox, but it logs
  // the failure once, unlike a search that merely finds no match.
  void sendRulesWithoutRulesFileLogs() {
    ComposeFixture f;
    QCOMPARE(f.composer.search_for_send_rules(OutgoingMessage()), QStringLiteral("Inbox"));
    QCOMPARE(f.ErrorLog().count("search_for_send_rules"), 1);
  }

  void subjectQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("No keeps the window") << int(Answer::No) << false;
    QTest::newRow("Yes sends as no subject") << int(Answer::Yes) << true;
  }
  void subjectQuestion() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    ComposeFixture f;
    f.prompts.ExpectMsg(
        "No subject has been specified in this message.\r\nDo you want to sent this message without\r\na subject?\r\n",
        "TORVEL Warning", Answer(answer));
    Draft d{"bob@x.y", "", "", "", "Text", 3};
    // Answering No returns to the window before anything is filed. After Yes the sending fails for
    // want of a server, and the outcome is still Close because the copy is safe in Queued.
    QCOMPARE(f.composer.Send(d) == ComposeOutcome::Close, closes);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    const QList<IndexRecord> queued = f.store.ReadIndex("Queued");
    QCOMPARE(queued.size(), closes ? 1 : 0);
    if (closes) QCOMPARE(queued.at(0).Subject, QStringLiteral("no subject"));
  }

  // Nobody listens on the SMTP port: the copy goes to Queued with the reason shown.
  void failedSendIsQueued() {
    ComposeFixture f;
    f.session.Settings.SignatureFile = f.Write("sig.txt", "Tess");
    f.session.Settings.Secure = "True";
    f.services.resolve = [](const QString& text, QString*) { return std::optional<QString>(text == "bob" ? "bob@x.y" : text); };
    // The blank at the end of "Text " matters: the signature "Tess" follows it directly, which
    // gives the "Text Tess" looked for below.
    Draft d{"bob", "", "", "Hello", "Text ", 2};
    QCOMPARE(f.composer.Send(d), ComposeOutcome::Close);
    QVERIFY(f.status.text.startsWith("Message has been queued: "));
    // The prefix has 25 characters, so more than 30 means that at least 6 characters of reason
    // follow it.
    QVERIFY(f.status.text.size() > 30);
    QCOMPARE(f.unread, QStringList{"Queued"});
    const QList<IndexRecord> recs = f.store.ReadIndex("Queued");
    QCOMPARE(recs.size(), 1);
    const IndexRecord& r = recs.at(0);
    // -1 is the index's true value: the record itself is marked read, although the folder is given
    // the unread picture.
    QCOMPARE(r.MsgRead, qint16(-1));
    QCOMPARE(r.Subject, QStringLiteral("Hello"));
    QCOMPARE(r.Correspondent, QStringLiteral("bob"));  // as typed
    QCOMPARE(r.ReplyAddress, QStringLiteral("tester@torvel.test"));
    QCOMPARE(r.Secure, qint16(-1));
    QVERIFY(r.MsgDate > 40000);
    const QByteArray filed = f.Filed("Queued");
    QVERIFY(filed.contains("To: bob@x.y\r\n"));
    // Secure: the text is stored encoded, and reads back plain.
    QVERIFY(!filed.contains("Text Tess"));
    QVERIFY(f.store.PlainMessageBytes("Queued", r.MsgNumber).value_or(QByteArray()).contains("Text Tess"));
    QVERIFY(filed.contains("Message-ID: <"));
    QVERIFY(filed.contains("Date: "));
    // After Send these two hold the same addressee as typed and as resolved. Queue fills them
    // differently, see queue().
    QCOMPARE(f.composer.CurrentMessage.Addressee, QStringLiteral("bob"));
    QCOMPARE(f.composer.CurrentMessage.Recipients, QStringLiteral("bob@x.y"));
  }

  void resolutionCancelledKeepsWindow() {
    ComposeFixture f;
    // The resolver's contract: an address text on success, or nullopt with the offending name in
    // *unknown when the user gives up.
    f.services.resolve = [](const QString& text, QString* unknown) -> std::optional<QString> {
      if (text.contains("nobody")) {
        *unknown = "nobody";
        return std::nullopt;
      }
      return text;
    };
    Draft d{"a@b.c", "nobody", "", "S", "T", 3};
    // To resolves and only Cc fails, yet nothing is filed: one unresolved box stops the whole
    // message.
    QCOMPARE(f.composer.Send(d), ComposeOutcome::Stay);
    QVERIFY(f.status.text.contains("nobody"));
    QVERIFY(f.store.ReadIndex("Queued").isEmpty());
  }

  void queue() {
    ComposeFixture f;
    Draft d{"ann, bob@x.y, carl", "cc1", "", "Later", "Text", 4};
    QCOMPARE(f.composer.Queue(d), ComposeOutcome::Close);
    QCOMPARE(f.status.text, QStringLiteral("Message has been queued"));
    // Queue splits the typed text at the first comma: the first name becomes Addressee, and the
    // rest becomes Recipients. The index record keeps the whole text.
    QCOMPARE(f.composer.CurrentMessage.Addressee, QStringLiteral("ann"));
    QCOMPARE(f.composer.CurrentMessage.Recipients, QStringLiteral("bob@x.y, carl"));
    QCOMPARE(f.composer.CurrentMessage.CcText, QStringLiteral("cc1"));
    QCOMPARE(f.composer.CurrentMessage.PriorityText, QStringLiteral("4"));
    QCOMPARE(f.store.ReadIndex("Queued").at(0).Correspondent, QStringLiteral("ann, bob@x.y, carl"));
  }

  void queueFilingFailureIsTold() {
    ComposeFixture f;
    // The directory has to go first, because a file cannot be written under its name. With a file
    // in its place the message cannot be stored, and Stay keeps the window open with the user's
    // text.
    QDir(f.Root() + "/Queued").removeRecursively();
    WriteBytes(f.Root() + "/Queued", "a file where the folder should be");
    f.prompts.ExpectMsgContaining("could not be queued", "TORVEL Error");
    Draft d{"a@b.c", "", "", "S", "T", 3};
    QCOMPARE(f.composer.Queue(d), ComposeOutcome::Stay);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  // ---- the window ----
  void windowSendEnabling() {
    ComposeFixture f;
    fNewMail w(f.composer);
    QCOMPARE(w.windowTitle(), QStringLiteral("Send New Mail"));
    QAction* send = w.ToolbarButton("send");
    QVERIFY(!send->isEnabled());
    QVERIFY(!w.menu_file_send->isEnabled());
    QCOMPARE(w.nTO->count(), 10);
    QCOMPARE(w.nBCC->count(), 10);
    QCOMPARE(w.nPriority->value(), 3);
    w.nTO->setEditText("x");
    // The button may follow the text only after events have run, so the test waits for it. The
    // menu entry is expected to have changed by the same moment.
    QTRY_VERIFY(send->isEnabled());
    QVERIFY(w.menu_file_send->isEnabled());
    w.nTO->setEditText("");
    QTRY_VERIFY(!send->isEnabled());
  }

  void windowKeysAndLabels() {
    ComposeFixture f;
    fNewMail w(f.composer);
    w.show();
    // Focus and key events need an active window, so the steps below would be unreliable before
    // this.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.nTO->setFocus();
    QTRY_VERIFY(w.lblTo->font().bold());
    const QList<QWidget*> order{w.nCC, w.nBCC, w.nSubject, w.nMessage};
    for (QWidget* next : order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      // An editable combo box hands the focus to its inner line edit, so the widget or its parent
      // may be the one expected.
      QCOMPARE(QApplication::focusWidget() == next || QApplication::focusWidget()->parentWidget() == next, true);
    }
    QVERIFY(!w.lblTo->font().bold());
    // Nothing can be typed into the attachment list; Enter asks for a file.
    w.cmbAttachments->setFocus();
    QTest::keyClick(w.cmbAttachments, Qt::Key_A);
    QCOMPARE(w.cmbAttachments->count(), 0);
    f.prompts.ExpectFile(std::nullopt, "Mail Attachment");
    QTest::keyClick(w.cmbAttachments, Qt::Key_Return);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    // Ctrl+B in the body toggles bold.
    w.nMessage->setFocus();
    QTest::keyClick(w.nMessage, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(w.nMessage->fontWeight(), int(QFont::Bold));
    QTest::keyClick(w.nMessage, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(w.nMessage->fontWeight(), int(QFont::Normal));
  }

  // The keys people type without thinking: Tab from Subject goes to the text (not to
  // the attachment list, where Enter asks for a file), Delete in the attachment list
  // takes the attachment out, Ctrl+Enter sends (nothing while To is empty).
  void windowTabDeleteAndCtrlEnter() {
    ComposeFixture f;
    fNewMail w(f.composer);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.nSubject->setFocus();
    QTest::keyClick(w.nSubject, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.nMessage);

    f.prompts.ExpectFile(f.Write("one.zip", "PK1"));
    w.menu_edit_add_attachment->trigger();
    QCOMPARE(w.cmbAttachments->count(), 1);
    w.cmbAttachments->setFocus();
    QTest::keyClick(w.cmbAttachments, Qt::Key_Delete);
    QCOMPARE(w.cmbAttachments->count(), 0);
    // The visible list and the attachments that will be sent are separate, and both have to
    // shrink.
    QCOMPARE(w.Attachments().size(), 0);

    w.nSubject->setText("Hello");
    w.nMessage->setPlainText("Text");
    w.nMessage->setFocus();
    // To is still empty, so the shortcut must do nothing at all: neither send nor fall through to
    // the editor as a line break.
    QTest::keyClick(w.nMessage, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(w.isVisible());
    QCOMPARE(w.nMessage->toPlainText(), QStringLiteral("Text"));  // no line was added
    w.nTO->setEditText("a@b.c");
    QTest::keyClick(w.nMessage, Qt::Key_Return, Qt::ControlModifier);
    // Nobody listens on the SMTP port: the message is queued and the window closes.
    QVERIFY(!w.isVisible());
    QCOMPARE(f.store.ReadIndex("Queued").size(), 1);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  // Compose windows opened one after the other do not hide each other; after the file
  // dialog of Attach the compose window is in front again, not the window behind it.
  void windowsCascadeAndComeBackAfterTheFileDialog() {
    ComposeFixture f;
    QList<QPointer<fNewMail>> opened;
    // The first call returns the default window; as it stays open, the other two calls have to
    // create new ones.
    for (int i = 0; i < 3; ++i) opened << fNewMail::OpenWindow(f.composer);
    QSet<QPoint> places;
    for (fNewMail* w : opened) places.insert(w->pos());
    QCOMPARE(places.size(), 3);

    QWidget behind;
    behind.show();
    fNewMail* w = opened.at(1);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Runs while the scripted file dialog is being asked and puts another window in front, as can
    // happen around a real dialog. A QVERIFY that fails in here leaves only the lambda.
    f.prompts.OnAsk = [&] {
      behind.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&behind));
    };
    f.prompts.ExpectFile(std::nullopt);
    w->ToolbarButton("attach")->trigger();
    // The window system activates windows in its own time, so this polls. The dialog was
    // cancelled, so the return to the front does not depend on a file being chosen.
    QTRY_COMPARE(QApplication::activeWindow(), w);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    // The default window among them too: the next test has a composer of its own.
    for (const QPointer<fNewMail>& open : opened) delete open.data();
  }

  void windowFormatChoiceChangesSetting() {
    ComposeFixture f;
    fNewMail w(f.composer);
    QVERIFY(w.menu_format_plain->isChecked());
    w.menu_format_html->trigger();
    // The choice is kept in the session's settings and not in the window, which is why the second
    // window opens with HTML checked.
    QCOMPARE(f.session.Settings.SendRTF, QStringLiteral("True"));
    QVERIFY(!w.menu_format_plain->isChecked());
    fNewMail second(f.composer);
    QVERIFY(second.menu_format_html->isChecked());
  }

  void windowCloseAsksWhenSomethingIsWritten() {
    ComposeFixture f;
    // A reference, so the checks below see what the window stores later.
    const QStringList& saved = f.services.savedTo;
    auto* w = new fNewMail(f.composer);
    // A window made with new is not deleted on close by itself. With this attribute the QPointer
    // turns null once it is gone, which happens only when events run.
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<fNewMail> guard(w);
    w->show();
    w->nTO->setEditText("bob");
    // No keeps the window and stores no recent addresses; only the close that goes through does
    // that. The menu entry and close() lead to the same question.
    f.prompts.ExpectMsgContaining("has not been sent", "TORVEL Warning", Answer::No);
    w->menu_file_close->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(saved.isEmpty());
    f.prompts.ExpectMsgContaining("has not been sent", "TORVEL Warning", Answer::Yes);
    w->close();
    QTRY_VERIFY(!guard);
    QCOMPARE(saved, QStringList{"bob"});
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }

  void windowDefaultIsReused() {
    ComposeFixture f;
    fNewMail* first = fNewMail::OpenWindow(f.composer);
    QVERIFY(first->IsDefault());
    fNewMail* second = fNewMail::OpenWindow(f.composer);
    // The default window is in use, so a second one is made. That one is deleted when closed,
    // whereas the default is only hidden, then emptied and handed out again.
    QVERIFY(second != first);
    QVERIFY(!second->IsDefault());
    QPointer<fNewMail> gone(second);
    second->close();
    QTRY_VERIFY(!gone);
    first->nSubject->setText("x");
    f.prompts.ExpectMsgContaining("has not been sent", "TORVEL Warning", Answer::Yes);
    first->close();
    QVERIFY(!first->isVisible());
    QCOMPARE(fNewMail::OpenWindow(f.composer), first);
    QVERIFY(first->nSubject->text().isEmpty());
    // Box 0 is To. Further recipients are added behind those already there, separated by ", ", and
    // do not replace them.
    first->AddRecipients(0, {"a@b.c", "d@e.f"});
    first->AddRecipients(0, {"g@h.i"});
    QCOMPARE(first->nTO->currentText(), QStringLiteral("a@b.c, d@e.f, g@h.i"));
    // Emptied so that closing does not raise the question about unsent text, for which no answer
    // is scripted.
    first->nTO->setEditText("");
    first->close();
  }

  void windowDeleteAttachment() {
    ComposeFixture f;
    fNewMail w(f.composer);
    f.prompts.ExpectFile(f.Write("one.zip", "PK1"));
    f.prompts.ExpectFile(f.Write("two.gif", "GIF"));
    w.menu_edit_add_attachment->trigger();
    w.ToolbarButton("attach")->trigger();
    QCOMPARE(w.cmbAttachments->count(), 2);
    QCOMPARE(w.Attachments().size(), 2);
    // Deleting goes by the selected index, so the list and the attachments must keep the same
    // order. The built message is checked as well, since a wrong index would remove two.gif and
    // send one.zip.
    w.cmbAttachments->setCurrentIndex(0);
    w.menu_edit_delete_attachment->trigger();
    QCOMPARE(w.cmbAttachments->count(), 1);
    QCOMPARE(w.cmbAttachments->itemText(0), QStringLiteral("two.gif"));
    QCOMPARE(w.Attachments().size(), 1);
    QVERIFY(!Built(f.composer, w.CurrentDraft()).contains("one.zip"));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// after the class is complete.
TORVEL_TEST_MAIN(TestCompose)
#include "tst_compose.moc"
