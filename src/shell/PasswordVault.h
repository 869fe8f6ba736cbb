#pragma once
#include <QString>
#include <optional>

namespace torvel {

class Session;
class UserPrompts;

// Where the mail password of an account is kept: the desktop keyring (Secret
// Service) under the account's name. When no keyring can be reached the settings
// store keeps it instead, in the scrambled form of EncodePassword.
class PasswordVault {
 public:
  virtual ~PasswordVault() = default;
  enum class Result { Ok, NotFound, Unreachable };
  // Stores password for account; Unreachable when no keyring answered.
  virtual Result Write(const QString& account, const QString& password) = 0;
  // Reads the password of account into *password.
  virtual Result Read(const QString& account, QString* password) = 0;
  virtual Result Remove(const QString& account) = 0;
};

// The desktop keyring through QtKeychain (service "Torvel"). Every call waits at most
// timeoutMs (long enough for the user to answer the keyring's own unlock prompt); a
// keyring that does not answer in time counts as unreachable. Without a D-Bus session
// bus nothing is tried.
class KeyringVault : public PasswordVault {
 public:
  explicit KeyringVault(int timeoutMs = 30000) : timeoutMs_(timeoutMs) {}
  Result Write(const QString& account, const QString& password) override;
  Result Read(const QString& account, QString* password) override;
  Result Remove(const QString& account) override;

 private:
  int timeoutMs_;
};

// The text of the "Password" key while the keyring holds the password. It is not 30
// characters long, so it can never be taken for a scrambled password.
extern const QString KeyringMarker;

// Stores password (trimmed) as the password of session.CurrentUser: into the keyring,
// leaving KeyringMarker in "Password"; when no keyring is reachable, EncodePassword's
// form in "Password". Every part of the program that stores the password calls this.
void StoreUserPassword(Session& session, const QString& password);

// The stored password of session.CurrentUser in its decoded 30-character form (padded
// with blanks, callers trim): from the keyring when "Password" holds KeyringMarker
// (30 blanks when the keyring cannot give it), else DecodePassword of the stored text
// (default 30 full stops). *known (when given) is false when the keyring holds the
// password but cannot give it: the blanks returned then must match nothing.
QString ReadStoredPassword(Session& session, UserPrompts& prompts, bool* known = nullptr);

}  // namespace torvel
