#pragma once
#include <QDateTime>
#include <QString>

#include "store/IndexRecord.h"

namespace torvel {

class Session;
class UserPrompts;

// The header fields of a message that its index record is made of.
struct RecordHeaders {
  QString Date, Subject, From;
  QString HeaderText;  // the whole header block
  // Of a MailMessage (a stored message) or of the MailTransport's current message.
  template <class Message>
  static RecordHeaders Of(const Message& m) {
    return {m.HeaderDate, m.HeaderSubject, m.HeaderFrom, m.HeaderText};
  }
};

// The index record of a message, the one way import and re-indexing make it: the date
// of its Date header (ParseMessageDate: a date nobody can read, or none, gives
// fallbackDate), the subject, the sender as correspondent, the Reply-To field found by
// its own name (else the sender) as reply address, the read and delivery receipts its
// header asks for, Secure by the user's "Secure" setting. MsgRead 0, no status
// letters, number 0: the caller sets those.
IndexRecord MessageIndexRecord(const RecordHeaders& headers, const Session& session,
                               UserPrompts& prompts, const QDateTime& fallbackDate);

}  // namespace torvel
