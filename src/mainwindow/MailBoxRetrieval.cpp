/*
 * Runs mail retrievals for the main window and reports their outcome. Run wraps one call of
 * MailRetrieval in an application-wide input filter, and RetrieveByUser adds the failure handling
 * around Run: an old text released, the new reason logged, then held in the status panel. From
 * there the object's own event filter waits for the next key or mouse press and lets the text go.
 * A non-empty held_ means that this second filter is installed, so the two must change together.
 * The constructor connects the client's signals, the progress window's closing and the check timer
 * to the retrieval, which calls back into the program through the host object.
 */
#include "mainwindow/MailBoxRetrieval.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "compose/AutoMail.h"
#include "core/DebugLog.h"
#include "mainwindow/MailBoxNotification.h"
#include "mainwindow/MailBoxTools.h"
#include "mainwindow/MainWindowWiring.h"
#include "mainwindow/fMailBox.h"
#include "retrieval/HeaderFields.h"
#include "retrieval/Retrieval.h"
#include "retrieval/windows/RuleWindows.h"
#include "retrieval/windows/WindowHost.h"
#include "core/ErrorLog.h"
#include "core/Status.h"
#include "store/windows/Folders.h"
#include "shell/windows/fProgress.h"
#include "store/MailStore.h"
#include "transport/WireClient.h"

namespace torvel {

namespace {

// While a retrieval runs, the windows take no input but the progress window's: closing
// it (or Escape) is the user's Stop.
class ProgressWindowInputOnly : public QObject {
 public:
  explicit ProgressWindowInputOnly(QWidget* progress) : progress_(progress) {}
  bool eventFilter(QObject* target, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut: {
        auto* w = qobject_cast<QWidget*>(target);
        // True swallows the event before its target sees it, false lets it through. isAncestorOf
        // does not count a widget as its own ancestor, so the progress window needs the separate
        // comparison.
        return !(progress_ && w && (w == progress_ || progress_->isAncestorOf(w)));
      }
      // Paint, timer and close events pass, so windows keep redrawing during a retrieval and the
      // progress window can still be closed.
      default:
        return false;
    }
  }

 private:
  // Becomes null by itself if the window is destroyed; with a null pointer the filter swallows the
  // listed events for every target.
  QPointer<QWidget> progress_;
};

// The retrieval's view of the main window and of the features it calls into: the
// new-mail notice and window, a rule's print and forward.
class MailBoxRetrievalHost : public MainWindowRetrievalHost {
 public:
  MailBoxRetrievalHost(MainWindowWiring& main, MailStore& store, fMailBox& window, fProgress* progress,
                       MailBoxNotification& notification, MailBoxTools& tools, AutoMail& autoMail)
      : MainWindowRetrievalHost(main, store, window.mbFolders, progress, window.StatusCtl),
        notification_(notification),
        tools_(tools),
        autoMail_(autoMail) {}

  void NotifyNewMail() override { notification_.NewMail(); }
  void ShowNewMailWindow() override { notification_.ShowReceived(true); }
  void PrintMessage(const QString& folder, qint32 number) override { tools_.PrintMessage(folder, number); }
  void ForwardReceived(const QString& folder, qint32 number, const QString& address) override {
    autoMail_.ForwardOnReceipt(folder, number, address);
  }

 private:
  // Held by reference, so these three objects must outlive the host.
  MailBoxNotification& notification_;
  MailBoxTools& tools_;
  AutoMail& autoMail_;
};

}  // namespace

