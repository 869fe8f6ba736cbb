#pragma once
#include <QString>

namespace torvel {

// The address book window's way to the program's default compose window, which the
// compose window implements.
class AddressBookHost {
 public:
  enum class Box { To, CC, BCC };
  virtual ~AddressBookHost() = default;
  // Shows the default compose window when it is not visible and adds recipient to its
  // box: the box becomes recipient, or its text, ", " and recipient when it was not
  // empty (AppendRecipient).
  virtual void MailTo(Box box, const QString& recipient) = 0;
};

}  // namespace torvel
