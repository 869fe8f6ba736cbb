/*
 * Shows the progress of a transfer in a small dialog with a title bar and a fixed layout; it turns
 * byte counts into a percentage and places itself again over the main window on show and on
 * activation.
 */
#include "shell/windows/fProgress.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"

namespace torvel {

fProgress::fProgress(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      main_(mainWindow) {
  setObjectName(QStringLiteral("fProgress"));
  setWindowTitle(QStringLiteral("Progress"));
  setModal(false);
  pLabel = new QLabel(this);
  pLabel->setObjectName(QStringLiteral("pLabel"));
  pLabel->setTextFormat(Qt::PlainText);
  pLabel->setMinimumWidth(320);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pLabel);
  layout->addWidget(ProgressBar1);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border
}

void fProgress::SetProgress(qint64 done, qint64 total) {
  // Multiplying before dividing keeps the fraction: 50 of 200 gives 25. An unknown total of 0
  // shows 0, and the bound below holds a done beyond total at 100.
  const qint64 percent = total > 0 ? done * 100 / total : 0;
  ProgressBar1->setValue(int(qBound(qint64(0), percent, qint64(100))));
}

void fProgress::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  CentreWindow(this, main_);
}

void fProgress::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Losing activation sends this event too, hence the check.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) CentreWindow(this, main_);
}

}  // namespace torvel
