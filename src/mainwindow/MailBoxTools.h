#pragma once
#include <QObject>
#include <QPointer>

#include "mainwindow/MailBoxReading.h"
#include "reading/PrintText.h"
#include "reading/windows/LinkClicks.h"
#include "reading/windows/fSearch.h"

namespace torvel {

class FolderHost;
class MailStore;
class SearchIndexWiring;
class fMailBox;

// What the viewer's address clicks ask of composing.
class ComposeStarter {
 public:
  virtual ~ComposeStarter() = default;
  // A new message to the address, in a compose window of its own.
  virtual void ComposeTo(const QString& to) = 0;
};

// The reading tools of the main window: printing ("Print Message", Ctrl+P, the toolbar's
// print key and a rule's print on import), "Find" (Ctrl+F) with the search window, the
// viewer's clicks on addresses and links, "Convert HTML Forms data", "Encrypt/Decrypt
// saved message". It serves the viewer's clicks (LinkActions), the search window's
// folders (SearchScope) and a message window's Print (MessagePrinter).
class MailBoxTools : public QObject,
                     public LinkActions,
                     public SearchScope,
                     public MessagePrinter,
                     public PrintActions {
  Q_OBJECT
 public:
  MailBoxTools(fMailBox& window, MailStore& store, FolderHost& host, MailBoxReading& reading,
               ComposeStarter& compose, QObject* parent = nullptr);
  ~MailBoxTools() override;

  // ---- LinkActions ----
  void ComposeTo(const QString& to) override;
  void OpenUrl(const QString& url) override;
  // ---- SearchScope: the folders of the tree, in tree order ----
  QStringList SearchFolders() override;
  SearchIndex* ReadyIndex() override;
  // The search index's keeper (set by the app; none: the search scans).
  SearchIndexWiring* IndexWiring = nullptr;
  // ---- MessagePrinter ----
  void PrintMessage(const QString& folder, qint32 number) override;
  // ---- PrintActions: the saved-message check, the tray ----
  void CheckSecureMessage(MailMessage& message, int part, qint16 secure) override;
  void TrayToPlain() override;

  // Prints message number of folder on the printer (status panel says why not: a
  // rule's print during a retrieval asks nothing).
  void PrintMessage(const QString& folder, const QString& number);
  // The menu item and the toolbar key: the message last opened in CurrentFolder. The
  // user who prints is told in a message box when nothing can be printed.
  void PrintSelected();
  // "Find": shows the search window.
  void ShowSearch();
  fSearch* SearchWindow() const;
  // A search result: the folder listed, scrolled to the message, the message shown.
  void OpenResult(const QString& folder, qint32 number);
  void ConvertFormsData();
  void EncryptDecrypt();
  LinkClicks& Links() { return *links_; }

 private:
  // False with the reason in *error (empty when the store has told the user already).
  bool PrintMessage(const QString& folder, const QString& number, QString* error);

  fMailBox& window_;
  MailStore& store_;
  FolderHost& host_;
  MailBoxReading& reading_;
  ComposeStarter& compose_;
  QPointer<fSearch> search_;
  LinkClicks* links_;
};

}  // namespace torvel
