#include "reading/windows/LinkClicks.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QTextEdit>
#include <QUrl>

#include "reading/Links.h"

namespace torvel {

LinkClicks::LinkClicks(QTextEdit* viewer, LinkActions& actions)
    : QObject(viewer), viewer_(viewer), actions_(actions) {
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
    } else if (event->type() == QEvent::ToolTip) {
      auto* he = static_cast<QHelpEvent*>(event);
      const QString tip = LinkTipAt(he->pos());
      if (tip.isEmpty()) QToolTip::hideText();
      // Escaped, and marked as rich text so that the escapes are read back as the
      // characters they stand for: the target shows as it is, never as markup.
      else QToolTip::showText(he->globalPos(), QStringLiteral("<p style=\"white-space:pre\">") + tip.toHtmlEscaped() + QStringLiteral("</p>"), viewer_->viewport());
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

QString LinkClicks::LinkTipAt(const QPoint& viewportPos) const {
  return viewer_->anchorAt(viewportPos).trimmed();
}

void LinkClicks::ClickAt(const QPoint& viewportPos) {
  // A link of an HTML text: its target, when it is one a click may open.
  const QString href = viewer_->anchorAt(viewportPos).trimmed();
  if (!href.isEmpty()) {
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
      actions_.OpenUrl(href);
    } else if (url.isValid() && scheme == QLatin1String("mailto")) {
      const QString to = url.path(QUrl::FullyDecoded).trimmed();
      if (!to.isEmpty()) actions_.ComposeTo(to);
    }
    return;
  }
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
  if (!action.ComposeTo.isEmpty()) actions_.ComposeTo(action.ComposeTo);
  if (!action.Url.isEmpty()) actions_.OpenUrl(action.Url);
}

}  // namespace torvel
