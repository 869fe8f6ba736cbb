#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "compose/ComposeServices.h"

namespace torvel {

class MailMessage;
class MailStore;
class SmtpClient;
class Session;
class StatusPanel;
class UserPrompts;

// Where a receipt for a message may go. A receipt goes only to the address the
// message's request names (Disposition-Notification-To or "confirm-reading-to" for a
// read receipt, "return-receipt-to" for a delivery receipt), never to a Reply-To the
// sender chose; it goes there without asking only when that one address is the
// sender's own (From or Return-Path), as RFC 8098 allows.
struct ReceiptTarget {
  QString Address;           // the request's address (or addresses, comma-separated)
  bool NeedsAsking = false;  // not the sender's own address, or more than one
};
// nullopt: the message asks for no receipt of that kind (or names no address).
std::optional<ReceiptTarget> ReceiptDestination(const QString& headerText, const QString& from, int kind);

// The user's identity on automatic mail: "Real Name" + "<" + "Reply Address" + ">".
QString IdentityText(const Session& s);
// A date and time as "dd-mmm-yy hh:nn:ss" with English month names (16-Dec-26 14:03:09).
QString AutoMailDate(const QDateTime& when);
// The three lines of a receipt (kind 1 delivery, 2 read) for the subject, joined by CR LF.
QString ReceiptBody(const Session& s, const QString& subject, int kind, const QDateTime& when);
// The subject of a receipt of the kind.
QString ReceiptSubject(int kind);

// Mail that the program composes and sends by itself: the automatic forward a filter
// rule asks for, and delivery and read receipts. Each carries "Auto-Submitted:
// auto-generated", and nothing is sent in answer to a message that is itself
// automatic, so two programs (or a rule forwarding to the user's own address) never
// answer each other without end. Each is built into bytes once and sent through a
// client of its own.
class AutoMail {
 public:
  AutoMail(Session& session, MailStore& store);

  // ---- wiring (optional) ----
  StatusPanel* Status = nullptr;
  // Asks whether a read receipt may go to an address that is not the sender's. Unset:
  // such a receipt is not sent.
  UserPrompts* Prompts = nullptr;
  // The present time (tests fix it). Default: now.
  std::function<QDateTime()> Now;
  // Readies each client that sends (the program routes its trace to the debug log).
  // Unset: a plain client.
  AutoMailServices* Services = nullptr;

  // Forwards the stored message folder/number (the one a rule just filed) to address,
  // then files a copy in "Sent" with its record in a .CON file beside it. A message
  // that carries an Auto-Submitted value other than "no" is not forwarded. True when
  // sent.
  bool ForwardOnReceipt(const QString& folder, qint32 number, const QString& address);
  // The same for a received message read by value.
  bool ForwardMessage(const MailMessage& received, const QString& address);
  // Sends a receipt of kind 1 (delivery) or 2 (read) to address for the subject. An
  // error goes to the status panel only. True when sent.
  bool SendReceipt(const QString& address, const QString& subject, int kind);
  // A receipt due for message number of folder: sent to ReceiptDestination of the
  // stored message. A read receipt for another address than the sender's is sent only
  // when the user says yes; such a delivery receipt is not sent. True when sent.
  bool ReceiptFor(const QString& folder, qint32 number, const QString& subject, int kind);
  // The delivery receipts due for the messages in temp: each record that wants one gets
  // it (when "Confirm Delivery" is "True", through ReceiptFor) and is rewritten with the
  // wish cleared.
  void SendDueDeliveryReceipts();

 private:
  QDateTime Current() const { return Now ? Now() : QDateTime::currentDateTime(); }
  void Show(const QString& text);
  void Log(const QString& text);
  void PrepareClient(SmtpClient& client);

  Session& session_;
  MailStore& store_;
};

}  // namespace torvel
