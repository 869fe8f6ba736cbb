#include "store/MessageRecord.h"

#include "core/Session.h"
#include "core/SettingsTable.h"
#include "store/HeaderFields.h"
#include "transport/MailMessage.h"

namespace torvel {

RecordHeaders RecordHeaders::Of(const MailMessage& m) {
  return {m.HeaderDate, m.HeaderSubject, m.HeaderFrom, m.HeaderText};
}

IndexRecord MessageIndexRecord(const RecordHeaders& h, const Session& session,
                               UserPrompts& prompts, const QDateTime& fallbackDate) {
  IndexRecord rec;
  rec.MsgRead = 0;
  rec.MsgDate = ParseMessageDate(h.Date, prompts, fallbackDate);
  rec.Subject = h.Subject;
  rec.Status = QString();  // three blanks
  // Header fields are looked up by their names: a reply's In-Reply-To is no address,
  // and a subject that mentions a receipt asks for none.
  const QString replyTo = HeaderFieldValue(h.HeaderText, QStringLiteral("Reply-To"));
  rec.ReplyAddress = replyTo.isEmpty() ? h.From : replyTo;
  rec.Correspondent = h.From;
  rec.Secure = IsYes(session.Settings.Secure) ? -1 : 0;
  // A message sent by a program gets no receipt (no two programs answer each other).
  const bool automatic = IsAutoSubmitted(h.HeaderText);
  // A read receipt is asked for by the program's own "confirm-reading-to" field or by
  // the standard Disposition-Notification-To (RFC 8098).
  const bool readWanted = !HeaderFieldValue(h.HeaderText, QStringLiteral("confirm-reading-to")).trimmed().isEmpty() ||
                          !HeaderFieldValue(h.HeaderText, QStringLiteral("Disposition-Notification-To")).trimmed().isEmpty();
  rec.ReadReceiptWanted = automatic || !readWanted ? 0 : -1;
  rec.DeliveryReceiptWanted =
      automatic || HeaderFieldValue(h.HeaderText, QStringLiteral("return-receipt-to")).isEmpty() ? 0 : -1;
  return rec;
}

IndexRecord SentCopyRecord(const RecordHeaders& h, const QString& correspondent, const Session& session,
                           UserPrompts& prompts, const QDateTime& fallbackDate) {
  IndexRecord rec;
  rec.MsgRead = -1;
  rec.MsgDate = ParseMessageDate(h.Date, prompts, fallbackDate);
  rec.Subject = h.Subject.left(kSubjectWidth);
  rec.Status = QString();  // three blanks
  rec.ReplyAddress = session.Settings.ReplyAddress;
  rec.Correspondent = correspondent.left(kAddressWidth);
  rec.Secure = IsYes(session.Settings.Secure) ? -1 : 0;
  rec.ReadReceiptWanted = 0;
  rec.DeliveryReceiptWanted = 0;
  rec.MsgNumber = 0;
  return rec;
}

}  // namespace torvel
