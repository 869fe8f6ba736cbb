#include "store/MessageRecord.h"

#include "core/Session.h"
#include "core/SettingsTable.h"
#include "store/HeaderFields.h"

namespace torvel {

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

}  // namespace torvel
