#include "mainwindow/MailBoxRetrieval.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "compose/AutoMail.h"
#include "core/DebugLog.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxNotification.h"
#include "mainwindow/MailBoxTools.h"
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
        return !(progress_ && w && (w == progress_ || progress_->isAncestorOf(w)));
      }
      default:
        return false;
    }
  }

 private:
  QPointer<QWidget> progress_;
};

// The retrieval's view of the main window and of the features it calls into: the
// new-mail notice and window, a rule's print and forward.
class MailBoxRetrievalHost : public MainWindowRetrievalHost {
 public:
  MailBoxRetrievalHost(Application& app, MailStore& store, fMailBox& window)
      : MainWindowRetrievalHost(app, store, window.mbFolders, app.Progress(), window.StatusCtl), app_(app) {}

  void NotifyNewMail() override {
    if (MailBoxNotification* n = app_.Notification()) n->NewMail();
  }
  void ShowNewMailWindow() override {
    if (MailBoxNotification* n = app_.Notification()) n->ShowReceived(true);
  }
  void PrintMessage(const QString& folder, qint32 number) override {
    if (MailBoxTools* tools = app_.Tools()) tools->PrintMessage(folder, QString::number(number));
  }
  void ForwardReceived(const QString& folder, qint32 number, const QString& address) override {
    app_.Automatic().ForwardOnReceipt(folder, number, address);
  }

 private:
  Application& app_;
};

}  // namespace

MailBoxRetrieval::MailBoxRetrieval(fMailBox& window, MailStore& store, Application& app,
                                   QObject* parent)
    : QObject(parent),
      window_(window),
      store_(store),
      app_(app),
      host_(std::make_unique<MailBoxRetrievalHost>(app, store, window)),
      retrieval_(std::make_unique<MailRetrieval>(window.session(), store, window.prompts(),
                                                 *window.StatusCtl, *host_)),
      trace_(std::make_unique<DebugLog>(window.session())) {
  // The retrieval's POP3 dialogue goes to the debug log (the client traces while debug
  // is on), its progress to the progress window.
  Pop3Client& client = retrieval_->Client();
  connect(&client, &WireClient::TraceLine, this, [this](const QString& text) { trace_->Append(text); });
  connect(&client, &WireClient::Progress, this, [this](qint64 done, qint64 total) {
    if (fProgress* progress = app_.Progress()) progress->SetProgress(done, total);
  });
  // Every caller of a retrieval comes through the application's two hooks: the menu
  // items and the toolbar button (below), the tray menu, the start-up check and the
  // automatic-check timer. A hook set before the window was loaded (a stand-in) stays.
  if (!app_.RetrieveMailHook)
    app_.RetrieveMailHook = [this](const QString& mode) {
      ProgressWindowInputOnly filter(app_.Progress());
      qApp->installEventFilter(&filter);
      retrieval_->Client().AcceptInput = true;
      retrieval_->RetrieveMail(mode);
      retrieval_->Client().AcceptInput = false;
      qApp->removeEventFilter(&filter);
    };
  if (app_.Progress())
    connect(app_.Progress(), &QDialog::rejected, this, [this] {
      if (retrieval_->Running()) retrieval_->Stop();
    });
  // What a retrieval cut short left in temp is filed once the window is there.
  QTimer::singleShot(0, this, [this] { retrieval_->FileLeftoverTemp(); });
  if (!app_.AutomaticCheckHook) app_.AutomaticCheckHook = [this] { retrieval_->CheckTimerTick(); };
  connect(window_.menu_tools_rules, &QAction::triggered, this, &MailBoxRetrieval::ShowRules);

}

MailBoxRetrieval::~MailBoxRetrieval() {
  if (!held_.isEmpty()) qApp->removeEventFilter(this);
}

void MailBoxRetrieval::RetrieveFromMenu(const QString& mode) { window_.TrayRetrieve(mode); }

void MailBoxRetrieval::RetrieveByUser(const QString& mode) {
  ReleaseStatus();
  retrieval_->LastFailure.clear();
  app_.RetrieveMail(mode);
  const QString reason = retrieval_->LastFailure;
  if (reason.isEmpty()) return;
  AppendErrorLogLine(PrintZones({ErrorLogDate(QDateTime::currentDateTime()) + QStringLiteral(" F"),
                                 reason, QStringLiteral("RetrieveMail")}),
                     window_.StatusCtl);
  HoldStatus(reason);
}

void MailBoxRetrieval::HoldStatus(const QString& text) {
  window_.StatusCtl->TimerError()->stop();
  window_.StatusCtl->SetText(text);
  held_ = text;
  qApp->installEventFilter(this);
}

void MailBoxRetrieval::ReleaseStatus() {
  if (held_.isEmpty()) return;
  qApp->removeEventFilter(this);
  // A text shown since then stays.
  if (window_.StatusCtl->Text() == held_) window_.StatusCtl->SetText(window_.StatusCtl->OfflineText());
  held_.clear();
}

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
  const Session& session = window_.session();
  fRules rules(window_.session(), window_.prompts(), [&session] { return ListFolders(session); },
               &window_);
  // "New Folder…" in the editor's folder list is the File menu's New Folder: the same
  // question, the folder made and the tree rebuilt.
  rules.NewFolder = [this, &session] {
    const QStringList before = ListFolders(session);
    torvel::NewFolder(store_, app_);
    for (const QString& path : ListFolders(session))
      if (!before.contains(path)) return path;
    return QString();
  };
  rules.exec();
}

}  // namespace torvel
