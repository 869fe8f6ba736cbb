// Building outgoing messages (OutgoingMessage): header encoding, the parts the compose
// window makes, the program's boundary, Date and Message-ID, and header lines that
// cannot be smuggled in through a field.
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/TestMain.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"
#include "transport/OutgoingMessage.h"
#include "transport/BinHex.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "transport/TransportTestUtil.h"

using torvel::OutgoingMessage;
using namespace torvel::test;

namespace {

// Splits at LF alone, so a line that ended in CR LF keeps its CR. A folded header gives several
// entries, and its continuation lines begin with a space or tab.
QList<QByteArray> HeaderLines(const QByteArray& message) {
  return torvel::mime::HeaderBlockOf(message).split('\n');
}

// Matches without regard to case, and at the start of a line. The text "Bcc:" in the middle of a
// Subject value is therefore no match, which fields_cannot_add_header_lines relies on.
bool HasHeader(const QByteArray& message, const QByteArray& prefix) {
  for (const QByteArray& line : HeaderLines(message))
    if (line.toLower().startsWith(prefix.toLower())) return true;
  return false;
}

// The time whose boundary stamp (day, hour, minutes twice, year, seconds) is stamp.
QDateTime StampTime(const QString& stamp) {
  // The month is fixed to January because the stamp holds none, and the second minutes pair
  // (positions 6 and 7) is not read. "071530302453" gives day 07, hour 15, minute 30, year 2024,
  // second 53.
  return QDateTime(QDate(2000 + stamp.mid(8, 2).toInt(), 1, stamp.left(2).toInt()),
                   QTime(stamp.mid(2, 2).toInt(), stamp.mid(4, 2).toInt(), stamp.mid(10, 2).toInt()));
}

// Takes what follows the first "Message-ID: " up to the next CR LF. It returns an empty string
// when the header is absent, so a caller comparing two ids should first check that one is there.
QString MessageIdOf(const QByteArray& message) {
  return QString::fromUtf8(message).section(QStringLiteral("Message-ID: "), 1).section(QStringLiteral("\r\n"), 0, 0);
}

}  // namespace

