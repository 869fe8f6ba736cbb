/*
 * Composes forwards and receipts for received messages and sends them by SMTP. ForwardOnReceipt
 * loads a stored message and hands it to ForwardMessage, which builds, sends and then files a
 * copy. SendDueDeliveryReceipts gathers the waiting records of temp and passes each to ReceiptFor,
 * which settles the destination and leaves the sending to SendReceipt. Settings are read from the
 * shared session at the time of each call. A MailError from building or sending is caught here and
 * shown, and the caller learns of it through a false result.
 */
#include "compose/AutoMail.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "compose/Assembly.h"
#include "compose/Reply.h"
#include "compose/Sending.h"
#include "core/ErrorLog.h"
#include "core/Session.h"
#include "core/SettingsTable.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/HeaderFields.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"
#include "transport/OutgoingMessage.h"
#include "transport/WireClient.h"
#include "transport/OutgoingHeaders.h"
#include "util/DateSerial.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {
const QString kCrlf = QStringLiteral("\r\n");
const QString kAutoSubmitted = QStringLiteral("Auto-Submitted: auto-generated");
}  // namespace

QString IdentityText(const Session& s) {
  return s.Settings.RealName + QLatin1Char('<') + s.Settings.ReplyAddress + QLatin1Char('>');
}

QString AutoMailDate(const QDateTime& when) {
  // The C locale keeps the month names English whatever language the desktop uses.
  return QLocale::c().toString(when, QStringLiteral("dd-MMM-yy hh:mm:ss"));
}

QString ReceiptSubject(int kind) {
  // Kind 2 alone means read; any other value gives the delivery wording, here and in ReceiptBody.
  return kind == 2 ? QStringLiteral("Confirm Message Read") : QStringLiteral("Confirm Message Receipt");
}

QString ReceiptBody(const Session& s, const QString& subject, int kind, const QDateTime& when) {
  const bool read = kind == 2;
  // This "Subject: " is body text that names the message being confirmed. The receipt's own header
  // subject comes from ReceiptSubject.
  return QStringLiteral("Subject: ") + subject + kCrlf + QStringLiteral("Your Message to ") +
         s.Settings.RealName + QLatin1Char('<') + s.Settings.ReplyAddress +
         (read ? QStringLiteral("> has been read.") : QStringLiteral("> has been received.")) + kCrlf +
         (read ? QStringLiteral("Message was read by TORVEL, on ")
               : QStringLiteral("Message was received by TORVEL, on ")) +
         AutoMailDate(when);
}

std::optional<ReceiptTarget> ReceiptDestination(const QString& headerText, const QString& from, int kind) {
  const QStringList fields = kind == 2 ? QStringList{QStringLiteral("Disposition-Notification-To"),
                                                     QStringLiteral("confirm-reading-to")}
                                       : QStringList{QStringLiteral("return-receipt-to")};
  QStringList asked;
  // The first field that yields an address wins, so confirm-reading-to counts only when
  // Disposition-Notification-To is absent or names no address. Addresses of the two fields are not
  // merged.
  for (const QString& field : fields) {
    asked = AddressesOf(HeaderFieldValue(headerText, field));
    if (!asked.isEmpty()) break;
  }
  if (asked.isEmpty()) return std::nullopt;
  const QStringList senders =
      AddressesOf(from) + AddressesOf(HeaderFieldValue(headerText, QStringLiteral("Return-Path")));
  ReceiptTarget target;
  target.Address = asked.join(QStringLiteral(", "));
  // One requested address that differs from From only in letter case is a match, so no question is
  // needed. Two addresses need one even when both belong to the sender, and so does a message
  // whose From and Return-Path give no address to compare with.
  target.NeedsAsking = asked.size() != 1 || !senders.contains(asked.first(), Qt::CaseInsensitive);
  return target;
}

AutoMail::AutoMail(Session& session, MailStore& store) : session_(session), store_(store) {}

void AutoMail::Show(const QString& text) {
  if (Status) Status->ShowStatusText(text);
}

void AutoMail::Log(const QString& text) {
  LogError(session_, text, QStringLiteral("forward_on_receipt"), QStringLiteral("0"),
           QStringLiteral("Sent"), Status);
}

