/*
 * Draws the start-up window and keeps it out of the way of the program's dialogs. The constructor
 * lays out the labels and installs the window as an event filter on the application; from then on
 * eventFilter() sees dialogs being shown and hidden, and dialogs_ holds those still open. The
 * splash hides when one opens and returns when the list runs empty.
 */
#include "shell/windows/fSplash.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "util/VbText.h"

namespace torvel {

QString SplashVersionText() {
  return QStringLiteral("Ver %1.%2.%3")
      .arg(TORVEL_VERSION_MAJOR)
      .arg(TORVEL_VERSION_MINOR)
      .arg(TORVEL_VERSION_PATCH);
}

// StrNum brings the blank before each number, which the plain arg() of SplashVersionText() does
// not.
QString AboutVersionText() {
  return QStringLiteral("Version ") + StrNum(TORVEL_VERSION_MAJOR) + QLatin1Char('.') +
         StrNum(TORVEL_VERSION_MINOR) + QLatin1Char('.') + StrNum(TORVEL_VERSION_PATCH);
}

fSplash::fSplash(const QString& debugMode, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fSplash"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFixedSize(480, 280);

  auto* title = new QLabel(QStringLiteral("TORVEL"), this);
  title->setObjectName(QStringLiteral("lTitle"));
  QFont big = title->font();
  big.setPointSize(40);
  big.setBold(true);
  title->setFont(big);
  title->setStyleSheet(QStringLiteral("color: #0000C0;"));
  auto* loading = new QLabel(QStringLiteral("Loading"), this);
  loading->setObjectName(QStringLiteral("lLoading"));
  QFont mid = loading->font();
  mid.setPointSize(14);
  loading->setFont(mid);
  lVersion = new QLabel(SplashVersionText(), this);
  lVersion->setObjectName(QStringLiteral("lVersion"));
  lDebug = new QLabel(debugMode, this);
  lDebug->setObjectName(QStringLiteral("lDebug"));

  auto* layout = new QVBoxLayout(this);
  // The left margin of 200 keeps the labels clear of the painted shapes, which reach x = 180.
  layout->setContentsMargins(200, 30, 24, 24);
  layout->addWidget(title);
  layout->addWidget(loading);
  layout->addStretch();
  layout->addWidget(lVersion);
  layout->addWidget(lDebug);
  CentreWindow(this);
  qApp->installEventFilter(this);
}

bool fSplash::eventFilter(QObject* watched, QEvent* e) {
  // isWidgetType() has to hold before the static_cast below; the splash's own show and hide must
  // not count as a dialog's.
  if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched->isWidgetType() &&
      watched != this) {
    auto* w = static_cast<QWidget*>(watched);
    // Only top-level windows count, so a dialog embedded in another widget is passed over; a plain
    // widget with the Qt::Dialog window type counts too.
    if (w->isWindow() && (qobject_cast<QDialog*>(w) || w->windowType() == Qt::Dialog)) {
      // Dialogs destroyed meanwhile are null entries; left in, they would keep the list from ever
      // becoming empty.
      dialogs_.removeAll(nullptr);
      if (e->type() == QEvent::Show) {
        if (!dialogs_.contains(w)) dialogs_ << w;
        if (isVisible()) hide();
      } else if (dialogs_.removeAll(w) > 0 && dialogs_.isEmpty()) {
        // Reached only when a listed dialog was the last to go. With a wizard and an error box
        // open, hiding the box leaves one entry and the splash stays away; hiding the wizard
        // brings it back.
        show();
        raise();
      }
    }
  }
  // The filter only watches: the base class returns false, so the event still reaches its target.
  return QWidget::eventFilter(watched, e);
}

void fSplash::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0x8C, 0x00));  // orange
  p.drawEllipse(QRectF(24, 60, 110, 110));
  p.setBrush(QColor(0x2E, 0xA0, 0x3C));  // green
  p.drawRect(QRectF(80, 110, 90, 90));
  p.setBrush(QColor(0xF5, 0xD0, 0x20));  // yellow
  QPainterPath tri;
  tri.moveTo(40, 230);
  tri.lineTo(110, 130);
  tri.lineTo(180, 230);
  tri.closeSubpath();
  p.drawPath(tri);
  p.setPen(QPen(Qt::darkGray, 2));
  p.setBrush(Qt::NoBrush);
  // In a 480 by 280 window this frame runs from 1 to 479 and 1 to 279; the pen, 2 wide, then just
  // reaches the edges without being cut.
  p.drawRect(rect().adjusted(1, 1, -1, -1));
}

}  // namespace torvel
