/*
 * Builds one text window and refills it on demand. The constructor styles and sizes the box;
 * ShowSource then replaces its whole text, so edits made there are lost at the next call, and
 * brings the window to the front.
 */
#include "reading/windows/fMessageSource.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"

namespace torvel {

fMessageSource::fMessageSource(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("fMessageSource"));
  setWindowTitle(QStringLiteral("Message Source"));
  // Closing just hides the window, so ShowSource can use the same object again.
  setAttribute(Qt::WA_DeleteOnClose, false);

  sSource = new QPlainTextEdit(this);
  sSource->setObjectName(QStringLiteral("sSource"));
  sSource->setFrameShape(QFrame::NoFrame);
  sSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  sSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(9.75);
  sSource->setFont(font);
  QPalette pal = sSource->palette();
  pal.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
  pal.setColor(QPalette::Text, Qt::black);
  sSource->setPalette(pal);

  // The box fills the whole window at every size.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(sSource);

  // 7920 x 10440 twips as designed.
  const double dpiX = logicalDpiX() > 0 ? logicalDpiX() : 96;
  const double dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // With 1440 twips to the inch this is 5.5 x 7.25 inches: 528 x 696 pixels at 96 dpi.
  resize(qRound(7920 / 1440.0 * dpiX), qRound(10440 / 1440.0 * dpiY));
}

void fMessageSource::ShowSource(const QString& text) {
  sSource->setPlainText(text);
  sSource->moveCursor(QTextCursor::Start);
  // Centred only when hidden: a window already open stays where the user put it.
  if (!isVisible()) CentreWindow(this, parentWidget());
  show();
  raise();
  activateWindow();
}

}  // namespace torvel
