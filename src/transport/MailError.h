#pragma once
#include <QString>
#include <stdexcept>

namespace torvel {

// A failure of the mail transport: the number (the status code table's number where
// one fits) and a text for the user.
// The server refused the sign-in token (OAuth2); a fresh token may be tried.
constexpr int kTokenRefused = 240;
// The server offers no OAuth2 log-on (neither XOAUTH2 nor OAUTHBEARER).
constexpr int kNoOAuthLogOn = 241;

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
