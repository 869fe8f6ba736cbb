#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "compose/Assembly.h"

namespace torvel {

class MailStore;
class MailTransport;
class Session;
class StatusPanel;
class UserPrompts;

// What the send logic asks of the compose window that issued a command.
class SendView {
 public:
  virtual ~SendView() = default;
  // The modeless progress window: shown with its label while the transport sends.
  virtual void ShowProgress(const QString& label) {}
  virtual void HideProgress() {}
  // After "No" to the missing-subject question.
  virtual void FocusSubject() {}
};

// How a Send or Queue command ended for its window.
enum class ComposeOutcome {
  Close,  // done: the window closes
  Stay,   // nothing lost: the window stays open with everything written
};

// Connects t to the user's SMTP server with the account's name and password.
void ConnectSmtp(const Session& session, MailTransport& t);

// The composing subsystem's shared state and commands: CurrentMessage, Send, Queue,
// filing copies and sending the queued mail. Created once by the app; every compose
// window uses it with its own transport.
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
  // Recipient resolution of one address box. nullopt: the user cancelled the question
  // for *unknownItem, and the send stops. Unwired: the text itself, trimmed.
  std::function<std::optional<QString>(const QString& text, QString* unknownItem)> Resolve;
  // The status text for a send stopped on an item that could not be resolved.
  std::function<QString(const QString& item)> UnresolvedText;
  // The recent To texts (ten) for the drop-down lists, and storing the To text when a
  // window closes. Unwired: ten empty texts, nothing stored.
  std::function<QStringList()> LoadRecentAddresses;
  std::function<void(const QStringList& toItems, const QString& toText)> SaveRecentAddresses;
  // The main window: the folder entry's unread picture, selecting and listing a folder,
  // the folder selected now.
  std::function<void(const QString& folder)> MarkFolderUnread;
  std::function<void(const QString& folder)> SelectFolder;
  std::function<void(const QString& folder)> FillMessageList;
  // Readies each transport that sends (a compose window's, Send Queued Mail's): the
  // app routes its trace to the debug log. Unwired: a plain transport.
  std::function<void(MailTransport& t)> PrepareTransport;

  // ---- assembly ----
  // Builds the message on t from the draft and the resolved lists (signature, wrap,
  // headers, body) and sends it through the "SMTP" server. True when sent; otherwise
  // *error holds the transport's reason. d.Body receives the signature and the wrap.
  bool SendCurrentMessage(MailTransport& t, Draft& d, const QString& to, const QString& cc,
                          const QString& bcc, SendView* view = nullptr, QString* error = nullptr);
  // The build steps alone (no connection): what Queue files.
  void BuildMessage(MailTransport& t, Draft& d, const QString& to, const QString& cc,
                    const QString& bcc);

  // ---- the commands ----
  ComposeOutcome Send(MailTransport& t, Draft& d, SendView* view = nullptr);
  ComposeOutcome Queue(MailTransport& t, Draft& d, SendView* view = nullptr);

  // Writes t's message into the folder as a new message file with its index record.
  // correspondent: the To text as typed. queuedMark: the file carries the user's queued
  // mark (Queue, and a send that failed), which "Send Queued Mail" asks for. False with
  // *error when either step failed.
  bool FileMessageCopy(MailTransport& t, const QString& folder, const QString& correspondent,
                       QString* error = nullptr, bool queuedMark = false);
  // The folder for a sent copy by the filter rules ("Inbox" when none applies).
  QString search_for_send_rules(const MailTransport& t);

  // "Send Queued Mail": sends every message of "Queued" that Torvel queued itself (its
  // file carries the user's queued mark), in order; each one sent moves to "Sent", each
  // one that fails stays. A message without the mark (moved there by a rule or a drag)
  // stays and is named on the status panel. Returns the number sent.
  int SendQueuedMail();

  // The status text of the last command (also shown on the status panel).
  QString LastStatus;

 private:
  void Finish(const QString& folder, const QString& status);
  std::optional<QString> ResolveField(const QString& text, QString* unknown);

  Session& session_;
  UserPrompts& prompts_;
  MailStore& store_;
};

}  // namespace torvel
