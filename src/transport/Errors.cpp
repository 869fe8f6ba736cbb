/*
 * Turns error numbers into the MailError objects that the transport throws. Failure looks its
 * number up in a fixed table and joins that text with the caller's detail. TlsRefusal does without
 * the table and picks its sentence by searching the TLS library's message for key words. Both
 * return the error by value and leave the throw to the caller.
 */
#include "transport/Errors.h"

#include <QHash>

namespace torvel::transport {

QString ErrorTableText(int number) {
  // Built once, on the first call. The language guards this initialisation against concurrent
  // callers, and the table is const, so later lookups from several threads need no lock.
  static const QHash<int, QString> table = {
      {4, QStringLiteral("System level interrupt interrupted socket operation.")},
      {9, QStringLiteral("Generic error for invalid format, bad format.")},
      {13, QStringLiteral("Generic error for access violation.")},
      {14, QStringLiteral("Generic error for fault.")},
      {22, QStringLiteral("Generic error for invalid format, entry, etc.")},
      {24, QStringLiteral("Generic error for file error.")},
      {25, QStringLiteral("The IP address provided is not valid or the host specified by the IP does not exist.")},
      {38, QStringLiteral("Invalid socket or not connected to remote.")},
      {48, QStringLiteral("The specified address is already in use.")},
      {49, QStringLiteral("The specified address is not available.")},
      {50, QStringLiteral("The connected network is not available.")},
      {51, QStringLiteral("The connected network is not reachable.")},
      {52, QStringLiteral("The connected network connection has been reset.")},
      {53, QStringLiteral("The current connection has been aborted by the network or intermediate services.")},
      {54, QStringLiteral("The current socket connection has been reset.")},
      {57, QStringLiteral("The current socket has not been connected.")},
      {58, QStringLiteral("The connection has been shutdown.")},
      {60, QStringLiteral("The current connection has timedout.")},
      {61, QStringLiteral("The requested connection has been refused by the remote host.")},
      {63, QStringLiteral("Specified host name is too long.")},
      {64, QStringLiteral("Remote host is currently unavailable.")},
      {65, QStringLiteral("Remote host is currently unreachable.")},
      {101, QStringLiteral("Socket has been disconnected.")},
      {210, QStringLiteral("No mail connection available.")},
      {211, QStringLiteral("Originating email address is invalid.")},
      {212, QStringLiteral("Destination email address is invalid.")},
      {213, QStringLiteral("Domain name provided to SMTP is invalid.")},
      {214, QStringLiteral("Cannot send email data.")},
      {215, QStringLiteral("Cannot end the transmission of email.")},
      {216, QStringLiteral("Unable to end the email session.")},
      {217, QStringLiteral("CC address(es) are invalid.")},
      {220, QStringLiteral("POP connection not available.")},
      {221, QStringLiteral("POP statistics unavailable.")},
      {222, QStringLiteral("POP email list unavailable.")},
      {223, QStringLiteral("Invalid POP account username.")},
      {224, QStringLiteral("Invalid POP account password.")},
      {225, QStringLiteral("Unable to logoff of POP.")},
      {226, QStringLiteral("Unable to delete mail.")},
      {227, QStringLiteral("Unable to get mail.")},
      {228, QStringLiteral("Unable to undelete mail.")},
      {229, QStringLiteral("Unable to retrieve UIDL information.")},
      {240, QStringLiteral("The server refused the sign-in token.")},
      {241, QStringLiteral("The server does not offer a sign-in with a token (OAuth2), so nothing was sent.")},
  };
  // A number that is not in the table gives an empty string and adds no entry; Failure relies on
  // this.
  return table.value(number);
}

MailError Failure(int number, const QString& detail) {
  QString text = ErrorTableText(number);
  // Number 22 with the detail "(x)" gives "Generic error for invalid format, entry, etc. (x)". An
  // unlisted number such as 300 gives "(x)" alone, without a leading space.
  if (!detail.isEmpty()) text = text.isEmpty() ? detail : text + QLatin1Char(' ') + detail;
  return MailError(number, text);
}

MailError TlsRefusal(const QString& tlsText, const QString& where) {
  const QString t = tlsText.toLower();
  QString what;
  // The order of the tests matters. "certificate has expired" also contains "certificate", so the
  // broad trust test must stay behind the ones for expiry, start date and host name, or it would
  // swallow them.
  if (t.contains(QLatin1String("expired")))
    what = QStringLiteral("The server's certificate has expired, so no connection was made.");
  else if (t.contains(QLatin1String("not yet valid")))
    what = QStringLiteral("The server's certificate is not valid yet, so no connection was made.");
  else if (t.contains(QLatin1String("host name")) || t.contains(QLatin1String("hostname")) ||
           t.contains(QLatin1String("subject name")))
    what = QStringLiteral("The server's certificate is made out for another host name, so no connection was made.");
  else if (t.contains(QLatin1String("certificate")) || t.contains(QLatin1String("verif")) ||
           t.contains(QLatin1String("issuer")) || t.contains(QLatin1String("unknown ca")))
    what = QStringLiteral("The server's certificate is not trusted, so no connection was made.");
  else
    what = QStringLiteral("No secure (TLS) connection could be made, so none was made.");
  // Adds the library's own words in their original letter case; the lowered copy serves the
  // matching alone.
  if (!tlsText.isEmpty()) what += QStringLiteral(" (%1)").arg(tlsText);
  // The number is 38 whichever sentence was chosen, so a caller can tell an expired certificate
  // from a wrong host name by the text but not by Number().
  return MailError(38, what + QLatin1Char(' ') + where);
}

}  // namespace torvel::transport
