#pragma once
#include <QString>
#include <stdexcept>

namespace torvel {

// Numbers of the OAuth2 log-on, beside the table's own.
// The server refused the access token (expired, revoked, made out for another
// client...). Not a wrong password: a fresh token may well be taken, so the caller
// may refresh it and try once more.
inline constexpr int kTokenRefused = 240;
// The server offers no OAuth2 log-on (neither XOAUTH2 nor OAUTHBEARER): nothing was
// sent, and no password either.
inline constexpr int kNoOAuthLogOn = 241;

// A failure of the mail transport: the number (the status code table's number where
// one fits) and a text for the user.
class MailError : public std::runtime_error {
 public:
  MailError(int number, const QString& text)
      : std::runtime_error(text.toStdString()), number_(number), text_(text) {}
  int Number() const { return number_; }
  const QString& Text() const { return text_; }

 private:
  int number_;
  QString text_;
};

}  // namespace torvel
