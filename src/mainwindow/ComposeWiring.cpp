#include "mainwindow/ComposeWiring.h"

#include <QTreeWidgetItem>

#include "addressbook/Recipients.h"
#include "core/DebugLog.h"
#include "core/Session.h"
#include "mainwindow/Application.h"
#include "mainwindow/fMailBox.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "transport/WireClient.h"

namespace torvel {

ComposeWiring::ComposeWiring(Application& app, Session& session, UserPrompts& prompts, DebugLog& debugLog)
    : app_(app), session_(session), prompts_(prompts), debugLog_(debugLog) {}

std::optional<QString> ComposeWiring::Resolve(const QString& text, QString* unknownItem) {
  return ResolveAddressField(session_, prompts_, text, unknownItem);
}

QString ComposeWiring::UnresolvedText(const QString& item) { return UnresolvedRecipientText(item); }

QStringList ComposeWiring::LoadRecentAddresses() { return torvel::LoadRecentAddresses(session_); }

void ComposeWiring::SaveRecentAddresses(const QStringList& toItems, const QString& toText) {
  torvel::SaveRecentAddresses(session_, toItems, toText);
}

void ComposeWiring::MarkFolderUnread(const QString& folder) {
  fMailBox* w = app_.MainWindow();
  if (!w) return;
  // Only the folder's own entry: no entry, no picture.
  const int index = FolderIndex(w->mbFolders, folder);
  if (QTreeWidgetItem* item = FolderItemAt(w->mbFolders, index);
      item && FolderPath(item).compare(folder, Qt::CaseInsensitive) == 0) {
    SetFolderPicture(item, true);
    SetFolderCount(item, app_.Store().UnreadCount(folder));
  }
}

void ComposeWiring::SelectFolder(const QString& folder) {
  if (!folder.isEmpty() && session_.IsAuthenticated()) app_.SelectFolder(folder);
}

void ComposeWiring::FillMessageList(const QString& folder) {
  if (!folder.isEmpty() && session_.IsAuthenticated()) app_.FillMessageList(folder);
}

void ComposeWiring::PrepareClient(SmtpClient& client) {
  client.TraceEnabled = !session_.DebugMode.isEmpty();
  QObject::connect(&client, &SmtpClient::TraceLine, &client,
                   [this](const QString& text) { debugLog_.Append(text); });
}

}  // namespace torvel
