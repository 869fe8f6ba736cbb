#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace torvel {

class MailStore;
class MailMessage;
class Session;

// The text a reader sees of a message: its text/plain parts,
// transfer-decoded and in their own character set, one after the other; without any,
// the text of the messages it forwards, else its first HTML part as text. Never the
// raw MIME source. Lines are separated by "\n".
QString ReadableText(const MailMessage& m);

// The four ways of starting a compose window from a stored message.
enum class ReplyAction { None, Reply, ReplyAll, Forward, Queued };
// "reply", "replyall", "forward", "queued" (exact); anything else is None.
ReplyAction ReplyActionOf(const QString& word);
// "R", "A", "F", "Q".
QString StatusLetterOf(ReplyAction action);

// What a compose window is filled with.
struct ReplyContent {
  bool KeepAddresses = false;  // forward: the address boxes stay as they are
  QString To, Cc, Bcc, Subject;
  // The introduction line, the recipients block and (unless attached) the message's
  // text; lines separated by "\n", not yet marked.
  QString Text;
  // Forward as attachment: the stored message file to attach.
  QString AttachPath;
  // "In-Reply-To: <id>" and "References: ..." for a reply to a message with a
  // Message-ID; empty otherwise.
  QStringList ThreadHeaders;
};

// What a reply to all needs to know of the user and the message.
struct ReplyOptions {
  // The message is the user's own (it lies in "Sent" or "Queued"): its Bcc line is
  // his record and is copied; a received message's Bcc never is.
  bool OwnMessage = false;
  // The user's own addresses, left out of a reply to all's To and CC.
  QStringList OwnAddresses;
};

// The user's own addresses: the "Reply Address" setting and the account name when it
// is an address.
QStringList OwnAddresses(const Session& s);

// The content for a message read by value (stored at messagePath).
// asAttachment: "Reply As Attachment" is "True" (used by a forward only). A forward's
// "Original Recipients" name To and CC, never Bcc.
ReplyContent BuildReply(const MailMessage& m, ReplyAction action, bool asAttachment,
                        const QString& messagePath, const ReplyOptions& options = {});

// Reads message number (as text) of folder by value, builds the
// content and adds the action's status letter to the message's record. nullopt (with
// *error when the message could not be read) for an empty number or an unknown action.
std::optional<ReplyContent> PrepareReplyContent(MailStore& store, const QString& folder,
                                                const QString& number, const QString& action,
                                                QString* error = nullptr);

}  // namespace torvel
