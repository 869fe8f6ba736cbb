// Building outgoing messages: header encoding, the parts the compose window makes,
// the program's boundary, Date and Message-ID, and header lines that cannot be
// smuggled in through a field.
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/TestMain.h"
#include "transport/MailTransport.h"
#include "transport/BinHex.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "transport/TransportTestUtil.h"

using torvel::MailTransport;
using namespace torvel::test;

namespace {

QByteArray Bytes(MailTransport& t) {
  t.WriteMessage(MailTransport::Destination::Text);
  return t.MessageText.toUtf8();
}

QList<QByteArray> HeaderLines(const QByteArray& message) {
  return torvel::mime::HeaderBlockOf(message).split('\n');
}

bool HasHeader(const QByteArray& message, const QByteArray& prefix) {
  for (const QByteArray& line : HeaderLines(message))
    if (line.toLower().startsWith(prefix.toLower())) return true;
  return false;
}

MailTransport* ReadBack(const QByteArray& bytes) {
  auto* r = new MailTransport;
  r->MessageText = QString::fromUtf8(bytes);
  r->ReadMessage(MailTransport::Source::Text);
  return r;
}

// The compose window's "make multipart" step.
void MakeMultipart(MailTransport& t, const QString& stamp) {
  if (t.ContentType != QLatin1String("multipart")) {
    t.ContentType = QStringLiteral("multipart");
    t.ContentSubtype = QStringLiteral("mixed");
    t.ContentParameters = QStringLiteral("boundary=") + stamp + QStringLiteral("_boundary");
    t.Boundary = stamp + QStringLiteral("_boundary");
  }
}

}  // namespace