void AutoMail::PrepareClient(SmtpClient& client) {
  if (Services) Services->PrepareClient(client);
}

bool AutoMail::ForwardOnReceipt(const QString& folder, qint32 number, const QString& address) {
  if (address.trimmed().isEmpty()) return false;
  QString why;
  // The store fills why when it can't deliver the bytes; that reason goes to the log, and nothing
  // is sent.
  const std::optional<QByteArray> stored = store_.PlainMessageBytes(folder, number, &why);
  if (!stored) {
    Log(why);
    return false;
  }
  return ForwardMessage(MailMessage::FromBytes(*stored), address);
}

bool AutoMail::ForwardMessage(const MailMessage& received, const QString& address) {
  if (address.trimmed().isEmpty()) return false;
  // This refusal is silent: the false result is its only trace, with no status text or log entry.
  if (IsAutoSubmitted(received.HeaderText)) return false;
  const UserSettings& st = session_.Settings;

  // 1. What is taken from the received message.
  const QString addressee = received.HeaderFrom;
  const QString subject = received.HeaderSubject;
  QString body = ReadableText(received);
  // The replacement expects bare \n breaks from ReadableText; a break that was already CR LF would
  // come out as CR CR LF.
  body.replace(QLatin1Char('\n'), kCrlf);
  // The closing break puts the "Automatically Forwarded" note on a line of its own: "Hi" becomes
  // "Hi" and CR LF. An empty body gets none, so the note is then the first line.
  if (!body.isEmpty() && !body.endsWith(kCrlf)) body += kCrlf;

  // 2 to 6: the message.
  OutgoingMessage m;
  m.Subject = QStringLiteral("Fwd: ") + subject;
  m.To = address;
  m.ExtraHeaders << QStringLiteral("X-Mailer: TORVEL Ver ") + QLatin1String(kMailerVersion)
                 << QStringLiteral("Priority: 3") << QStringLiteral("Sender: ") + addressee << kAutoSubmitted;
  // The signature follows the note. Without a readable signature file ReadTextFile adds nothing,
  // and the body ends with the break after the date.
  body += QStringLiteral("Automatically Forwarded - ") + AutoMailDate(Current()) + kCrlf + ReadTextFile(st.SignatureFile);
  const QString identity = IdentityText(session_);
  m.ReplyTo = identity;
  m.From = identity;
  m.Body = body;

  // 7. Sending: built once, the same bytes to the server and into the copy.
  QByteArray bytes;
  // Building and sending share one try, so a failure in either leaves before the filing below and
  // no copy of an unsent message reaches Sent. The bytes are declared outside it because the copy
  // needs them afterwards.
  try {
    bytes = m.Build();
    SendThroughSmtp(session_, Envelope::Of(m.From, m.To, m.Cc, m.Bcc), bytes,
                    [this](SmtpClient& c) { PrepareClient(c); });
  } catch (const MailError& e) {
    Show(e.Text());
    Log(e.Text());
    return false;
  }
  Show(QStringLiteral("Message has been sent"));

  // 8 and 9. The copy in Sent, with its record in a file of its own beside it. A copy
  // that cannot be filed costs nothing but the copy.
  const QString sent = QStringLiteral("Sent");
  const qint32 n = store_.NextMessageNumber(sent);
  // From here on every exit returns true: the mail has already gone out, and false would tell the
  // caller that it had not.
  if (n < 0) return true;
  const QString path = store_.NewMessagePath(sent, n);
  IndexRecord rec;
  rec.MsgRead = -1;
  const auto date = ParseRfc5322Date(m.Date);
  // The record takes the day and clock time of the message's Date without its time zone. When that
  // text can't be parsed, the present time is used instead.
  rec.MsgDate = ToDateSerial(date ? QDateTime(date->date(), date->time()) : Current());
  rec.Subject = m.Subject;
  rec.Status = QStringLiteral("F  ");
  rec.ReplyAddress = st.ReplyAddress;
  rec.Correspondent = address;
  rec.Secure = IsYes(st.Secure) ? -1 : 0;
  rec.ReadReceiptWanted = 0;
  rec.DeliveryReceiptWanted = 0;
  rec.MsgNumber = 0;
  // The message file is written before the record file, so a copy that fails to be written leaves
  // no record file describing it.
  if (!store_.WriteMessageFile(path, bytes, rec)) return true;
  const QFileInfo info(path);
  SafeWriteFile(info.dir().filePath(RecordFileName(n)), EncodeIndexRecord(rec));
  return true;
}

