/*
 * Turns status codes and free texts into the line the status panel shows, and puts the idle
 * "Offline" line back when a single-shot timer runs out. Texts reach the screen through SetText,
 * which stores them and emits TextChanged; the two Show methods add the timer around it and then
 * let waiting events run. The debug switches at the end report through the same panel: one hides
 * or shows a menu, the other sets Session::DebugMode, which the mail clients' tracing follows.
 */
#include "core/Status.h"

#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QTimer>

#include "core/DebugLog.h"

namespace torvel {

QString OfflineText(const Session& session) {
  return session.CurrentUser.toUpper() + QStringLiteral(" - Offline");
}

// Looks the code up in a table built on the first call and kept from then on. An unknown code
// gives a null QString, so ShowStatusCode then blanks the panel until the idle text returns.
QString StatusCodeText(int code) {
  static const QHash<int, const char*> table = {
      {4, "System level interrupt interrupted socket operation."},
      {9, "Generic error for invalid format, bad format."},
      {13, "Generic error for access violation."},
      {14, "Generic error for fault."},
      {22, "Generic error for invalid format, entry, etc."},
      {24, "Generic error for file error."},
      {25, "The IP address provided is not valid or the host specified by the IP does not exist."},
      {38, "Invalid socket or not connected to remote."},
      {48, "The specified address is already in use."},
      {49, "The specified address is not available."},
      {50, "The connected network is not available."},
      {51, "The connected network is not reachable."},
      {52, "The connected network connection has been reset."},
      {53, "The current connection has been aborted by the network or intermediate services."},
      {54, "The current socket connection has been reset."},
      {57, "The current socket has not been connected."},
      {58, "The connection has been shutdown."},
      {60, "The current connection has timedout."},
      {61, "The requested connection has been refused by the remote host."},
      {63, "Specified host name is too long."},
      {64, "Remote host is currently unavailable."},
      {65, "Remote host is currently unreachable."},
      {91, "Remote system is not ready."},
      {92, "Current socket version not supported by application."},
      {93, "Socket API is not initialized."},
      {101, "Socket has been disconnected."},
      {110, "A restart marker has been received from the remote host."},
      {120, "FTP service ready in nnn minutes."},
      {125, "FTP data connection already open."},
      {150, "File status is okay."},
      {200, "FTP command is okay."},
      {202, "FTP command is not implemented"},
      {210, "No mail connection available."},
      {211, "Originating email address is invalid."},
      {212, "Destination email address is invalid."},
      {213, "Domain name provided to SMTP is invalid."},
      {214, "Cannot send email data."},
      {215, "Cannot end the transmission of email."},
      {216, "Unable to end the email session."},
      {217, "CC address(es) are invalid."},
      {220, "POP connection not available."},
      {221, "POP statistics unavailable."},
      {222, "POP email list unavailable."},
      {223, "Invalid POP account username."},
      {224, "Invalid POP account password."},
      {225, "Unable to logoff of POP."},
      {226, "Unable to delete mail."},
      {227, "Unable to get mail."},
      {228, "Unable to undelete mail."},
      {229, "Unable to retrieve UIDL information."},
      {601, "Retreiving message count"},
      {602, "Logging On"},
      {603, "Retreiving Data"},
      {604, "Retreiving mail"},
      {605, "Waiting for action"},
      {606, "Decoding attachment"},
      {607, "Closing conneciton"},
      {608, "Sending request"},
      {610, "Finished Retreiving Mail"},
      {611, "Message Deleted"},
      {612, "Error creating new mail file"},
      {613, "Message conversion error"},
      {614, "Unable to save sent message"},
      {615, "Printing message"},
      {616, "Converting message"},
      {617, "Decoding message"},
  };
  // The code is a 16-bit number.
  const auto it = table.constFind(int(qint16(code)));
  // The lookup used only the low 16 bits, read as signed: 65540 is 65536 + 4 and finds the text of
  // 4, while 65535 becomes -1 and finds nothing.
  return it == table.constEnd() ? QString() : QString::fromLatin1(*it);
}

// The session is held by reference and must outlive the controller. The timer is a child object,
// so Qt deletes it along with the controller.
StatusController::StatusController(const Session& session, QObject* parent)
    : QObject(parent), session_(session), timer_(new QTimer(this)) {
  timer_->setObjectName(QStringLiteral("TimerError"));
  timer_->setSingleShot(true);
  timer_->setInterval(2000);
  // The idle text is built when the timer fires, not here, so it carries the user name current at
  // that moment.
  connect(timer_, &QTimer::timeout, this, [this] { SetText(OfflineText()); });
}

void StatusController::ProcessEvents() { QCoreApplication::processEvents(); }

// The torvel:: prefix is needed: inside the class the plain name finds this member, which takes no
// argument, and hides the free function.
QString StatusController::OfflineText() const { return torvel::OfflineText(session_); }

// Stopping and starting gives the new text its full two seconds, whatever was left of an earlier
// one.
void StatusController::ShowStatusCode(int code) {
  timer_->stop();
  const QString text = StatusCodeText(code);
  timer_->start();
  SetText(text);
  // Comes last because waiting events can run other handlers, which may set another text before
  // this call returns.
  ProcessEvents();
}

// Shares the time of a text already showing: called 1.5 seconds after ShowStatusCode, this text
// stands for about half a second. With no timer running it gets the full two.
void StatusController::ShowStatusText(const QString& text) {
  StartErrorTimer();
  SetText(text);
  ProcessEvents();
}

// A timer already running goes on, so a text set here can still be replaced by the idle one; with
// none running it stays until the next call.
void StatusController::SetText(const QString& text) {
  text_ = text;
  Q_EMIT TextChanged(text_);
}

void StatusController::StartErrorTimer() {
  if (!timer_->isActive()) timer_->start();
}

bool IsDebugMenuGesture(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  return button == Qt::RightButton && (modifiers & Qt::ControlModifier);
}

bool DebugMenuGestureFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (IsDebugMenuGesture(me->button(), me->modifiers())) {
      if (triggered_) triggered_();
      // Returning true stops the press from reaching the status bar, even when no callback was
      // given. Other events go on to the base class.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

bool ToggleDebugMenu(bool visible, StatusController& status) {
  const bool now = !visible;
  status.SetText(now ? QStringLiteral("Debug: On") : QStringLiteral("Debug: Off"));
  status.StartErrorTimer();
  return now;
}

// The value of ticked is the state before the click, so false means capture is to be switched on.
// The log is deleted only on that path; switching off leaves the captured lines in place for
// reading.
bool ToggleCaptureMailCommands(Session& session, bool ticked, StatusPanel& status) {
  if (!ticked) {
    session.DebugMode = QStringLiteral("Debug");
    DebugLog(session).Delete();
    status.SetText(QStringLiteral("Debug: On"));
    return true;
  }
  session.DebugMode.clear();
  status.SetText(QStringLiteral("Debug: Off"));
  return false;
}

}  // namespace torvel
