/*
 * Builds the program's long-lived objects in dependency order, runs the start-up and takes them
 * down again in reverse. The constructor makes what exists without a window (store, debug log,
 * sign-in tokens); Assemble adds the main window and its wiring on the first LoadMainWindow. A
 * mailto: link, from the command line or from a later start, goes through OpenMailtoLink, which
 * opens a compose window or parks the link in pendingMailto_. A parked link is tried again once
 * the event loop runs and at each LoggedIn signal.
 */
#include "mainwindow/Application.h"

#include <QTimer>

#include "compose/AutoMail.h"
#include "compose/MailtoLink.h"
#include "core/DebugLog.h"
#include "core/Session.h"
#include "core/Status.h"
#include "mainwindow/ComposeWiring.h"
#include "mainwindow/MailBoxNotification.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxRetrieval.h"
#include "mainwindow/MailBoxTools.h"
#include "mainwindow/fMailBox.h"
#include "shell/OAuthTokens.h"
#include "shell/windows/AppShellWindows.h"
#include "shell/windows/fSignIn.h"
#include "shell/windows/fProgress.h"
#include "store/MailStore.h"

namespace torvel {

// Members are initialised in the order the header declares them. signInView_ has to stay declared
// ahead of tokens_, which is given a raw pointer to it.
Application::Application(Session& session, UserPrompts& prompts, ShellWindows& windows, ProgramEnd* end,
                         QObject* parent)
    : QObject(parent),
      session_(session),
      prompts_(prompts),
      windows_(windows),
      end_(end),
      store_(std::make_unique<MailStore>(session, prompts)),
      debugLog_(std::make_unique<DebugLog>(session)),
      signInView_(std::make_unique<SignInWindows>()),
      tokens_(std::make_unique<OAuthTokens>(session, prompts, signInView_.get())) {
  session_.Tokens = tokens_.get();
}

// The session outlives this object and holds a plain pointer to the tokens, so it is withdrawn
// here, but only if it is still ours. The shell windows are told to forget the main window before
// anything is destroyed.
Application::~Application() {
  if (session_.Tokens == tokens_.get()) session_.Tokens = nullptr;
  if (auto* shell = dynamic_cast<AppShellWindows*>(&windows_)) shell->SetMainWindow(nullptr, nullptr);
  // The parts go before the window they serve, and the window before the store it
  // points into.
  retrieval_.reset();
  notification_.reset();
  tools_.reset();
  compose_.reset();
  reading_.reset();
  main_.reset();
  window_.reset();
}

bool Application::Start(const QStringList& arguments, SingleInstance& instance) {
  const QString link = MailtoArgument(arguments);
  // A second start with a mailto: link hands it to the running program, which opens
  // the compose window, and ends quietly; when the running one does not take it, the
  // start is refused as any second start is. The running program listens from its
  // start on; a link that comes before its main window is up or anyone is logged in
  // waits, as does the command line's own.
  const bool first = instance.Acquire();
  if (!first && !link.isEmpty() && InstanceLink::Hand(link)) return false;
  if (first) {
    connect(&instanceLink_, &InstanceLink::Received, this,
            [this](const QString& handed) { OpenMailtoLink(handed); });
    instanceLink_.Listen();
  }
  // Stored before StartUp so that the link is already waiting when the window and its log-in
  // signal come to exist.
  if (!link.isEmpty()) pendingMailto_ = link;
  if (StartUp(session_, prompts_, windows_, instance, CommandLineText(arguments)) ==
      StartOutcome::EndProgram)
    return false;
  LoadMainWindow();
  window_->loadtimer->start();
  window_->show();
  if (!pendingMailto_.isEmpty())
    QTimer::singleShot(0, this, [this] {
      // Checked again because a log-in handled before this timer fires may already have opened the
      // link and cleared it.
      if (!pendingMailto_.isEmpty()) OpenMailtoLink(pendingMailto_);
    });
  return true;
}

QString Application::MailtoArgument(const QStringList& arguments) {
  // The first word is the program name and is skipped; an empty list simply yields no link.
  for (const QString& a : arguments.mid(1))
    if (IsMailtoLink(a)) return a;
  return QString();
}

// Text that does not parse is dropped and leaves a waiting link as it was. There is room for one
// waiting link: a later one replaces it.
fNewMail* Application::OpenMailtoLink(const QString& text) {
  const std::optional<MailtoLink> link = ParseMailtoLink(text);
  if (!link) return nullptr;
  if (!compose_ || session_.CurrentUser.isEmpty()) {
    pendingMailto_ = text;
    return nullptr;
  }
  // Cleared before the window opens so that the next log-in does not open the link again. The text
  // argument may be pendingMailto_ itself, so from here on only the parsed link is used.
  pendingMailto_.clear();
  return compose_->OpenMailto(*link);
}

// The window and its parts are built once, but the load steps run on each call.
fMailBox* Application::LoadMainWindow() {
  if (!window_) Assemble();
  MainWindowLoad(session_, prompts_, *main_);
  return window_.get();
}

// Each part is given references to those made before it, so the order of creation matters. The
// reading and main parts also need later ones, and get them through Connect once everything
// exists.
void Application::Assemble() {
  window_ = std::make_unique<fMailBox>(session_, prompts_);
  fMailBox* w = window_.get();
  progress_ = new fProgress(w);
  progress_->setObjectName(QStringLiteral("fProgress"));
  // Set before the parts are made, so that the store can report to the panel from the start.
  store_->Status = w->StatusCtl;

  main_ = std::make_unique<MainWindowWiring>(session_, prompts_, windows_, *store_, *w, *progress_,
                                             *debugLog_, end_);
  reading_ = std::make_unique<MailBoxReading>(*w, *store_, *main_);
  compose_ = std::make_unique<ComposeWiring>(session_, prompts_, *store_, *w, *main_, *debugLog_);
  tools_ = std::make_unique<MailBoxTools>(*w, *store_, *main_, *reading_, *compose_);
  searchIndex_ = std::make_unique<SearchIndexWiring>(*store_);
  tools_->IndexWiring = searchIndex_.get();
  notification_ = std::make_unique<MailBoxNotification>(*w, *store_, *main_, *reading_,
                                                        compose_->Automatic());
  // Made last of the parts: it takes the notification, the tools and the AutoMail that compose_
  // owns, so all three must exist by now.
  retrieval_ = std::make_unique<MailBoxRetrieval>(*w, *store_, *main_, progress_, *debugLog_, *notification_,
                                                  *tools_, compose_->Automatic());
  main_->Connect(*reading_, *retrieval_);
  reading_->Connect(*compose_, *tools_);
  // The search index is opened first, then a link that arrived before the log-in gets its compose
  // window.
  connect(main_.get(), &MainWindowWiring::LoggedIn, this, [this] {
    searchIndex_->EnsureOpen();
    if (!pendingMailto_.isEmpty()) OpenMailtoLink(pendingMailto_);
  });
  if (auto* shell = dynamic_cast<AppShellWindows*>(&windows_)) shell->SetMainWindow(main_.get(), w);
}

// Compose and Automatic dereference compose_ unchecked, so call them only after LoadMainWindow.
// The two address book methods below test it and may be called earlier.
Composer& Application::Compose() { return compose_->Compose(); }

AutoMail& Application::Automatic() { return compose_->Automatic(); }

fAddressBook* Application::AddressBook() const { return compose_ ? compose_->AddressBook() : nullptr; }

void Application::ShowAddressBook() {
  if (compose_) compose_->ShowAddressBook();
}

}  // namespace torvel
