#pragma once
#include <QObject>
#include <QPoint>

class QTextEdit;

namespace torvel {

// What a click on the viewer's text starts.
class LinkActions {
 public:
  virtual ~LinkActions() = default;
  // Starts a new message to the text (the compose window).
  virtual void ComposeTo(const QString& to) = 0;
  // Opens a link with the desktop's handler.
  virtual void OpenUrl(const QString& url) = 0;
};

// Clicks on the message viewer's text: the word under the mouse is selected; an e-mail
// address in it starts a new message, and an http, https, ftp or news link in it is
// opened by the desktop. A link of an HTML message opens its target when that is an
// http or https link (by the desktop) or a mailto: address (a new message to it); its
// target is shown as a tooltip while the mouse rests on it. Nothing else in a message
// is ever opened or run.
class LinkClicks : public QObject {
  Q_OBJECT
 public:
  LinkClicks(QTextEdit* viewer, LinkActions& actions);

  // The click at a position of the viewer's viewport.
  void ClickAt(const QPoint& viewportPos);
  // The text of the tooltip at a position of the viewport: the target of the link
  // there, as plain text ("" where there is no link).
  QString LinkTipAt(const QPoint& viewportPos) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTextEdit* viewer_;
  LinkActions& actions_;
  QPoint pressedAt_;
};

}  // namespace torvel
