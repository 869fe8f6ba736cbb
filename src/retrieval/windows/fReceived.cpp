/*
 * Lists newly arrived mail and sets off the delivery receipts shortly afterwards. Load takes the
 * rows from ReceivedMail, fills the grid and starts ReceiptTimer, whose timeout calls the
 * DeliveryReceipts object. Showing the window only places it and sizes the columns, so without a
 * call to Load it stays empty and sends nothing.
 */
#include "retrieval/windows/fReceived.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "retrieval/Notification.h"

namespace torvel {

fReceived::fReceived(MailStore& store, DeliveryReceipts* receipts, QWidget* parent)
    : QDialog(parent), store_(store), receipts_(receipts) {
  setObjectName(QStringLiteral("fReceived"));
  setWindowTitle(QStringLiteral("New Mail Recieved"));
  resize(640, 240);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid1 = new QTableWidget(this);
  Grid1->setObjectName(QStringLiteral("Grid1"));
  Grid1->setColumnCount(4);
  Grid1->setHorizontalHeaderLabels({QStringLiteral("Sender"), QStringLiteral("Subject"),
                                    QStringLiteral("Date"), QString()});
  Grid1->verticalHeader()->hide();
  Grid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(Grid1);
  ReceiptTimer = new QTimer(this);
  ReceiptTimer->setObjectName(QStringLiteral("ReceiptTimer"));
  ReceiptTimer->setSingleShot(true);
  ReceiptTimer->setInterval(500);
  connect(ReceiptTimer, &QTimer::timeout, this, [this] {
    ReceiptTimer->stop();
    if (receipts_) receipts_->SendDeliveryReceipts();
  });
}

// The shares add up to 184. A width of 640 gives 187.8, 292.2, 156.5 and 3.5, rounded to 188, 292,
// 157 and 3. Each is rounded by itself, so for other widths the sum can miss the grid width by a
// pixel or so.
std::array<int, 4> fReceived::ColumnWidths(int gridWidth) {
  static const int kShares[4] = {54, 84, 45, 1};
  std::array<int, 4> w{};
  for (int i = 0; i < 4; ++i) w[i] = int(std::lround(double(gridWidth) * kShares[i] / 184.0));
  return w;
}

void fReceived::ApplyColumnWidths() {
  const auto w = ColumnWidths(Grid1->viewport()->width());
  for (int i = 0; i < 4; ++i) Grid1->setColumnWidth(i, w[i]);
}

// clearContents leaves the header labels in place. With no mail waiting the grid still has its one
// empty row.
void fReceived::Load() {
  const QList<ReceivedRow> rows = ReceivedMail(store_);
  Grid1->clearContents();
  Grid1->setRowCount(rows.size() + 1);  // and the empty row at the end
  for (int r = 0; r < rows.size(); ++r) {
    const ReceivedRow& row = rows[r];
    const QStringList cells{row.Sender, row.Subject, row.Date, QString::number(row.Number)};
    for (int c = 0; c < 4; ++c) Grid1->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  ApplyColumnWidths();
  // Starting a running timer begins its interval again, so a second Load within half a second
  // still leads to a single sending.
  ReceiptTimer->start();
}

void fReceived::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  ApplyColumnWidths();
}

void fReceived::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Placed at the first showing only; after that the window stays where the user has put it.
  if (!placed_) {
    placed_ = true;
    // Centred on the main window, or on the screen when that is minimised.
    QWidget* p = parentWidget();
    const QRect area = p && !p->isMinimized() && p->isVisible()
                           ? p->frameGeometry()
                           : (screen() ? screen()->availableGeometry() : QRect());
    // Uses the window's size without its frame. An area of 1000 by 800 at 0,0 has its centre at
    // 499,399; a window of 640 by 240 has its own at 319,119 and goes to 180,280.
    if (area.isValid()) move(area.center() - rect().center());
  }
  ApplyColumnWidths();
}

}  // namespace torvel
