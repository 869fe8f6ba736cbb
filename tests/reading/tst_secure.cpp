// Secure messages: the stored form, the check before display, and switching a stored
// message between its forms.
#include <QtTest>

#include "common/TestFiles.h"
#include "reading/SecureMessage.h"
#include "store/StoreFixture.h"
#include "transport/MailMessage.h"

using namespace torvel;
using namespace torvel::test;

namespace {
// Text parts stand at index 0 and 2 with an attachment between them, so code that handles only the
// first text part, or that touches the attachment, is caught.
const QByteArray kMultipart =
    "From: Ann <ann@example.com>\r\n"
    "To: tester@example.com\r\n"
    "Subject: Plans\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Meet at the caf=E9 at noon.\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQF\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Second part.\r\n"
    "--b1--\r\n";

// The first part after decoding: the quoted-printable "=E9" is byte E9, which in ISO-8859-1 is the
// accented e.
const QString kFirst = QStringLiteral("Meet at the caf\u00e9 at noon.");

// The prompt expected in check(), including its line breaks and the two spaces between sentences,
// so a change to the wording must be made here as well.
QString Question(const QString& user) {
  return QStringLiteral("This mail message has been encoded so that\r\nonly %1 can view it.  "
                        "Would you\r\nlike to decode it now?").arg(user);
}

// The body of part i as the message shows it after the check.
QString CheckedPart(MailMessage& m, StoreFixture& fx, int i, qint16 secure) {
  // The check may change the message, so the body is read only afterwards. An empty body gives an
  // empty string through value(0).
  CheckSecureMessage(m, i, fx.session, fx.prompts, secure);
  return m.BodyLines(i).value(0);
}
}  // namespace

class TestSecure : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Encoded, no text part can be read in the file; the attachment is untouched; decoded,
  // the text reads as before.
  void storedForm() {
    QByteArray encoded, decoded;
    // The flag picks the direction: true encodes the text parts, false decodes them, and the
    // result goes to the last argument.
    QVERIFY(ConvertSecureTextParts(kMultipart, true, &encoded));
    QVERIFY(!encoded.contains("Meet at"));
    QVERIFY(!encoded.contains("Second part"));
    // This is the standard line that introduces BinHex data, so it shows the form in which the
    // text is stored.
    QVERIFY(encoded.contains("(This file must be converted with BinHex 4.0)"));
    QVERIFY(encoded.contains("AAECAwQF"));
    QVERIFY(encoded.contains("Subject: Plans"));

    QVERIFY(ConvertSecureTextParts(encoded, false, &decoded));
    // The result is parsed and its text compared, not its bytes, so the decoded file may differ
    // from the first one in how the text is transferred.
    const MailMessage m = MailMessage::FromBytes(decoded);
    QCOMPARE(m.PartCount(), 3);
    QCOMPARE(m.BodyLines(0).value(0), kFirst);
  }

  // The check of each text part: the record's value, the setting and the answer.
  void check_data() {
    QTest::addColumn<qint16>("secure");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("first");
    QTest::newRow("plain message, setting on") << qint16(0) << "True" << false << 0 << kFirst;
    // With the setting on, an encoded message is decoded without a question. The answer column is
    // 0 in such rows because it is not used.
    QTest::newRow("secure, setting on") << qint16(-1) << "True" << false << 0 << kFirst;
    QTest::newRow("secure, answered Yes") << qint16(-1) << "False" << true << int(Answer::Yes) << kFirst;
    // After No, the body is replaced by this one word, so the encoded text is not shown either.
    QTest::newRow("secure, answered No") << qint16(-1) << "False" << true << int(Answer::No)
                                         << QStringLiteral("ENCODED.");
  }
  void check() {
    QFETCH(qint16, secure);
    QFETCH(QString, setting);
    QFETCH(bool, asked);
    QFETCH(int, answer);
    QFETCH(QString, first);
    // The user name given here is the one the question must contain.
    StoreFixture fx(QStringLiteral("ann"));
    fx.session.Settings.Secure = setting;
    QByteArray stored = kMultipart;
    // Only rows with a nonzero Secure value start from an encoded file; the plain row is checked
    // on the message as written.
    if (secure) QVERIFY(ConvertSecureTextParts(kMultipart, true, &stored));
    MailMessage t = MailMessage::FromBytes(stored);
    if (asked) {  // once per text part
      fx.prompts.ExpectMsg(Question("ann"), "TORVEL Message", Answer(answer));
      fx.prompts.ExpectMsg(Question("ann"), "TORVEL Message", Answer(answer));
    }
    QCOMPARE(CheckedPart(t, fx, 0, secure), first);
    const QString second = CheckedPart(t, fx, 2, secure);
    // The expected second text follows from the first: if part 0 reads "ENCODED." then part 2 must
    // too, otherwise it is the decoded "Second part."
    QCOMPARE(second, first == QLatin1String("ENCODED.") ? first : QStringLiteral("Second part."));
    // Both queued questions must have been used up, and in rows that queue none, none may appear.
    QVERIFY2(fx.prompts.Done(), qPrintable(fx.prompts.Report()));
    if (asked) QCOMPARE(fx.prompts.lastButtons, Buttons::YesNo);
  }

  // A message marked secure whose text was never encoded shows as it is.
  void secureButNotEncoded() {
    StoreFixture fx;
    // With the setting on no question comes up, so the result depends only on how the check treats
    // text that has no encoded form.
    fx.session.Settings.Secure = QStringLiteral("True");
    MailMessage t = MailMessage::FromBytes(kMultipart);
    QCOMPARE(CheckedPart(t, fx, 0, -1), kFirst);
  }

  // "Encrypt/Decrypt saved message" switches the file and the record, both ways.
  void toggle() {
    StoreFixture fx;
    const qint32 n = fx.AddMessage(QStringLiteral("Inbox"), QStringLiteral("secret-id-42"));
    const QString path = fx.store.MessagePath(QStringLiteral("Inbox"), n);

    QVERIFY(ToggleSecureMessage(fx.store, QStringLiteral("Inbox"), n));
    // The record's value goes from 0 to -1 and, after the second call, back to 0. It must change
    // together with the file, since the check before display relies on it.
    QCOMPARE(fx.store.FindIndexRecord(QStringLiteral("Inbox"), n)->Secure, qint16(-1));
    // The search includes "ID=" because the id also stands in the Subject line, which stays
    // readable, as the next line checks.
    QVERIFY(!ReadBytes(path).contains("ID=secret-id-42"));
    QVERIFY(ReadBytes(path).contains("Subject: Message secret-id-42"));

    QVERIFY(ToggleSecureMessage(fx.store, QStringLiteral("Inbox"), n));
    QCOMPARE(fx.store.FindIndexRecord(QStringLiteral("Inbox"), n)->Secure, qint16(0));
    QVERIFY(ReadBytes(path).contains("ID=secret-id-42"));
    // Two switches must leave one record, so the existing record is changed in place and no second
    // one is added.
    QCOMPARE(fx.store.ReadIndex(QStringLiteral("Inbox")).size(), 1);

    QString error;
    // No message has this number. The call must return false with a reason, and the file of the
    // real message must still exist.
    QVERIFY(!ToggleSecureMessage(fx.store, QStringLiteral("Inbox"), n + 7, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFile::exists(path));
  }
};

TORVEL_TEST_MAIN(TestSecure)
#include "tst_secure.moc"
