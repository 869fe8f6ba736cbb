#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace torvel {

class SmtpClient;

// What composing and sending need of the rest of the program: the address book, the
// main window's folder tree and list, and the program's way of readying a client that
// sends. The main window's wiring implements it (ComposeWiring); what is not wired
// behaves as written beside each call.
class ComposeServices {
 public:
  virtual ~ComposeServices() = default;
  // Recipient resolution of one address box. nullopt: the user cancelled the question
  // for *unknownItem, and the send stops. Unwired: the text itself, trimmed.
  virtual std::optional<QString> Resolve(const QString& text, QString* unknownItem) {
    (void)unknownItem;
    return text.trimmed();
  }
  // The status text for a send stopped on an item that could not be resolved.
  virtual QString UnresolvedText(const QString& item) {
    return QStringLiteral("Message not sent: no address was given for %1").arg(item);
  }
  // The recent To texts (ten) for the drop-down lists, and storing the To text when a
  // window closes. Unwired: ten empty texts, nothing stored.
  virtual QStringList LoadRecentAddresses() { return QStringList(); }
  virtual void SaveRecentAddresses(const QStringList& toItems, const QString& toText) {
    (void)toItems;
    (void)toText;
  }
  // The main window: the folder entry's unread picture, selecting and listing a folder.
  virtual void MarkFolderUnread(const QString& folder) { (void)folder; }
  virtual void SelectFolder(const QString& folder) { (void)folder; }
  virtual void FillMessageList(const QString& folder) { (void)folder; }
  // Readies each client that sends (a compose window's send, Send Queued Mail): the
  // program routes its trace to the debug log. Unwired: a plain client.
  virtual void PrepareClient(SmtpClient& client) { (void)client; }
};

// What automatic mail needs of the program: readying each client that sends a
// receipt or a rule's forward. Unwired: a plain client.
class AutoMailServices {
 public:
  virtual ~AutoMailServices() = default;
  virtual void PrepareClient(SmtpClient& client) { (void)client; }
};

}  // namespace torvel
