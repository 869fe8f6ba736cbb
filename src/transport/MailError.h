#pragma once
#include <QString>
#include <stdexcept>

namespace torvel {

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
