#pragma once
#include <QObject>
#include <QString>
#include <functional>

#include "core/Session.h"
#include "core/StatusPanel.h"

class QTimer;
class QEvent;

namespace torvel {


// The idle text of the status panel: CurrentUser in capitals and " - Offline".
QString OfflineText(const Session& session);

// The text of a status code (66 codes; empty for any other).
QString StatusCodeText(int code);

// The status panel's logic: the text, the two-second error timer (TimerError) that
// brings back OfflineText. The main window shows Text() on its "Status" panel when
// TextChanged is emitted.
class StatusController : public QObject, public StatusPanel {
  Q_OBJECT
 public:
  explicit StatusController(const Session& session, QObject* parent = nullptr);

  void ShowStatusCode(int code) override;
  void ShowStatusText(const QString& text) override;
  void SetText(const QString& text) override;
  QString Text() const override { return text_; }

  QString OfflineText() const;
  // Switches the error timer on without restarting a running one.
  void StartErrorTimer();
  QTimer* TimerError() const { return timer_; }

 Q_SIGNALS:
  void TextChanged(const QString& text);

 protected:
  // Lets pending window events run after a status text is shown, so that it is seen
  // while the work goes on.
  virtual void ProcessEvents();

 private:
  const Session& session_;
  QTimer* timer_;
  QString text_;
};

// The status-bar gesture that shows and hides the "&Debug" menu: the right button
// pressed while Ctrl is held (other shift keys allowed).
bool IsDebugMenuGesture(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
// Watches a status bar for the gesture: install it with installEventFilter on the bar;
// Triggered runs on each gesture (the press is then consumed).
class DebugMenuGestureFilter : public QObject {
  Q_OBJECT
 public:
  explicit DebugMenuGestureFilter(std::function<void()> triggered, QObject* parent = nullptr)
      : QObject(parent), triggered_(std::move(triggered)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> triggered_;
};

// Toggles the menu's visibility: returns the new state and shows "Debug: On" or
// "Debug: Off" with the error timer running.
bool ToggleDebugMenu(bool visible, StatusController& status);

// "Capture Mail Commands" clicked while ticked (or not). Returns the new tick state.
// Switching on: DebugMode "Debug", the debug log deleted, "Debug: On". Switching off:
// DebugMode empty, "Debug: Off". No error timer. Every mail connection made while
// DebugMode is set traces (its client is set up from the session when it connects).
bool ToggleCaptureMailCommands(Session& session, bool ticked, StatusPanel& status);

}  // namespace torvel
