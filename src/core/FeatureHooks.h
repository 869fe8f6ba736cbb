#pragma once
#include <QString>
#include <functional>

namespace torvel {

// Calls that logic makes into a feature it does not hold itself. Each hook does nothing
// until the main window wires it; callers check that it is set. The one instance is
// Session::Hooks.
struct FeatureHooks {
  // Receipts. A receipt is due for message number of folder, whose subject is given;
  // kind 1 delivery, 2 read; address is its record's reply address. The receipt logic
  // reads the message to decide where the receipt may go (and whether to ask). The
  // store calls it when a message whose sender asked for a read receipt is marked read
  // ("Confirm Read").
  std::function<void(const QString& folder, qint32 number, const QString& address, const QString& subject,
                     int kind)>
      SendReceipt;

  // New mail. The new-mail sound and the tray icon's notify state, once a retrieval
  // has filed new mail.
  std::function<void()> NotifyNewMail;
  // The New Mail Received window, modal; a retrieval opens it after NotifyNewMail when
  // "New Mail Window" is "True".
  std::function<void()> ShowNewMailWindow;

  // Forwarding. Forwards the message the main window's transport holds (the retrieval
  // has just loaded it) to address: a filter rule's forward.
  std::function<void(const QString& address)> ForwardOnReceipt;
};

}  // namespace torvel
