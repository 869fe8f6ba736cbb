#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// What of a stored message may leave the machine, and the addresses of a header field.
namespace torvel {

// The header line Torvel writes into a message it files into "Queued" itself; "Send
// Queued Mail" sends only messages that carry it with the user's own value.
inline constexpr const char* kQueuedMarkField = "X-Torvel-Queued";

// True for a header field that Torvel adds when it stores a message and that never
// leaves: "X-UIDL" (the server's id, put in front of every retrieved message) and the
// queued mark. Letter case ignored.
bool IsStoredHeaderField(const QString& name);

// The message bytes without the header lines that must not leave: Bcc and the stored
// fields above, each with its folded continuation lines. The body and every other
// header line stay byte for byte.
QByteArray StripStoredHeaderLines(const QByteArray& bytes);

// The mailbox addresses (the bare "user@host" form) of an address header text, groups
// flattened, in order, each once.
QStringList AddressesOf(const QString& addressText);

// The address text without the mailboxes whose address is one of addresses (letter
// case ignored). The text comes back unchanged when none of them is in it.
QString WithoutAddresses(const QString& addressText, const QStringList& addresses);

}  // namespace torvel
