#pragma once
#include <QByteArray>
#include <QString>

#include "store/SecureText.h"

namespace torvel {

class MailStore;
class MailMessage;
class Session;
class UserPrompts;

// Secure messages: while the user's "Secure" setting is "True", the text/plain parts of
// every message filed are stored BinHex-encoded, and the message's index record says so
// (Secure = -1). This hides the text from casual view; it is not encryption.

// The saved-message check of a text part (-1: the single-part body) of a message read
// by value, with the Secure value of the message's record. 0: nothing to do. -1 while
// "Secure" is "False": the user is asked first, and a part he does not decode becomes
// the single line "ENCODED.". Otherwise the part is decoded from BinHex into its body
// lines; a part that holds no BinHex text is left as it is.
void CheckSecureMessage(MailMessage& message, int part, const Session& session,
                        UserPrompts& prompts, qint16 secure);

// "Encrypt/Decrypt saved message": switches the stored message between the plain and
// the encoded form and flips its record's Secure value. Nothing outside the folder's
// message file and index is touched. False, with a reason, when nothing was changed.
bool ToggleSecureMessage(MailStore& store, const QString& folder, qint32 number,
                         QString* error = nullptr);

}  // namespace torvel
