#pragma once
#include <QDialog>
#include <array>

class QTableWidget;
class QTimer;

namespace torvel {

class MailStore;

// The receipts the window sends once it has opened.
class DeliveryReceipts {
 public:
  virtual ~DeliveryReceipts() = default;
  // Sends the delivery receipts due for the messages in temp.
  virtual void SendDeliveryReceipts() = 0;
};

// "New Mail Recieved": the messages waiting in temp, one row each (sender, subject,
// date as written, number), and an empty row at the end. Half a second after it opens
// it sends the delivery receipts due for them. No buttons: the user closes it.
class fReceived : public QDialog {
  Q_OBJECT
 public:
  // The one-shot receipt timer sends receipts through receipts (null: none are sent).
  fReceived(MailStore& store, DeliveryReceipts* receipts, QWidget* parent = nullptr);

  // Lists temp afresh and starts the receipt timer.
  void Load();
  // The four column widths for a grid width: 54, 84, 45 and 1 shares of 184, rounded.
  static std::array<int, 4> ColumnWidths(int gridWidth);

  QTableWidget* Grid1;
  QTimer* ReceiptTimer;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void ApplyColumnWidths();
  MailStore& store_;
  DeliveryReceipts* receipts_;
  bool placed_ = false;
};

}  // namespace torvel