MailBoxRetrieval::MailBoxRetrieval(fMailBox& window, MailStore& store, MainWindowWiring& main,
                                   fProgress* progress, DebugLog& debugLog, MailBoxNotification& notification,
                                   MailBoxTools& tools, AutoMail& autoMail, QObject* parent)
    : QObject(parent),
      window_(window),
      store_(store),
      main_(main),
      progress_(progress),
      host_(std::make_unique<MailBoxRetrievalHost>(main, store, window, progress, notification, tools,
                                                   autoMail)),
      retrieval_(std::make_unique<MailRetrieval>(window.session(), store, window.prompts(),
                                                 *window.StatusCtl, *host_)) {
  // The retrieval's POP3 dialogue goes to the debug log (the client traces while debug
  // is on), its progress to the progress window.
  Pop3Client& client = retrieval_->Client();
  // The lambda captures debugLog by reference, so the log must live as long as this object;
  // passing this as context ends the connection when the object is destroyed.
  connect(&client, &WireClient::TraceLine, this, [&debugLog](const QString& text) { debugLog.Append(text); });
  connect(&client, &WireClient::Progress, this, [this](qint64 done, qint64 total) {
    if (progress_) progress_->SetProgress(done, total);
  });
  if (progress_)
    connect(progress_, &QDialog::rejected, this, [this] {
      // The progress window can be dismissed with no retrieval under way, and then there is
      // nothing to stop.
      if (retrieval_->Running()) retrieval_->Stop();
    });
  // What a retrieval cut short left in temp is filed once the window is there.
  QTimer::singleShot(0, this, [this] { retrieval_->FileLeftoverTemp(); });
  connect(window_.CheckMail, &QTimer::timeout, this, [this] { retrieval_->CheckTimerTick(); });
  connect(window_.menu_tools_rules, &QAction::triggered, this, &MailBoxRetrieval::ShowRules);

}

void MailBoxRetrieval::Run(const QString& mode) {
  // The filter lives on the stack, so it must cover exactly this call. The code relies on
  // RetrieveMail returning only once the work is over: AcceptInput and the filter are both reset
  // straight after it.
  ProgressWindowInputOnly filter(progress_);
  qApp->installEventFilter(&filter);
  retrieval_->Client().AcceptInput = true;
  retrieval_->RetrieveMail(mode);
  retrieval_->Client().AcceptInput = false;
  qApp->removeEventFilter(&filter);
}

MailBoxRetrieval::~MailBoxRetrieval() {
  // The filter is on the application only while a text is held, so an empty held_ leaves nothing
  // to remove.
  if (!held_.isEmpty()) qApp->removeEventFilter(this);
}

void MailBoxRetrieval::RetrieveFromMenu(const QString& mode) { window_.TrayRetrieve(mode); }

void MailBoxRetrieval::RetrieveByUser(const QString& mode) {
  ReleaseStatus();
  // Cleared before the run so that the reason read afterwards belongs to this retrieval and not to
  // an earlier one.
  retrieval_->LastFailure.clear();
  Run(mode);
  const QString reason = retrieval_->LastFailure;
  if (reason.isEmpty()) return;
  AppendErrorLogLine(PrintZones({ErrorLogDate(QDateTime::currentDateTime()) + QStringLiteral(" F"),
                                 reason, QStringLiteral("RetrieveMail")}),
                     window_.StatusCtl);
  HoldStatus(reason);
}

void MailBoxRetrieval::HoldStatus(const QString& text) {
  // The error timer is stopped before the text is set, so a timeout pending from an earlier
  // message cannot cut this one short.
  window_.StatusCtl->TimerError()->stop();
  window_.StatusCtl->SetText(text);
  held_ = text;
  qApp->installEventFilter(this);
}

// Ends the hold. The panel goes back to its offline text only if it still shows exactly held_,
// which is why held_ is cleared last.
void MailBoxRetrieval::ReleaseStatus() {
  if (held_.isEmpty()) return;
  qApp->removeEventFilter(this);
  // A text shown since then stays.
  if (window_.StatusCtl->Text() == held_) window_.StatusCtl->SetText(window_.StatusCtl->OfflineText());
  held_.clear();
}

// Watches without consuming: the press that releases the text still reaches its target and does
// its normal work.
bool MailBoxRetrieval::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // The user's next action, wherever it goes in the program.
      if (watched->isWidgetType()) ReleaseStatus();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, e);
}

void MailBoxRetrieval::ShowRules() {
  fRules rules(window_.session(), window_.prompts(), main_, &window_);
  rules.exec();
}

}  // namespace torvel
