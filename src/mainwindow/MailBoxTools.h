#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

namespace torvel {

class FolderHost;
class LinkClicks;
class MailBoxReading;
class MailStore;
class fMailBox;
class fSearch;

// The reading tools of the main window: printing ("Print Message", Ctrl+P, the toolbar's
// print key and a rule's print on import), "Find" (Ctrl+F) with the search window, the
// viewer's clicks on addresses and links, "Convert HTML Forms data", "Encrypt/Decrypt
// saved message", and the saved-message check of the display.
class MailBoxTools : public QObject {
  Q_OBJECT
 public:
  MailBoxTools(fMailBox& window, MailStore& store, FolderHost& host, MailBoxReading& reading,
               QObject* parent = nullptr);
  ~MailBoxTools() override;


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
  QPointer<fSearch> search_;
  LinkClicks* links_;
};

}  // namespace torvel
