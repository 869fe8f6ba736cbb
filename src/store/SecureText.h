#pragma once
#include <QByteArray>
#include <QString>

namespace torvel {

// The stored form of a message while the user's "Secure" setting is "True": every
// text/plain part BinHex-encoded, and the index record's Secure value -1.

// The message bytes with every text/plain part BinHex-encoded (encode) or decoded back
// (a part that holds no BinHex text stays as it is). False, with a reason, when the
// bytes are no message.
bool ConvertSecureTextParts(const QByteArray& message, bool encode, QByteArray* out,
                            QString* error = nullptr);

}  // namespace torvel
