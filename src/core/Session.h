#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

#include "core/SettingsStore.h"
#include "core/UserSettings.h"

namespace torvel {

class AccessTokens;
class PasswordVault;

// Flags of LoginFlags: how the log-in window was opened.
enum LoginFlag : int { PrefillUser = 16, AccountCreated = 1 };

// The program-wide state: who is logged in, the settings in memory, the selected
// folder. Created once by main() and passed by reference; paths are built from it at
// the moment of use.
// Whether the machine can play a sound (a new account's "Play Sound" follows it).
class AudioOutputProbe {
 public:
  virtual ~AudioOutputProbe() = default;
  virtual bool HasAudioOutput() = 0;
};

class Session {
 public:
  QString CurrentUser;
  QString CurrentPassword;  // plain text, in memory only
  QString Authenticated = QStringLiteral("False");
  int UserCount = 0;
  QStringList UserList;  // UserList[0] is the first account ("User1")
  int LoginFlags = 0;
  QString DebugMode;  // "Debug" or empty
  UserSettings Settings;

  QString CurrentFolder;   // folder path selected in the folder tree (Inbox, Inbox\Family)
  int SelectedNumber = -1; // message number of the list row last opened

  SettingsStore Store;

  // Services outside the program that tests replace. Null Vault: the desktop keyring
  // (created on first use). Null AudioProbe: the machine's sound devices.
  std::shared_ptr<PasswordVault> Vault;
  std::shared_ptr<AudioOutputProbe> AudioProbe;
  // The sign-in tokens of OAuth2 accounts, set by the application (null: an account
  // that logs on with OAuth2 cannot log on).
  AccessTokens* Tokens = nullptr;

  // The user's answer to whether his password may be kept in the settings file where
  // the desktop has no keyring: the account asked for and the answer (asked once per
  // log-on).
  std::pair<QString, bool> ScrambledPasswordAnswer;

  // The root of all data: $TORVEL_HOME when set, else the per-user data location.
  static QString ProgramDir();
  // ProgramDir/Mail/CurrentUser.
  QString UserMailDir() const;
  // The directory of a folder path (backslashes between levels), matched on disk
  // without regard to letter case.
  QString FolderDir(const QString& folder) const;

  bool IsAuthenticated() const { return Authenticated == QLatin1String("True"); }

  // The one operation guard. A modal question runs its own event loop, so timers fire
  // while it is open: an operation that changes the store (retrieval, import,
  // re-indexing, a move, a folder command, an index rewrite) holds the guard for its
  // whole length, and timer-started work that finds it taken waits for its next tick.
  // Nested operations (a command that moves messages) hold it once more.
  class Operation {
   public:
    explicit Operation(Session& s) : s_(s) { ++s_.operations_; }
    ~Operation() { --s_.operations_; }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    Session& s_;
  };
  // True while some operation holds the guard.
  bool OperationBusy() const { return operations_ > 0; }

 private:
  int operations_ = 0;
};

}  // namespace torvel
