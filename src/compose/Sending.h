#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "compose/Assembly.h"
#include "compose/ComposeServices.h"
#include "transport/OutgoingMessage.h"

namespace torvel {

class MailStore;
struct Envelope;
class SmtpClient;
class Session;
class StatusPanel;
class UserPrompts;

// What the send logic asks of the compose window that issued a command.
class SendView {
 public:
  virtual ~SendView() = default;
  // The modeless progress window: shown with its label while the message is sent, and
  // told how far the sending is.
  virtual void ShowProgress(const QString& label) { (void)label; }
  virtual void SetProgress(qint64 done, qint64 total) {
    (void)done;
    (void)total;
  }
  virtual void HideProgress() {}
  // After "No" to the missing-subject question.
  virtual void FocusSubject() {}
};

// How a Send or Queue command ended for its window.
enum class ComposeOutcome {
  Close,  // done: the window closes
  Stay,   // nothing lost: the window stays open with everything written
};

// Connects the client to the user's SMTP server with the account's name and password.
void ConnectSmtp(const Session& session, SmtpClient& client);

// Sends bytes to the envelope through a client of its own on the user's SMTP server
// (readied by prepare first) and says goodbye. Throws MailError.
void SendThroughSmtp(const Session& session, const Envelope& envelope, const QByteArray& bytes,
                     const std::function<void(SmtpClient&)>& prepare);

// The composing subsystem's shared state and commands: CurrentMessage, Send, Queue,
// filing copies and sending the queued mail. Created once by the app; every compose
// window uses it. A message is built from the window's draft into bytes once; the same
// bytes go to the server and into the copy that is filed.
class Composer {
 public:
  Composer(Session& session, UserPrompts& prompts, MailStore& store);

  Session& session() const { return session_; }
  UserPrompts& prompts() const { return prompts_; }
  MailStore& store() const { return store_; }

  CurrentMessageRecord CurrentMessage;
  void ResetCurrentMessage() { CurrentMessage = CurrentMessageRecord(); }

  // ---- wiring (set by the app; all optional) ----
  StatusPanel* Status = nullptr;
  // The rest of the program; unset: the unwired behaviour of ComposeServices.
  ComposeServices* Services = nullptr;
  ComposeServices& services() { return Services ? *Services : unwired_; }

  // ---- assembly ----
  // The message of the draft for the resolved lists: the signature added and the text
  // wrapped (in the message, not in the draft), the headers, the attachments.
  OutgoingMessage BuildMessage(const Draft& d, const QString& to, const QString& cc, const QString& bcc) const;
  // Sends built bytes of m through the "SMTP" server (envelope from m's From and the
  // resolved lists). True when sent; otherwise *error holds the reason.
  bool SendBytes(const OutgoingMessage& m, const QByteArray& bytes, SendView* view = nullptr,
                 QString* error = nullptr);

  // ---- the commands ----
  ComposeOutcome Send(const Draft& d, SendView* view = nullptr);
  ComposeOutcome Queue(const Draft& d, SendView* view = nullptr);

  // Files bytes of m into the folder as a new message with its record. correspondent:
  // the To text as typed. The new number; nullopt with *error when it was not filed.
  std::optional<qint32> FileCopy(const OutgoingMessage& m, const QByteArray& bytes, const QString& folder,
                                 const QString& correspondent, QString* error = nullptr);
  // m with the user's queued mark line added (Queue, and a send that failed), which
  // "Send Queued Mail" asks for.
  OutgoingMessage WithQueuedMark(const OutgoingMessage& m) const;
  // The folder for a sent copy by the filter rules ("Inbox" when none applies).
  QString search_for_send_rules(const OutgoingMessage& sent);

  // "Send Queued Mail": sends every message of "Queued" that Torvel queued itself (its
  // file carries the user's queued mark), in order; each one sent moves to "Sent", each
  // one that fails stays. A message without the mark (moved there by a rule or a drag)
  // stays and is named on the status panel. Returns the number sent.
  int SendQueuedMail();

  // The status text of the last command (also shown on the status panel).
  QString LastStatus;

 private:
  void Finish(const QString& folder, const QString& status);

  Session& session_;
  UserPrompts& prompts_;
  MailStore& store_;
  ComposeServices unwired_;
};

}  // namespace torvel
