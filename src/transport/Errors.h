#pragma once
#include <QString>

#include "transport/MailError.h"

namespace torvel::transport {

// The text that goes with a transport error number (empty for numbers of our own).
QString ErrorTableText(int number);

// An error with the table text of its number, followed by a detail when there is one.
MailError Failure(int number, const QString& detail = QString());

// Error 38 for a secure connection that was refused, saying what failed (the server's
// certificate not trusted, expired or not yet valid, made out for another host name, or
// no TLS at all) out of the TLS library's account of it; where names the server.
MailError TlsRefusal(const QString& tlsText, const QString& where);

}  // namespace torvel::transport
