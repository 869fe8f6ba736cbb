#pragma once
#include <QString>
#include <optional>

namespace torvel {

class MailMessage;
class MailStore;

// What printing a message asks of the rest of the program; each does nothing unless
// overridden.
class PrintActions {
 public:
  virtual ~PrintActions() = default;
  // The saved-message check of a text part (-1: the single-part body) of the message
  // being printed, with the record's Secure value; it may change the part's lines.
  virtual void CheckSecureMessage(MailMessage& message, int part, qint16 secure) {}
  // Puts the tray icon back to its plain state.
  virtual void TrayToPlain() {}
};

// The text printed for message number of folder, by the user's "PRINT" settings: the
// upper-cased subject and the sender; with "Addressees" the To, CC and Bcc lines; with
// "Miscellaneous" the whole header block; with "Message" the text parts (after the
// saved-message check). A single-part HTML message (or one whose parts hold HTML but no
// plain text) gives its text as the viewer shows it. Lines end in CRLF. Nothing for an
// empty number or a message that cannot be read (the store has told the user why).
std::optional<QString> PrintText(MailStore& store, const QString& folder, const QString& number,
                                 PrintActions* actions = nullptr);

}  // namespace torvel
