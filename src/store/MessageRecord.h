#pragma once
#include <QDateTime>
#include <QString>

#include "store/IndexRecord.h"

namespace torvel {

class MailMessage;
class Session;
class UserPrompts;

// The header fields of a message that its index record is made of.
struct RecordHeaders {
  QString Date, Subject, From;
  QString HeaderText;  // the whole header block
  static RecordHeaders Of(const MailMessage& message);
};

// The index record of a message, the one way import and re-indexing make it: the date
// of its Date header (ParseMessageDate: a date nobody can read, or none, gives
// fallbackDate), the subject, the sender as correspondent, the Reply-To field found by
// its own name (else the sender) as reply address, the read and delivery receipts its
// header asks for, Secure by the user's "Secure" setting. MsgRead 0, no status
// letters, number 0: the caller sets those.
IndexRecord MessageIndexRecord(const RecordHeaders& headers, const Session& session,
                               UserPrompts& prompts, const QDateTime& fallbackDate);

// The index record of the copy of a message the user sends (the Sent copy, a queued
// message, automatic mail's copies): read (MsgRead -1), the date of its Date header
// (ParseMessageDate: a date nobody can read, or none, gives fallbackDate), the subject
// cut to what the record holds, the user's "Reply Address" setting as reply address,
// correspondent the recipients as the user typed them (cut to the field), Secure by
// the user's "Secure" setting, no status letters and no receipts. Number 0: filing sets
// it.
IndexRecord SentCopyRecord(const RecordHeaders& headers, const QString& correspondent, const Session& session,
                           UserPrompts& prompts, const QDateTime& fallbackDate = QDateTime::currentDateTime());

}  // namespace torvel
