#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

#include "util/ExtractField.h"

namespace torvel {

class UserPrompts;

// The value of the header field named name (letter case ignored) in a header block,
// cut as ExtractField cuts it: from just after the colon up to CR, LF or ";", blanks
// kept. Unlike ExtractField the name must stand at the start of a line and be the
// whole field name, so Reply-To is not found inside In-Reply-To, nor inside another
// field's value. "" when there is no such field.
QString HeaderFieldValue(const QString& headerText, const QString& name);

// A Date header in any form of RFC 5322, the obsolete ones included: optional day
// name, one- or two-digit day, month name, two-, three- or four-digit year, time with
// or without seconds, a numeric, named (UT, GMT, EST ... PDT) or military zone or none,
// comments and extra blanks anywhere. The result is the date and time as written in
// the header: the zone is read but not applied, so a message shows the clock time its
// sender wrote. The result carries that clock time marked as UTC, which here
// means "no zone": its date() and time() are the ones written. nullopt when the text is
// no such date (or names a day that does not exist).
std::optional<QDateTime> ParseRfc5322Date(const QString& text);

// The lenient date conversion typed dates go through: "10 Dec 1996 14:22:33",
// "Dec 10, 1996 2:22 PM", "1996-12-10 14:22", "12/10/1996" (numeric day and month in
// the order of the system's short date format), a date alone (midnight) or a time
// alone (on 30 December 1899, the day the stored dates count from). Clock time as
// above.
std::optional<QDateTime> ConvertDateText(const QString& text);

// The Date header as the stored date serial (days since 30 December 1899, local time,
// the clock time written in the header). A header that no RFC 5322 form nor the
// lenient conversion can read is shown to the user ("Enter Correct Date", "TORVEL Date
// Error", the header offered as the answer). A message without a Date header, a
// cancelled prompt or an answer that is no date takes retrievedAt: a message is never
// refused for its date.
double ParseMessageDate(const QString& header, UserPrompts& prompts,
                        const QDateTime& retrievedAt = QDateTime::currentDateTime());

// True when the header block carries an Auto-Submitted field whose value is not "no"
// (RFC 3834): the message was sent by a program, and no program answers it.
bool IsAutoSubmitted(const QString& headerText);

}  // namespace torvel
