#include "reading/windows/LinkClicks.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextEdit>
#include <QUrl>

#include "reading/Links.h"

namespace torvel {

LinkClicks::LinkClicks(QTextEdit* viewer) : QObject(viewer), viewer_(viewer) {
  OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)); };
  viewer_->viewport()->installEventFilter(this);
}

bool LinkClicks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewer_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      pressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      // A drag selects text; only a click acts.
      const QPoint at = me->position().toPoint();
      if (me->button() == Qt::LeftButton && (at - pressedAt_).manhattanLength() < 4) ClickAt(at);
    }
  }
  return QObject::eventFilter(watched, event);
}

void LinkClicks::ClickAt(const QPoint& viewportPos) {
  const int pos = viewer_->cursorForPosition(viewportPos).position();
  const QString text = viewer_->document()->toPlainText();
  const QString word = ClickedWord(text, pos);
  if (word.isEmpty()) return;
  // The word is shown selected before anything opens.
  QTextCursor c(viewer_->document());
  const int start = static_cast<int>(text.lastIndexOf(word, pos));
  if (start >= 0) {
    c.setPosition(start);
    c.setPosition(start + static_cast<int>(word.size()), QTextCursor::KeepAnchor);
    viewer_->setTextCursor(c);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const LinkAction action = LinkActionsFor(word);
  if (!action.ComposeTo.isEmpty() && ComposeTo) ComposeTo(action.ComposeTo);
  if (!action.Url.isEmpty() && OpenUrl) OpenUrl(action.Url);
}

}  // namespace torvel
