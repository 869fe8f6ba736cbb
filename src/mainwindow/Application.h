#pragma once
#include <QObject>
#include <QStringList>
#include <memory>

#include "mainwindow/MainWindowWiring.h"
#include "mainwindow/SearchIndexWiring.h"
#include "shell/InstanceLink.h"
#include "shell/Startup.h"

namespace torvel {

class AutoMail;
class Composer;
class ComposeWiring;
class DebugLog;
class fAddressBook;
class MailBoxNotification;
class MailBoxReading;
class MailBoxRetrieval;
class MailBoxTools;
class MailStore;
class OAuthTokens;
class SignInWindows;
class fMailBox;
class fProgress;
class fNewMail;

// The program: the start-up sequence, then the main window and the wiring classes that
// serve it, created and connected here:
//   MainWindowWiring     the start-up and log-in host, the folder commands, the timers
//   MailBoxReading       the message list, the display, the message windows
//   ComposeWiring        compose windows, replies, sending, the address book
//   MailBoxTools         printing, search, the viewer's clicks
//   MailBoxRetrieval     retrieval, its menu items and timer, the filter rules
//   MailBoxNotification  new-mail notice, tray mail items, New Mail Received
// main() builds one; tests build one through the harness (tests/common/AppHarness.h).
class Application : public QObject {
  Q_OBJECT
 public:
  // end: how the program ends (null: QCoreApplication::exit(0)).
  Application(Session& session, UserPrompts& prompts, ShellWindows& windows, ProgramEnd* end = nullptr,
              QObject* parent = nullptr);
  ~Application() override;

  // The start-up: single instance, command line, splash, user list, log-in or first
  // start; then the main window is loaded, its load timer started and it is shown.
  // False when the program ends instead (nothing is shown then).
  bool Start(const QStringList& arguments, SingleInstance& instance);
  // Creates the main window and runs its load steps without showing it (Start does
  // this; tests may call it on their own).
  fMailBox* LoadMainWindow();

  fMailBox* MainWindow() const { return window_.get(); }

  // A mailto: link (from the command line or handed over by a later start): a compose
  // window filled from it. With no one logged in the link waits for the next Log In.
  // Null when the window was not opened (no link, or waiting).
  fNewMail* OpenMailtoLink(const QString& link);
  // The first mailto: link among the command-line words after the program name.
  static QString MailtoArgument(const QStringList& arguments);

  // ---- the parts (null until the main window is loaded) ----
  MailStore& Store() { return *store_; }
  fProgress* Progress() const { return progress_; }
  // The main window's host and folder commands.
  MainWindowWiring* Main() const { return main_.get(); }
  // Reading mail: the message list, the display and the message commands.
  MailBoxReading* Reading() const { return reading_.get(); }
  // Receiving mail: the retrieval, its menu items and timer, the filter rules.
  MailBoxRetrieval* Retrieval() const { return retrieval_.get(); }
  // Composing and sending, the address book.
  ComposeWiring* Composing() const { return compose_.get(); }
  // Composing and sending: CurrentMessage, Send, Queue, "Send Queued Mail".
  Composer& Compose();
  // Automatic forwards and receipts.
  AutoMail& Automatic();
  // New-mail notification: sound, tray, the New Mail Received window.
  MailBoxNotification* Notification() const { return notification_.get(); }
  // Printing, search, links, forms data and secure messages.
  MailBoxTools* Tools() const { return tools_.get(); }
  SearchIndexWiring* SearchIndexKeeper() const { return searchIndex_.get(); }
  // The address book window (null until first opened), and opening it.
  fAddressBook* AddressBook() const;
  void ShowAddressBook();
  // The sign-in tokens of OAuth2 accounts (Session::Tokens), with the window that waits
  // for the browser.
  OAuthTokens& Tokens() { return *tokens_; }

 private:
  void Assemble();

  Session& session_;
  UserPrompts& prompts_;
  ShellWindows& windows_;
  ProgramEnd* end_;
  std::unique_ptr<MailStore> store_;
  std::unique_ptr<SearchIndexWiring> searchIndex_;
  std::unique_ptr<DebugLog> debugLog_;
  std::unique_ptr<SignInWindows> signInView_;
  std::unique_ptr<OAuthTokens> tokens_;
  std::unique_ptr<fMailBox> window_;
  fProgress* progress_ = nullptr;
  std::unique_ptr<MainWindowWiring> main_;
  std::unique_ptr<MailBoxReading> reading_;
  std::unique_ptr<ComposeWiring> compose_;
  std::unique_ptr<MailBoxTools> tools_;
  std::unique_ptr<MailBoxRetrieval> retrieval_;
  std::unique_ptr<MailBoxNotification> notification_;
  InstanceLink instanceLink_;  // later starts hand their mailto: links over here
  QString pendingMailto_;      // a link that waits for a log-in
};

}  // namespace torvel