// Most tests here run a round trip: fill an OutgoingMessage, call Build, check the raw bytes, then
// read them back with MailMessage::FromBytes and compare the fields and parts. Qt Test runs each
// private slot as a test and uses a slot ending in _data to supply the rows of its namesake. The
// slots share one temporary directory, so their file names must stay distinct, and gone.bin must
// not be created by any of them.
class TestMimeBuild : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

 private Q_SLOTS:
  void plain_message_gets_date_message_id_and_program_lines() {
    OutgoingMessage t;
    t.From = QStringLiteral("Bob Sender<bob@example.net>");
    t.ReplyTo = t.From;
    t.To = QStringLiteral("alice@example.org,carol@example.com");
    t.Subject = QStringLiteral("Plain ASCII");
    t.ExtraHeaders << QStringLiteral("X-Mailer: TORVEL Ver 1.4.0") << QStringLiteral("Priority: 3")
                   << QStringLiteral("Organization: ");
    // The body has no final line end. Build adds one, as the endsWith check shows, and reading the
    // message back takes it off again, so BodyLines equals Body. The signature line "-- " must
    // keep its trailing space.
    t.Body = QStringLiteral("Hello Alice,\r\n\r\nsee you.\r\n-- \r\nBob");
    const QByteArray m = t.Build();

    QVERIFY(!t.Date.isEmpty());
    // The format has no field for the zone offset, so the text after the last space is cut off
    // before parsing. The C locale supplies the English day and month names whatever the machine's
    // settings.
    QVERIFY2(QLocale::c().toDateTime(t.Date.left(t.Date.lastIndexOf(' ')), "ddd, d MMM yyyy HH:mm:ss").isValid(),
             qPrintable(t.Date));
    QVERIFY(m.contains("Date: " + t.Date.toUtf8() + "\r\n"));
    // Addresses are tidied on the way out: a space goes in before "<" here, and one after the
    // comma in the To line below.
    QVERIFY(m.contains("From: Bob Sender <bob@example.net>\r\n"));
    QVERIFY(m.contains("To: alice@example.org, carol@example.com\r\n"));
    QVERIFY(m.contains("Subject: Plain ASCII\r\n"));
    QVERIFY(m.contains("X-Mailer: TORVEL Ver 1.4.0\r\nPriority: 3\r\nOrganization: \r\n"));
    // The part after "@" must be the domain of the sender's address, example.net. The part before
    // it must not be empty or hold "@", ">" or white space.
    QVERIFY(QRegularExpression("\r\nMessage-ID: <[^@>\\s]+@example\\.net>\r\n").match(QString::fromUtf8(m)).hasMatch());
    QVERIFY(m.contains("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"));
    QVERIFY(m.endsWith("\r\n\r\nHello Alice,\r\n\r\nsee you.\r\n-- \r\nBob\r\n"));
    // Each LF must follow a CR. Latin-1 turns one byte into one character, so the pattern sees the
    // bytes as they are. An LF as the very first byte would slip past both patterns, but the
    // startsWith check on "Date: " further down excludes it.
    QVERIFY(!m.contains("\n\n") && !QString::fromLatin1(m).contains(QRegularExpression("[^\r]\n")));

    // Built again (a copy filed later), the message keeps its Date and Message-ID.
    const QString date = t.Date;
    // Build stored the date in t during the first call, and this call must reuse it. Comparing the
    // complete header blocks also covers the Message-ID and the order of the lines.
    const QByteArray again = t.Build();
    QCOMPARE(t.Date, date);
    QCOMPARE(HeaderLines(again), HeaderLines(m));
    QVERIFY(m.startsWith("Date: "));

    const torvel::MailMessage r = torvel::MailMessage::FromBytes(m);
    QCOMPARE(r.HeaderSubject, t.Subject);
    QCOMPARE(r.BodyLines(-1).value(0), t.Body);
    // The parser puts header lines such as Message-ID and Organization into extra as complete
    // "Name: value" strings, in message order. Message-ID is the first of them here.
    QCOMPARE(torvel::mime::Parse(m).extra.value(0), QStringLiteral("Message-ID: ") + MessageIdOf(m));

    OutgoingMessage next;
    QVERIFY(next.Date.isEmpty());
    QVERIFY(next.ExtraHeaders.isEmpty());
    QVERIFY(next.Body.isEmpty());
    // Without this check, a first message with no id would still pass the inequality below, since
    // an empty string differs from any real id.
    QVERIFY(!MessageIdOf(m).isEmpty());
    QVERIFY(MessageIdOf(next.Build()) != MessageIdOf(m));  // a new message, a new id
  }

  void non_ascii_texts_are_encoded_and_read_back() {
    OutgoingMessage t;
    t.From = QString::fromUtf8("Jörg Müller<joerg@example.de>");
    t.To = QString::fromUtf8("Åsa Öberg <asa@example.se>");
    t.Subject = QString::fromUtf8("Grüße – привет 件名, a long subject that certainly needs folding over more than one line");
    t.ExtraHeaders << QString::fromUtf8("Organization: Müller & Söhne");
    // The run of 300 letters has no break of its own and is longer than a quoted-printable line
    // may be. The encoder has to insert soft breaks, and the reader has to remove them for the
    // body to compare equal.
    t.Body = QString::fromUtf8("Grüße aus Köln.\r\nЗдравствуйте.\r\n") + QString(300, QLatin1Char('z'));
    const QByteArray m = t.Build();
    QVERIFY(torvel::mime::IsAscii(m));
    // Splitting at LF leaves the CR in place, so 999 stands for the mail standard's limit of 998
    // characters plus that CR.
    for (const QByteArray& line : m.split('\n')) QVERIFY(line.size() <= 999);
    QVERIFY(m.contains("charset=UTF-8"));
    QVERIFY(m.contains("Content-Transfer-Encoding: quoted-printable"));
    QVERIFY(m.contains("<joerg@example.de>"));
    const torvel::MailMessage r = torvel::MailMessage::FromBytes(m);
    QCOMPARE(r.HeaderSubject, t.Subject);
    // The sender was given without a space before "<", so the expected text differs from t.From by
    // that space. The To field already had one and comes back identical.
    QCOMPARE(r.HeaderFrom, QString::fromUtf8("Jörg Müller <joerg@example.de>"));
    QCOMPARE(r.HeaderTo, t.To);
    // Message-ID holds index 0 of extra, so the Organization line is at index 1.
    QCOMPARE(torvel::mime::Parse(m).extra.value(1), QString::fromUtf8("Organization: Müller & Söhne"));
    QCOMPARE(r.BodyLines(-1).value(0), t.Body);
  }

  // What the compose window makes: a multipart message, the text first as its own
  // part, then the attachments one by one under the boundary of the first.
  void compose_window_attachments() {
    const QString zip = tmp_.filePath(QStringLiteral("archive.zip"));
    const QString note = tmp_.filePath(QStringLiteral("notes.txt"));
    QByteArray zipData;
    // The values wrap at 256, and as 7 shares no factor with 256, any 256 bytes in a row hold
    // every byte value once. NUL, CR and LF are thus in the data, and a transfer that treated it
    // as text would damage it.
    for (int i = 0; i < 5000; ++i) zipData.append(char(i * 7));
    QVERIFY(WriteFile(zip, zipData));
    QVERIFY(WriteFile(note, "Shopping list\r\n- bread\r\n"));

    OutgoingMessage t;
    t.From = QStringLiteral("Bob<bob@example.net>");
    t.To = QStringLiteral("alice@example.org");
    t.Bcc = QStringLiteral("secret@example.net");
    t.Subject = QStringLiteral("Two attachments");
    // The second argument selects the encoding: 1 sends the file as mac-binhex40, and 0 sends the
    // text file below as 7bit, as the checks after reading back show. The return value is the file
    // name without its directory. This first call also sets Boundary from the time it is given.
    QCOMPARE(t.AttachFile(zip, 1, StampTime(QStringLiteral("071530302453"))), QStringLiteral("archive.zip"));
    QCOMPARE(t.Boundary, QStringLiteral("071530302453_boundary"));
    // A later stamp: the boundary stays.
    QCOMPARE(t.AttachFile(note, 0, StampTime(QStringLiteral("999999999999"))), QStringLiteral("notes.txt"));
    QCOMPARE(t.Boundary, QStringLiteral("071530302453_boundary"));
    t.Body = QStringLiteral("Here are the files.");

    const QByteArray m = t.Build();
    QVERIFY(m.contains("Content-Type: multipart/mixed; boundary=071530302453_boundary\r\n"));
    // One delimiter opens each of the three parts: the text and two attachments. The closing
    // delimiter has "--" before its line end, so this pattern does not count it.
    QCOMPARE(m.count("\r\n--071530302453_boundary\r\n"), 3);
    QVERIFY(m.contains("\r\n--071530302453_boundary--\r\n"));
    QVERIFY(HasHeader(m, "Bcc:"));  // the copy kept in a file shows it
    QVERIFY(!m.contains(tmp_.path().toUtf8()));  // the file's directory stays at home

    const torvel::MailMessage r = torvel::MailMessage::FromBytes(m);
    QCOMPARE(r.PartCount(), 3);
    // The body text is part 0, so attachments begin at index 1: the archive is part 1 and the
    // notes are part 2.
    QCOMPARE(r.PartFields(0).PartDescription, QStringLiteral("Main message body"));
    QVERIFY(r.PartFields(0).Is("text", "plain"));
    QCOMPARE(r.BodyLines(0).value(0), QStringLiteral("Here are the files."));
    QCOMPARE(r.PartFields(1).TransferEncoding, QStringLiteral("mac-binhex40"));
    QCOMPARE(r.PartFields(1).PartDisposition, QStringLiteral("attachment; filename=archive.zip"));
    const QString back = tmp_.filePath(QStringLiteral("back.zip"));
    r.DecodeToFile(1, back);
    QCOMPARE(ReadFile(back), zipData);
    // Text read through BodyLines comes back without its final line end, so the CR LF after "-
    // bread" in the file is not expected here.
    QCOMPARE(r.BodyLines(2).value(0), QStringLiteral("Shopping list\r\n- bread"));
    QCOMPARE(r.PartFields(2).TransferEncoding, QStringLiteral("7bit"));
    QCOMPARE(r.HeaderBcc, QStringLiteral("secret@example.net"));
  }

  void forwarded_message_travels_unchanged() {
    // The byte 0xE9 stands in both the header and the body and is not valid UTF-8 at either place.
    // Decoding or encoding the text again on the way would change it and fail the comparison at
    // the end.
    const QByteArray original = "From: erin@example.com\r\nSubject: caf\xe9\r\n\r\nOld 8-bit text \xe9\r\n";
    const QString stored = tmp_.filePath(QStringLiteral("MS00000007.MSG"));
    QVERIFY(WriteFile(stored, original));
    OutgoingMessage t;
    t.From = QStringLiteral("Bob<bob@example.net>");
    t.To = QStringLiteral("alice@example.org");
    QCOMPARE(t.AttachForwardedMessage(stored, StampTime(QStringLiteral("010203040506"))),
             QStringLiteral("Original Message"));
    const QByteArray m = t.Build();
    QVERIFY(m.contains("Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n"));

    // Read back, the part gives the same bytes, 8-bit text included.
    const torvel::MailMessage r = torvel::MailMessage::FromBytes(m);
    // Body was left empty, so no text part is made and the forwarded message is part 0. In
    // compose_window_attachments the body text takes that place.
    QCOMPARE(r.PartCount(), 1);
    const QString out = tmp_.filePath(QStringLiteral("fwd.eml"));
    r.DecodeToFile(0, out);
    QCOMPARE(ReadFile(out), original);
  }

  void unreadable_attachment_adds_nothing() {
    OutgoingMessage t;
    // Both ways of attaching run on the same message, so the checks after the loop show that
    // neither failed call left an attachment or a boundary behind.
    for (bool forwarded : {false, true}) {
      try {
        const QString gone = tmp_.filePath(QStringLiteral("gone.bin"));
        forwarded ? t.AttachForwardedMessage(gone) : t.AttachFile(gone, 0);
        QFAIL("no error");
      } catch (const torvel::MailError& e) {
        QCOMPARE(e.Number(), 24);
        QVERIFY(e.Text().contains(QStringLiteral("gone.bin")));
      }
    }
    QVERIFY(t.Attachments.isEmpty());
    QVERIFY(t.Boundary.isEmpty());
    // A file that goes after it was attached fails the build, not quietly.
    const QString later = tmp_.filePath(QStringLiteral("later.bin"));
    QVERIFY(WriteFile(later, "x"));
    // Attaching succeeds while the file exists, but Build needs it to be there still. Callers must
    // keep an attached file in place until the message is built.
    t.AttachFile(later, 0);
    QVERIFY(QFile::remove(later));
    QVERIFY_THROWS_EXCEPTION(torvel::MailError, t.Build());
  }

  void fields_cannot_add_header_lines() {
    OutgoingMessage t;
    t.From = QStringLiteral("Bob<bob@example.net>");
    t.To = QStringLiteral("alice@example.org");
    // If the line breaks were written as given, the Bcc line would become a header and the blank
    // line would end the header block early. They come out as spaces instead, so the read-back
    // subject begins with "Hi " and the real body is still the body.
    t.Subject = QStringLiteral("Hi\r\nBcc: evil@example.com\r\n\r\nforged body");
    // Three bad lines are tried: one with a line break inside, one whose field name contains a
    // space, and one without a colon. The last two are left out of the message altogether.
    t.ExtraHeaders << QStringLiteral("Sender: someone@example.com\nX-Injected: yes")
                   << QStringLiteral("Bad Name: dropped") << QStringLiteral("no colon at all");
    t.Body = QStringLiteral("real body");
    const QByteArray m = t.Build();
    QVERIFY(!HasHeader(m, "Bcc:"));
    QVERIFY(!HasHeader(m, "X-Injected:"));
    QVERIFY(!HasHeader(m, "Bad Name:"));
    QVERIFY(!m.contains("no colon at all"));
    const torvel::MailMessage r = torvel::MailMessage::FromBytes(m);
    QVERIFY(r.HeaderSubject.startsWith(QStringLiteral("Hi ")));
    QCOMPARE(r.BodyLines(-1).value(0), QStringLiteral("real body"));
  }

  void boundary_found_in_a_part_is_changed() {
    const QString second = tmp_.filePath(QStringLiteral("second.txt"));
    QVERIFY(WriteFile(second, "second\r\n"));
    OutgoingMessage t;
    t.From = QStringLiteral("bob@example.net");
    // The second line of this text equals the delimiter that the stamp below produces. Build must
    // notice the clash and lengthen the boundary, so t.Boundary is examined after Build, not after
    // AttachFile.
    t.Body = QStringLiteral("a line\r\n--111111111111_boundary\r\nthat looks like a delimiter");
    t.AttachFile(second, 0, StampTime(QStringLiteral("111111111111")));
    const QByteArray m = t.Build();
    QVERIFY2(t.Boundary.startsWith(QStringLiteral("111111111111_boundary_")), qPrintable(t.Boundary));
    const torvel::MailMessage r = torvel::MailMessage::FromBytes(m);
    // With the old boundary the body would be cut at its own delimiter line and the message would
    // show more than two parts.
    QCOMPARE(r.PartCount(), 2);
    QVERIFY(r.BodyLines(0).value(0).endsWith(QStringLiteral("that looks like a delimiter")));
  }

  // A saved secure message: a text part holding BinHex, decoded into its body lines
  // and then replaced by the program's own line.
  void binhex_text_part_decoded_in_place() {
    OutgoingMessage t;
    t.From = QStringLiteral("bob@example.net");
    t.Body = QString::fromLatin1(torvel::binhex::Encode(QByteArray("secret text\r\n"), "msg"));
    // A message without attachments has no separate parts, so its text is reached with index -1.
    // DecodeBodyAs changes the body inside r itself, and the BodyLines calls after it see the new
    // text.
    torvel::MailMessage r = torvel::MailMessage::FromBytes(t.Build());
    r.DecodeBodyAs(-1, QStringLiteral("mac-binhex40"));
    QCOMPARE(r.BodyLines(-1).value(0), QStringLiteral("secret text"));
    r.SetBodyLines(-1, {QStringLiteral("ENCODED.")});
    QCOMPARE(r.BodyLines(-1), QStringList{QStringLiteral("ENCODED.")});
  }

  void envelope_addresses_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("bcc");
    QTest::addColumn<QStringList>("recipients");
    // Recipients are expected in the order To, Cc, Bcc, as bare addresses without display names.
    QTest::newRow("resolved lists") << "a@x.org,Bob B <b@y.org>" << "" << "c@z.org"
                                    << QStringList{"a@x.org", "b@y.org", "c@z.org"};
    // The comma inside the quotes belongs to the name and must not split the list.
    QTest::newRow("names with commas") << "\"Doe, Jane\" <jane@x.org>, john@x.org" << "" << ""
                                       << QStringList{"jane@x.org", "john@x.org"};
    QTest::newRow("semicolons") << "a@x.org; b@x.org" << "c@x.org;d@x.org" << "" << QStringList{"a@x.org", "b@x.org", "c@x.org", "d@x.org"};
    // The group's label and its closing semicolon are dropped, leaving just the members.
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
    // The Bcc field is folded over two lines, and both must go: a leftover continuation line would
    // be read as part of the From field above it. Removal stops at the blank line, so the same
    // word in the body is kept.
    const QByteArray m = "From: a@x.org\r\nBcc: hidden@x.org,\r\n  other@x.org\r\nTo: b@x.org\r\n\r\nBcc: in the body stays\r\n";
    QCOMPARE(torvel::mime::StripBcc(m), QByteArray("From: a@x.org\r\nTo: b@x.org\r\n\r\nBcc: in the body stays\r\n"));
  }
};

// The class uses Q_OBJECT in a .cpp file, so the generated moc file has to be included at the end,
// after the class is defined.
TORVEL_TEST_MAIN(TestMimeBuild)
#include "tst_mime_build.moc"