// Shorter than ForwardMessage: the receipt is built and sent, but no copy is filed, and a failure
// is not logged.
bool AutoMail::SendReceipt(const QString& address, const QString& subject, int kind) {
  if (address.trimmed().isEmpty()) return false;
  OutgoingMessage m;
  m.To = address.trimmed();
  m.ExtraHeaders << QStringLiteral("X-Mailer: TORVEL Ver") + QLatin1String(kMailerVersion)
                 << QStringLiteral("Priority: 3")
                 << QStringLiteral("Organization: ") + session_.Settings.CompanyName << kAutoSubmitted;
  const QString identity = IdentityText(session_);
  m.ReplyTo = identity;
  m.From = identity;
  m.Subject = ReceiptSubject(kind);
  m.Body = ReceiptBody(session_, subject, kind, Current());
  try {
    SendThroughSmtp(session_, Envelope::Of(m.From, m.To, m.Cc, m.Bcc), m.Build(),
                    [this](SmtpClient& c) { PrepareClient(c); });
  } catch (const MailError& e) {
    Show(e.Text());
    return false;
  }
  Show(QStringLiteral("Return Receipt has been sent"));
  return true;
}

bool AutoMail::ReceiptFor(const QString& folder, qint32 number, const QString& subject, int kind) {
  // The stored message is read again because the request and the sender stand in its headers; the
  // subject passed in is used only for the texts. False covers an unreadable message, no request,
  // a refusal and a failed send alike.
  const std::optional<MailMessage> message = store_.ReadStoredMessage(folder, number);
  if (!message) return false;
  const std::optional<ReceiptTarget> target = ReceiptDestination(message->HeaderText, message->HeaderFrom, kind);
  if (!target) return false;
  if (target->NeedsAsking) {
    // A delivery receipt goes out during retrieval, with nobody to ask.
    if (kind != 2 || !Prompts) return false;
    const QString question =
        QStringLiteral("The sender of this message asks for a read receipt to another address than his own:") +
        kCrlf + target->Address + kCrlf + kCrlf + QStringLiteral("Subject: ") + subject + kCrlf + kCrlf +
        QStringLiteral("Send the read receipt to that address?");
    // Any answer other than Yes sends nothing.
    if (Prompts->MsgBox(question, QStringLiteral("TORVEL"), Buttons::YesNo, Icon::Question) != Answer::Yes)
      return false;
  }
  return SendReceipt(target->Address, subject, kind);
}

void AutoMail::SendDueDeliveryReceipts() {
  // With the setting off the index is left alone, so the records keep their wishes and a later
  // call with the setting on still finds them.
  if (!IsYes(session_.Settings.ConfirmDelivery)) return;
  const QString temp = QStringLiteral("temp");
  QList<IndexRecord> due;
  // The records are copied out before the rewrite below, which clears the very field they are
  // picked by. Values 0, -1 and 1 in three records make two due.
  for (const IndexRecord& r : store_.ReadIndex(temp))
    if (r.DeliveryReceiptWanted != 0) due << r;
  if (due.isEmpty()) return;
  // The wishes are cleared first: a receipt is sent at most once, even when the
  // program stops half-way.
  store_.RewriteIndex(temp, QStringLiteral("contents.tmp"), [](IndexRecord& r) {
    r.DeliveryReceiptWanted = 0;
    return true;
  });
  // The result is not looked at: the wish is already cleared, so a receipt that fails here is not
  // tried again. Kind 1 also means that a request needing a question is dropped inside ReceiptFor.
  for (const IndexRecord& r : due) ReceiptFor(temp, r.MsgNumber, r.Subject, 1);
}

}  // namespace torvel
