#pragma once
#include <QString>
#include <functional>

namespace torvel {

class MailStore;
class fNewMail;

// What PrepareReply asks of the main window afterwards (each optional).
struct ReplyHooks {
  // Lists the folder again, so the new status letter shows.
  std::function<void(const QString& folder)> FillMessageList;
  // Puts the tray icon back to its plain state.
  std::function<void()> TrayToPlain;
};

// Fills the compose window w from message number (as text) of CurrentFolder for the
// action "reply", "replyall", "forward" or "queued": address boxes, subject, the
// quoted text (or the message attached, for a forward with "Reply As Attachment"), the
// status letter on the stored message. An empty number leaves the window empty.
void PrepareReply(fNewMail& w, MailStore& store, const QString& number, const QString& action,
                  const ReplyHooks& hooks = {});

// Marks every line of the body after the first with the "Forward/Reply Character"
// setting (nothing when it is empty), keeping the text's formatting.
void QuoteBody(fNewMail& w, const QString& mark);

}  // namespace torvel
