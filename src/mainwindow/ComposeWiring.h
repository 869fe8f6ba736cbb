#pragma once
#include "compose/ComposeServices.h"

namespace torvel {

class Application;
class DebugLog;
class Session;
class UserPrompts;

// The wiring of composing and sending: what the Composer and the automatic mail ask of
// the rest of the program, answered by the address book, the main window's folder tree
// and list, and the debug log.
class ComposeWiring : public ComposeServices, public AutoMailServices {
 public:
  ComposeWiring(Application& app, Session& session, UserPrompts& prompts, DebugLog& debugLog);

  // ---- ComposeServices ----
  std::optional<QString> Resolve(const QString& text, QString* unknownItem) override;
  QString UnresolvedText(const QString& item) override;
  QStringList LoadRecentAddresses() override;
  void SaveRecentAddresses(const QStringList& toItems, const QString& toText) override;
  void MarkFolderUnread(const QString& folder) override;
  void SelectFolder(const QString& folder) override;
  void FillMessageList(const QString& folder) override;
  // Every client that sends (compose windows, Send Queued Mail, receipts, automatic
  // forwards) traces into the debug log while debug is on; the client and the log both
  // mask the password.
  void PrepareClient(SmtpClient& client) override;

 private:
  Application& app_;
  Session& session_;
  UserPrompts& prompts_;
  DebugLog& debugLog_;
};

}  // namespace torvel
