#pragma once
#include <QString>

#include "transport/MailError.h"

namespace torvel::transport {

// The text that goes with a transport error number (empty for numbers of our own).
QString ErrorTableText(int number);

// An error with the table text of its number, followed by a detail when there is one.
MailError Failure(int number, const QString& detail = QString());

}  // namespace torvel::transport
