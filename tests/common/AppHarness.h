#pragma once
// The real program for a test: the Application that main() builds, with the scripted
// prompts in place of the dialogs, stand-in start-up windows (splash, log-in, setup
// wizard, options) and a program end that is counted instead of ending the test. The
// test's TORVEL_HOME and settings location are emptied first (a fresh installation).
//
//   Harness h;                        // nothing loaded, no one logged in
//   h.LogIn();                        // "bob", authenticated: main window loaded and shown
//   h.Window()->menu_mail_new->trigger();
//   h.Prompts().ExpectMsg(...);       // the dialogue the user would see
//   QVERIFY2(h.Prompts().Done(), qPrintable(h.Prompts().Report()));
//
// Against the test mail servers (the test is registered with SERVERS, so ctest starts
// Dovecot and Postfix): point the account at them before logging in.
//
//   if (!h.UseTestServers(1)) QSKIP("no test mail servers: run through ctest");
//   h.LogIn();                        // as user1, POP3 and SMTP at the test servers
//   h.Window()->menu_mail_retreive->trigger();
//
// A start-up test runs the program's own start instead of LogIn:
//   h.App().Start({"torvel"}, h.Instance());
#include <QStringList>
#include <functional>
#include <memory>

#include "common/ScriptedPrompts.h"
#include "mainwindow/Application.h"
#include "shell/ShellWindows.h"

namespace torvel {
class FolderHost;
class MailBoxReading;
class MailStore;
class Session;
class SingleInstance;
class fMailBox;
}  // namespace torvel

namespace torvel::test {

// The start-up windows: each call is noted in calls; the log-in does what onLogin
// says (by default: accepted, nothing changed); the setup wizard is left at once.
class HarnessWindows : public ShellWindows {
 public:
  QStringList calls;
  std::function<bool()> onLogin = [] { return true; };
  void ShowSplash() override { calls << QStringLiteral("ShowSplash"); }
  void CloseSplash() override { calls << QStringLiteral("CloseSplash"); }
  void ProcessEvents() override {}
  bool RunLogin() override {
    calls << QStringLiteral("RunLogin");
    return onLogin();
  }
  void RunSetupWizard() override { calls << QStringLiteral("RunSetupWizard"); }
  void RunOptions() override { calls << QStringLiteral("RunOptions"); }
};

class Harness : public ProgramEnd {
 public:
  // freshHome false keeps what TORVEL_HOME and the settings location hold: a later run
  // of the program on the data an earlier one left (a child process of a test).
  explicit Harness(bool freshHome = true);
  ~Harness() override;
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Points the account at the test servers as user n (1..3): its name, password,
  // reply address, the POP3 server (STARTTLS) and the SMTP server (STARTTLS), and makes
  // the transport trust the servers' CA. Call before LogIn. False when the servers are
  // not running (the test was not started by ctest).
  bool UseTestServers(int n = 1);
  // The user's mail tree with the standard folders (Attachment hidden, as a new
  // account has it) and the folders given (paths with "/" between levels), the user
  // logged in and authenticated, the main window loaded (its load steps run) and
  // shown. The user is "bob" with password "secret", or the test servers' user.
  fMailBox* LogIn(const QStringList& folders = {});

  Application& App() { return *app_; }
  fMailBox* Window() const { return app_->MainWindow(); }
  ScriptedPrompts& Prompts() { return *prompts_; }
  torvel::Session& Session() { return *session_; }
  MailStore& Store() { return app_->Store(); }
  HarnessWindows& Windows() { return *windows_; }
  SingleInstance& Instance() { return *instance_; }

  // How often the program has ended (File "&Exit", the close box, the tray's "Exit",
  // a cancelled log-in).
  int Ends() const { return ends_; }
  void EndProgram() override { ++ends_; }

 private:
  std::unique_ptr<torvel::Session> session_;
  std::unique_ptr<ScriptedPrompts> prompts_;
  std::unique_ptr<HarnessWindows> windows_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<Application> app_;
  QString user_ = QStringLiteral("bob");
  QString password_ = QStringLiteral("secret");
  int ends_ = 0;
};

// The real program logged in with its main window shown, and the parts a window test
// reaches for; a test class keeps one (or derives from it) and calls Start in init():
//   QVERIFY(Start());
// and, in cleanup(), checks the prompts' dialogue and resets h.
struct ShownProgram {
  std::unique_ptr<Harness> h;  // the real program
  torvel::Session* session = nullptr;
  ScriptedPrompts* prompts = nullptr;
  MailStore* store = nullptr;
  fMailBox* w = nullptr;
  FolderHost* host = nullptr;
  MailBoxReading* reading = nullptr;

  // A fresh program, logged in with the folders given; beforeLogIn runs on the
  // session first (settings the log-in should find). False when the window never showed.
  bool Start(const QStringList& folders = {},
             const std::function<void(torvel::Session&)>& beforeLogIn = {});
};

}  // namespace torvel::test