class TestMimeBuild : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

 private Q_SLOTS:
  void plain_message_gets_date_message_id_and_program_lines() {
    MailTransport t;
    t.HeaderFrom = QStringLiteral("Bob Sender<bob@example.net>");
    t.HeaderReplyAddress = t.HeaderFrom;
    t.HeaderTo = QStringLiteral("alice@example.org,carol@example.com");
    t.HeaderSubject = QStringLiteral("Plain ASCII");
    t.SetExtraHeader(t.ExtraHeaderCount(), QStringLiteral("X-Mailer: TORVEL Ver 1.4.0"));
    t.SetExtraHeader(t.ExtraHeaderCount(), QStringLiteral("Priority: 3"));
    t.SetExtraHeader(t.ExtraHeaderCount(), QStringLiteral("Organization: "));
    t.SetBodyLine(0, QStringLiteral("Hello Alice,\r\n\r\nsee you.\r\n-- \r\nBob"));
    const QByteArray m = Bytes(t);

    QVERIFY(!t.HeaderDate.isEmpty());
    QVERIFY2(QLocale::c().toDateTime(t.HeaderDate.left(t.HeaderDate.lastIndexOf(' ')), "ddd, d MMM yyyy HH:mm:ss").isValid(),
             qPrintable(t.HeaderDate));
    QVERIFY(m.contains("Date: " + t.HeaderDate.toUtf8() + "\r\n"));
    QVERIFY(m.contains("From: Bob Sender <bob@example.net>\r\n"));
    QVERIFY(m.contains("To: alice@example.org, carol@example.com\r\n"));
    QVERIFY(m.contains("Subject: Plain ASCII\r\n"));
    QVERIFY(m.contains("X-Mailer: TORVEL Ver 1.4.0\r\nPriority: 3\r\nOrganization: \r\n"));
    QVERIFY(QRegularExpression("\r\nMessage-ID: <[^@>\\s]+@example\\.net>\r\n").match(QString::fromUtf8(m)).hasMatch());
    QVERIFY(m.contains("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"));
    QVERIFY(m.endsWith("\r\n\r\nHello Alice,\r\n\r\nsee you.\r\n-- \r\nBob\r\n"));
    QVERIFY(!m.contains("\n\n") && !QString::fromLatin1(m).contains(QRegularExpression("[^\r]\n")));

    // The Sent copy written after sending carries the same Date and Message-ID.
    const QString date = t.HeaderDate;
    const QByteArray again = Bytes(t);
    QCOMPARE(t.HeaderDate, date);
    QCOMPARE(HeaderLines(again), HeaderLines(m));
    QVERIFY(t.HeaderText.startsWith(QStringLiteral("Date: ")));

    std::unique_ptr<MailTransport> r(ReadBack(m));
    QCOMPARE(r->HeaderSubject, t.HeaderSubject);
    QCOMPARE(r->BodyLine(0), t.BodyLine(0));
    QCOMPARE(r->ExtraHeader(0), QStringLiteral("Message-ID: ") + QString::fromUtf8(m).section("Message-ID: ", 1).section("\r\n", 0, 0));

    t.NewMessage();
    QVERIFY(t.HeaderDate.isEmpty());
    QCOMPARE(t.ExtraHeaderCount(), 0);
    QCOMPARE(t.BodyLineCount(), 0);
    auto messageId = [](const QByteArray& message) {
      return QString::fromUtf8(message).section(QStringLiteral("Message-ID: "), 1).section(QStringLiteral("\r\n"), 0, 0);
    };
    QVERIFY(!messageId(m).isEmpty());
    QVERIFY(messageId(Bytes(t)) != messageId(m));  // a new message, a new id
  }

  void non_ascii_texts_are_encoded_and_read_back() {
    MailTransport t;
    t.HeaderFrom = QString::fromUtf8("Jörg Müller<joerg@example.de>");
    t.HeaderTo = QString::fromUtf8("Åsa Öberg <asa@example.se>");
    t.HeaderSubject = QString::fromUtf8("Grüße – привет 件名, a long subject that certainly needs folding over more than one line");
    t.SetExtraHeader(0, QString::fromUtf8("Organization: Müller & Söhne"));
    t.SetBodyLine(0, QString::fromUtf8("Grüße aus Köln.\r\nЗдравствуйте.\r\n") + QString(300, QLatin1Char('z')));
    const QByteArray m = Bytes(t);
    QVERIFY(torvel::mime::IsAscii(m));
    for (const QByteArray& line : m.split('\n')) QVERIFY(line.size() <= 999);
    QVERIFY(m.contains("charset=UTF-8"));
    QVERIFY(m.contains("Content-Transfer-Encoding: quoted-printable"));
    QVERIFY(m.contains("<joerg@example.de>"));
    std::unique_ptr<MailTransport> r(ReadBack(m));
    QCOMPARE(r->HeaderSubject, t.HeaderSubject);
    QCOMPARE(r->HeaderFrom, QString::fromUtf8("Jörg Müller <joerg@example.de>"));
    QCOMPARE(r->HeaderTo, t.HeaderTo);
    QCOMPARE(r->ExtraHeader(1), QString::fromUtf8("Organization: Müller & Söhne"));
    QCOMPARE(r->BodyLine(0), t.BodyLine(0));
  }

  // The steps of the compose window: a multipart message, attachments added one by
  // one, the text last as its own part.
  void compose_window_attachments() {
    const QString zip = tmp_.filePath(QStringLiteral("archive.zip"));
    const QString note = tmp_.filePath(QStringLiteral("notes.txt"));
    QByteArray zipData;
    for (int i = 0; i < 5000; ++i) zipData.append(char(i * 7));
    QVERIFY(WriteFile(zip, zipData));
    QVERIFY(WriteFile(note, "Shopping list\r\n- bread\r\n"));

    MailTransport t;
    t.HeaderFrom = QStringLiteral("Bob<bob@example.net>");
    t.HeaderTo = QStringLiteral("alice@example.org");
    t.HeaderBcc = QStringLiteral("secret@example.net");
    t.HeaderSubject = QStringLiteral("Two attachments");

    MakeMultipart(t, QStringLiteral("071530302453"));
    t.AddPart();
    t.OpenPart();
    t.TransferEncoding = QStringLiteral("mac-binhex40");
    t.ContentType = QStringLiteral("application");
    t.ContentSubtype = QStringLiteral("x-zip-compressed");
    t.ContentParameters = QStringLiteral("name=\"") + zip + QStringLiteral("\"");
    t.PartDisposition = QStringLiteral("attachment; filename=\"archive.zip\"");
    t.InputFile = zip;
    t.EncodePart();
    t.StorePart();
    QCOMPARE(t.ContentType, QStringLiteral("multipart"));  // the message's own fields again

    MakeMultipart(t, QStringLiteral("999999999999"));  // a later stamp: the boundary stays
    QCOMPARE(t.Boundary, QStringLiteral("071530302453_boundary"));
    t.AddPart();
    t.OpenPart();
    t.ContentType = QStringLiteral("text");
    t.ContentSubtype = QStringLiteral("plain");
    t.ContentParameters = QStringLiteral("charset=us-ascii");
    t.TransferEncoding = QStringLiteral("7bit");
    t.PartDisposition = QStringLiteral("inline; filename=\"") + note + QStringLiteral("\"");
    t.SetBodyLine(0, QString::fromLatin1(ReadFile(note)));
    t.StorePart();

    t.PartIndex = 0;
    t.AddPart();
    t.OpenPart();
    t.PartDescription = QStringLiteral("Main message body");
    t.SetBodyLine(0, QStringLiteral("Here are the files."));
    t.StorePart();
    QCOMPARE(t.PartCount(), 3);

    const QByteArray m = Bytes(t);
    QVERIFY(m.contains("Content-Type: multipart/mixed; boundary=071530302453_boundary\r\n"));
    QCOMPARE(m.count("\r\n--071530302453_boundary\r\n"), 3);
    QVERIFY(m.contains("\r\n--071530302453_boundary--\r\n"));
    QVERIFY(HasHeader(m, "Bcc:"));  // the copy kept in a file shows it

    std::unique_ptr<MailTransport> r(ReadBack(m));
    QCOMPARE(r->PartCount(), 3);
    r->PartIndex = 0;
    r->OpenPart();
    QCOMPARE(r->TransferEncoding, QStringLiteral("mac-binhex40"));
    QCOMPARE(r->PartDisposition, QStringLiteral("attachment; filename=archive.zip"));
    r->OutputFile = tmp_.filePath(QStringLiteral("back.zip"));
    r->DecodePart(MailTransport::Destination::File);
    QCOMPARE(ReadFile(r->OutputFile), zipData);
    r->StorePart();
    r->PartIndex = 1;
    r->OpenPart();
    QCOMPARE(r->BodyLine(0), QStringLiteral("Shopping list\r\n- bread"));
    QCOMPARE(r->TransferEncoding, QStringLiteral("7bit"));
    r->StorePart();
    r->PartIndex = 2;
    r->OpenPart();
    QCOMPARE(r->PartDescription, QStringLiteral("Main message body"));
    QCOMPARE(r->ContentType + "/" + r->ContentSubtype, QStringLiteral("text/plain"));
    QCOMPARE(r->BodyLine(0), QStringLiteral("Here are the files."));
    QCOMPARE(r->HeaderBcc, QStringLiteral("secret@example.net"));
  }

  void forwarded_message_travels_unchanged() {
    const QByteArray original = "From: erin@example.com\r\nSubject: caf\xe9\r\n\r\nOld 8-bit text \xe9\r\n";
    MailTransport t;
    t.HeaderFrom = QStringLiteral("Bob<bob@example.net>");
    t.HeaderTo = QStringLiteral("alice@example.org");
    MakeMultipart(t, QStringLiteral("010203040506"));
    t.AddPart();
    t.OpenPart();
    t.ContentType = QStringLiteral("message");
    t.ContentSubtype = QStringLiteral("rfc822");
    t.ContentParameters.clear();
    t.SetBodyData(original);
    t.StorePart();
    const QByteArray m = Bytes(t);
    QVERIFY(m.contains("Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n"));

    // The text buffer hands the same bytes back to the transport that filled it,
    // 8-bit text included.
    t.ReadMessage(MailTransport::Source::Text);
    MailTransport& r = t;
    r.PartIndex = 0;
    r.OpenPart();
    r.OutputFile = tmp_.filePath(QStringLiteral("fwd.eml"));
    r.DecodePart(MailTransport::Destination::File);
    QCOMPARE(ReadFile(r.OutputFile), original);
  }

  void fields_cannot_add_header_lines() {
    MailTransport t;
    t.HeaderFrom = QStringLiteral("Bob<bob@example.net>");
    t.HeaderTo = QStringLiteral("alice@example.org");
    t.HeaderSubject = QStringLiteral("Hi\r\nBcc: evil@example.com\r\n\r\nforged body");
    t.SetExtraHeader(0, QStringLiteral("Sender: someone@example.com\nX-Injected: yes"));
    t.SetExtraHeader(1, QStringLiteral("Bad Name: dropped"));
    t.SetExtraHeader(2, QStringLiteral("no colon at all"));
    t.SetBodyLine(0, QStringLiteral("real body"));
    const QByteArray m = Bytes(t);
    QVERIFY(!HasHeader(m, "Bcc:"));
    QVERIFY(!HasHeader(m, "X-Injected:"));
    QVERIFY(!HasHeader(m, "Bad Name:"));
    QVERIFY(!m.contains("no colon at all"));
    std::unique_ptr<MailTransport> r(ReadBack(m));
    QVERIFY(r->HeaderSubject.startsWith(QStringLiteral("Hi ")));
    QCOMPARE(r->BodyLine(0), QStringLiteral("real body"));
  }

  void boundary_found_in_a_part_is_changed() {
    MailTransport t;
    t.HeaderFrom = QStringLiteral("bob@example.net");
    MakeMultipart(t, QStringLiteral("111111111111"));
    t.AddPart();
    t.OpenPart();
    t.SetBodyLine(0, QStringLiteral("a line\r\n--111111111111_boundary\r\nthat looks like a delimiter"));
    t.StorePart();
    t.AddPart();
    t.OpenPart();
    t.SetBodyLine(0, QStringLiteral("second"));
    t.StorePart();
    const QByteArray m = Bytes(t);
    QVERIFY(t.Boundary.startsWith(QStringLiteral("111111111111_boundary_")));
    std::unique_ptr<MailTransport> r(ReadBack(m));
    QCOMPARE(r->PartCount(), 2);
    r->PartIndex = 0;
    r->OpenPart();
    QVERIFY(r->BodyLine(0).endsWith(QStringLiteral("that looks like a delimiter")));
  }

  void parts_change_only_through_store_part() {
    MailTransport t;
    t.InputFile = QStringLiteral(TORVEL_CORPUS_DIR "/nested-alternative.eml");
    t.ReadMessage(MailTransport::Source::File);
    t.PartIndex = 0;
    t.OpenPart();
    t.ContentSubtype = QStringLiteral("changed");
    t.PartIndex = 1;
    t.OpenPart();  // part 0 was never stored
    QCOMPARE(t.ContentSubtype, QStringLiteral("html"));
    t.PartIndex = 0;
    t.OpenPart();
    QCOMPARE(t.ContentSubtype, QStringLiteral("plain"));
    t.PartIndex = 7;
    try {
      t.OpenPart();
      QFAIL("no error");
    } catch (const torvel::MailError& e) {
      QCOMPARE(e.Number(), 22);
    }
  }

  // A saved secure message: a text part holding BinHex, decoded into its body lines
  // and then shown through the text buffer.
  void binhex_text_part_decoded_in_place() {
    MailTransport t;
    t.HeaderFrom = QStringLiteral("bob@example.net");
    t.SetBodyLine(0, QString::fromLatin1(torvel::binhex::Encode(QByteArray("secret text\r\n"), "msg")));
    t.WriteMessage(MailTransport::Destination::Text);
    MailTransport r;
    r.MessageText = t.MessageText;
    r.ReadMessage(MailTransport::Source::Text);
    r.TransferEncoding = QStringLiteral("mac-binhex40");
    r.DecodePart(MailTransport::Destination::BodyLines);
    QCOMPARE(r.BodyLine(0), QStringLiteral("secret text"));
    r.DecodePart(MailTransport::Destination::Text);
    QCOMPARE(r.MessageText, QStringLiteral("secret text"));
    r.SetBodyLine(0, QStringLiteral("ENCODED."));
    QCOMPARE(r.BodyLineCount(), 1);
    QCOMPARE(r.BodyLine(0), QStringLiteral("ENCODED."));
  }

  void envelope_addresses_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("bcc");
    QTest::addColumn<QStringList>("recipients");
    QTest::newRow("resolved lists") << "a@x.org,Bob B <b@y.org>" << "" << "c@z.org"
                                    << QStringList{"a@x.org", "b@y.org", "c@z.org"};
    QTest::newRow("names with commas") << "\"Doe, Jane\" <jane@x.org>, john@x.org" << "" << ""
                                       << QStringList{"jane@x.org", "john@x.org"};
    QTest::newRow("semicolons") << "a@x.org; b@x.org" << "c@x.org;d@x.org" << "" << QStringList{"a@x.org", "b@x.org", "c@x.org", "d@x.org"};
    QTest::newRow("group") << "Team: a@x.org, b@x.org;" << "" << "" << QStringList{"a@x.org", "b@x.org"};
    QTest::newRow("each once") << "a@x.org" << "a@x.org" << "A@x.org" << QStringList{"a@x.org", "A@x.org"};
    QTest::newRow("empty") << "" << " " << "" << QStringList{};
  }
  void envelope_addresses() {
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, bcc);
    QFETCH(QStringList, recipients);
    QStringList got;
    for (const QByteArray& a : torvel::mime::EnvelopeRecipients(to, cc, bcc)) got << QString::fromUtf8(a);
    QCOMPARE(got, recipients);
    QCOMPARE(torvel::mime::EnvelopeSender(QStringLiteral("Real Name<me@example.net>")), QByteArray("me@example.net"));
  }

  void bcc_lines_are_stripped_for_the_server() {
    const QByteArray m = "From: a@x.org\r\nBcc: hidden@x.org,\r\n  other@x.org\r\nTo: b@x.org\r\n\r\nBcc: in the body stays\r\n";
    QCOMPARE(torvel::mime::StripBcc(m), QByteArray("From: a@x.org\r\nTo: b@x.org\r\n\r\nBcc: in the body stays\r\n"));
  }
};

TORVEL_TEST_MAIN(TestMimeBuild)
#include "tst_mime_build.moc"
