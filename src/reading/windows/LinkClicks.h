#pragma once
#include <QObject>
#include <QPoint>
#include <functional>

class QTextEdit;

namespace torvel {

// Clicks on the message viewer's text: the word under the mouse is selected; an e-mail
// address in it starts a new message, and an http, https, ftp or news link in it is
// opened by the desktop. A link of an HTML message opens its target when that is an
// http or https link (by the desktop) or a mailto: address (a new message to it); its
// target is shown as a tooltip while the mouse rests on it. Nothing else in a message
// is ever opened or run.
class LinkClicks : public QObject {
  Q_OBJECT
 public:
  explicit LinkClicks(QTextEdit* viewer);

  // Starts a new message to the text (the compose window, wired by the main window;
  // nothing happens until it is set).
  std::function<void(const QString& to)> ComposeTo;
  // Opens a link with the desktop's handler (default: QDesktopServices).
  std::function<void(const QString& url)> OpenUrl;

  // The click at a position of the viewer's viewport.
  void ClickAt(const QPoint& viewportPos);
  // The text of the tooltip at a position of the viewport: the target of the link
  // there, as plain text ("" where there is no link).
  QString LinkTipAt(const QPoint& viewportPos) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTextEdit* viewer_;
  QPoint pressedAt_;
};

}  // namespace torvel
