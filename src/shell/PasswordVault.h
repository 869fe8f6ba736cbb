#pragma once
#include <QString>
#include <optional>

namespace torvel {

class Session;
class UserPrompts;

// Where the mail password of an account is kept: the desktop keyring (Secret
// Service) under the account's name. Only where there is no keyring at all, and only
// when the user agrees, the settings store keeps it instead, in the scrambled form of
// EncodePassword.
class PasswordVault {
 public:
  virtual ~PasswordVault() = default;
  // NoKeyring: there is no keyring on this desktop at all (no session bus, no Secret
  // Service). Unavailable: there is one, but it did not give or take the password
  // (locked, the unlock declined, too slow, access refused).
  enum class Result { Ok, NotFound, NoKeyring, Unavailable };
  // Stores password for account.
  virtual Result Write(const QString& account, const QString& password) = 0;
  // Reads the password of account into *password.
  virtual Result Read(const QString& account, QString* password) = 0;
  virtual Result Remove(const QString& account) = 0;
};

// The desktop keyring through QtKeychain (service "Torvel"). Every call waits at most
// timeoutMs (long enough for the user to answer the keyring's own unlock prompt); a
// keyring that does not answer in time is Unavailable. Without a D-Bus session bus
// nothing is tried (NoKeyring).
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

// Stores password (trimmed) as the password of session.CurrentUser, as far as the user
// lets the program keep it. With "Remember Password" not "True" nothing is kept and a
// password kept before is removed (ForgetUserPassword). Otherwise it goes into the
// keyring, leaving KeyringMarker in "Password". Where there is no keyring at all the
// user is asked once per log-on whether it may be kept in the settings file
// (scrambled, not encrypted); a keyring that is there but locked, declined or too slow
// keeps nothing, and the password is asked for again at the next log-on. Unchanged
// text is not written again. Every part of the program that stores the password calls
// this.
void StoreUserPassword(Session& session, UserPrompts& prompts, const QString& password);

// Removes the stored password of session.CurrentUser from the keyring and the settings.
void ForgetUserPassword(Session& session);

// The stored password of session.CurrentUser in its decoded 30-character form (padded
// with blanks, callers trim): from the keyring when "Password" holds KeyringMarker
// (30 blanks when the keyring cannot give it), 30 blanks when nothing is stored, else
// DecodePassword of the stored text. *known (when given) is false when no password
// could be read: the blanks returned then must match nothing.
QString ReadStoredPassword(Session& session, UserPrompts& prompts, bool* known = nullptr);

// The vault of session: the desktop keyring (KeyringVault), made at first use, unless
// one was set before (a test's).
PasswordVault& SessionVault(Session& session);

// Core dumps of the program are switched off (the password is in its memory from now
// on). Called wherever a password enters the program.
void KeepPasswordOutOfCoreDumps();

}  // namespace torvel
