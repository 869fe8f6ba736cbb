#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/Session.h"
#include "core/StatusPanel.h"

namespace torvel {

// Joins items the way print zones place them: each item after the first starts at the
// next 14-column zone (columns 1, 15, 29, ...).
QString PrintZones(const QStringList& items);

// The date of an "Error.Log" line: "dd-mmm-yy hh:nn" (15-Dec-96 14:30).
QString ErrorLogDate(const QDateTime& now);

// Records an unexpected error: one line in "Error.Log" and a numbered dump file
// "Message Dump NNNNN.Log" with the whole configuration and the message concerned
// (folder "none": no message). Both go to the data directory (ProgramDir), created
// owner-only (0600) and never written through a link or into a file of another user's.
// An error that cannot be written is shown in the status panel (when given).
// Returns the path of the dump written (empty when none could be).
QString LogError(Session& session, const QString& message, const QString& routine,
                 const QString& number, const QString& folder, StatusPanel* status = nullptr,
                 const QDateTime& now = QDateTime::currentDateTime());

// Appends one line to "Error.Log" (the rule searches add their own lines this way).
// Written like LogError's files. Returns the file written, empty when none.
QString AppendErrorLogLine(const QString& line, StatusPanel* status = nullptr);

}  // namespace torvel
