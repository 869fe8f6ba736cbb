#include "mainwindow/Application.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "addressbook/Recipients.h"
#include "addressbook/windows/AddressBookHost.h"
#include "addressbook/windows/AddressWindows.h"
#include "compose/AutoMail.h"
#include "compose/MailtoLink.h"
#include "compose/Sending.h"
#include "compose/windows/ReplyWindow.h"
#include "compose/windows/fNewMail.h"
#include "mainwindow/ComposeWiring.h"
#include "mainwindow/MailBoxNotification.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxRetrieval.h"
#include "mainwindow/MailBoxTools.h"
#include "reading/SecureMessage.h"
#include "retrieval/Retrieval.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "shell/windows/AppShellWindows.h"
#include "core/DebugLog.h"
#include "core/Status.h"
#include "shell/windows/fAbout.h"
#include "shell/windows/fProgress.h"
#include "shell/windows/fSplash.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "reading/windows/MessageDisplay.h"
#include "transport/MailMessage.h"
#include "transport/MailTransport.h"

namespace torvel {

Application::Application(Session& session, UserPrompts& prompts, ShellWindows& windows,
                         QObject* parent)
    : QObject(parent),
      session_(session),
      prompts_(prompts),
      windows_(windows),
      store_(std::make_unique<MailStore>(session, prompts)),
      debugLog_(std::make_unique<DebugLog>(session)) {}

Application::~Application() {
  if (busy_) QApplication::restoreOverrideCursor();
  // The window goes before the store it points into.
  // Compose windows use the composer, which points into the store.
  for (fNewMail* w : fNewMail::Windows()) delete w;
  notification_.reset();
  tools_.reset();
  retrieval_.reset();
  reading_.reset();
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
  if (!link.isEmpty()) pendingMailto_ = link;
  if (StartUp(session_, prompts_, windows_, instance, CommandLineText(arguments)) ==
      StartOutcome::EndProgram)
    return false;
  LoadMainWindow();
  window_->loadtimer->start();
  window_->show();
  if (!pendingMailto_.isEmpty())
    QTimer::singleShot(0, this, [this] {
      if (!pendingMailto_.isEmpty()) OpenMailtoLink(pendingMailto_);
    });
  return true;
}

QString Application::MailtoArgument(const QStringList& arguments) {
  for (const QString& a : arguments.mid(1))
    if (IsMailtoLink(a)) return a;
  return QString();
}

fNewMail* Application::OpenMailtoLink(const QString& text) {
  const std::optional<MailtoLink> link = ParseMailtoLink(text);
  if (!link) return nullptr;
  if (!window_ || !composer_ || session_.CurrentUser.isEmpty()) {
    pendingMailto_ = text;
    return nullptr;
  }
  pendingMailto_.clear();
  composer_->ResetCurrentMessage();
  fNewMail* w = fNewMail::OpenWindow(*composer_);
  w->AddRecipients(0, link->To);
  w->AddRecipients(1, link->Cc);
  w->AddRecipients(2, link->Bcc);
  if (!link->Subject.isEmpty()) w->nSubject->setText(link->Subject);
  if (!link->Body.isEmpty()) w->nMessage->setPlainText(link->Body);
  return w;
}

fMailBox* Application::LoadMainWindow() {
  if (!window_) {
    window_ = std::make_unique<fMailBox>(session_, prompts_);
    progress_ = new fProgress(window_.get());
    progress_->setObjectName(QStringLiteral("fProgress"));
    Wire();
  }
  MainWindowLoad(session_, prompts_, *this);
  return window_.get();
}

void Application::Wire() {
  fMailBox* w = window_.get();
  store_->Transport = w->mMail1;
  store_->Status = w->StatusCtl;

  // The message list, the display and the message commands.
  reading_ = std::make_unique<MailBoxReading>(*w, *store_, *this);
  // Receiving mail and the filter rules.
  retrieval_ = std::make_unique<MailBoxRetrieval>(*w, *store_, *this);
  // Composing and sending.
  WireCompose();
  // Printing, search, links, forms data and secure messages; a rule prints through it.
  tools_ = std::make_unique<MailBoxTools>(*w, *store_, *this, *reading_);
  reading_->PrintFromWindow = [this](const QString& folder, qint32 number) {
    tools_->PrintMessage(folder, QString::number(number));
  };
  // Timers.
  connect(w->loadtimer, &QTimer::timeout, this, [this] { CheckOnStartup(session_, *this); });
  connect(w->CheckMail, &QTimer::timeout, this, [this] {
    if (AutomaticCheckHook) AutomaticCheckHook();
  });

  // Closing and ending.
  w->Closing = [this] { CloseMainWindow(session_, *this); };
  w->EndProgram = [this] {
    if (EndProgram) EndProgram();
    else QCoreApplication::exit(0);
  };
  // The Mail and tray menus and the toolbar: the user's own retrieval, whose failure lasts.
  w->RetrieveMail = [this](const QString& mode) { retrieval_->RetrieveByUser(mode); };

  // File menu.
  connect(w->menu_file_new_folder, &QAction::triggered, this, [this] { NewFolder(*store_, *this); });
  connect(w->menu_file_new_sub_folder, &QAction::triggered, this,
          [this] { NewSubFolder(*store_, *this); });
  connect(w->menu_file_delete_folder, &QAction::triggered, this,
          [this] { DeleteFolder(*store_, *this); });
  connect(w->menu_file_rename_folder, &QAction::triggered, this,
          [this] { RenameFolder(*store_, *this); });
  // "Empty Trash": the File menu and Trash's popup in the folder tree.
  connect(w->menu_file_empty_trash, &QAction::triggered, this,
          [this] { EmptyTrashNow(*store_, *this); });
  connect(w->Popups->menu_trash_empty, &QAction::triggered, this,
          [this] { EmptyTrashNow(*store_, *this); });
  w->mbFolders->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(w->mbFolders, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QTreeWidget* tree = window_->mbFolders;
    const QTreeWidgetItem* item = tree->itemAt(pos);
    if (item && FolderPath(item) == QLatin1String("Trash"))
      window_->Popups->Trash->popup(tree->viewport()->mapToGlobal(pos));
  });
  connect(w->menu_file_log_in, &QAction::triggered, this, [this] {
    if (!LogIn(session_, prompts_, windows_, *this)) EndAtOnce();
    else if (!pendingMailto_.isEmpty()) OpenMailtoLink(pendingMailto_);
  });
  connect(w->menu_file_log_out, &QAction::triggered, this, [this] { LogOut(session_, *this); });

  // Mail menu: retrieval (the tray's two items are served by the window itself).
  connect(w->menu_mail_check, &QAction::triggered, this,
          [this] { retrieval_->RetrieveFromMenu(QStringLiteral("check")); });
  connect(w->menu_mail_retreive, &QAction::triggered, this,
          [this] { retrieval_->RetrieveFromMenu(QStringLiteral("retreive")); });

  // Mail menu: the address book (also the toolbar's "address" button).
  connect(w->menu_mail_address, &QAction::triggered, this, &Application::ShowAddressBook);

  // Tools, Debug and Help menus.
  connect(w->menu_tools_options, &QAction::triggered, this, [this] { windows_.RunOptions(); });
  connect(w->menu_tools_reindex, &QAction::triggered, this,
          [this] { ReindexFolders(*store_, *this); });
  connect(w->menu_debug_options, &QAction::triggered, this, [this] { DebugOptions(*store_, this); });
  connect(w->menu_help_about, &QAction::triggered, this, &Application::ShowAbout);

  // The tray menu's items served by the start-up windows.
  connect(w->Popups->menu_tray_options, &QAction::triggered, this, [this] { windows_.RunOptions(); });
  connect(w->Popups->menu_tray_about, &QAction::triggered, this, &Application::ShowAbout);

  // A click on a folder lists it; so does a click on the folder already selected.
  QTreeWidget* tree = w->mbFolders;
  connect(tree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { FolderClicked(item); });
  connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item == pressedCurrent_) FolderClicked(item);
    pressedCurrent_ = nullptr;
  });
  tree->viewport()->installEventFilter(this);
}

bool Application::eventFilter(QObject* watched, QEvent* e) {
  if (window_ && watched == window_->mbFolders->viewport() &&
      e->type() == QEvent::MouseButtonPress) {
    QTreeWidget* tree = window_->mbFolders;
    QTreeWidgetItem* at = tree->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    pressedCurrent_ = at && at == tree->currentItem() ? at : nullptr;
  }
  return QObject::eventFilter(watched, e);
}

void Application::FolderClicked(QTreeWidgetItem* item) {
  if (!item) return;
  ShowFolder(*store_, *this, FolderPath(item));
}

fAddressBook* Application::AddressBook() const { return static_cast<fAddressBook*>(addressBook_.data()); }

void Application::ShowAddressBook() {
  if (!addressBook_) addressBook_ = new fAddressBook(session_, prompts_, ComposeHost, window_.get());
  AddressBook()->SetHost(ComposeHost);
  addressBook_->show();
  addressBook_->raise();
  addressBook_->activateWindow();
}

void Application::ShowAbout() {
  fAbout about(window_ ? window_.get() : nullptr);
  about.exec();
}

void Application::EndAtOnce() {
  if (window_) window_->EndProgramAtOnce();
  else if (EndProgram) EndProgram();
  else QCoreApplication::exit(0);
}

// ---- MainWindowHost ----

void Application::ProcessEvents() { windows_.ProcessEvents(); }

void Application::SendToBackRaiseSplash() {
  if (window_) window_->lower();
  if (auto* shell = dynamic_cast<AppShellWindows*>(&windows_))
    if (fSplash* splash = shell->Splash()) splash->raise();
}

void Application::CloseSplash() { windows_.CloseSplash(); }

void Application::ShowTrayIcon() {
  // The popup-menu window fMenu is loaded with the main window.
  window_->SetTrayState(fMailBox::TrayState::Visible);
}

void Application::ApplyGeometry(const WindowGeometry& g) {
  // Nothing stored yet (a first start): a comfortable share of the screen instead of
  // the small design size; what is stored at exit wins from then on.
  window_->SetPlace(fMailBox::IsUnstoredPlace(g) ? window_->FirstStartPlace() : g);
}

WindowGeometry Application::CurrentGeometry() const { return window_->Place(); }

bool Application::IsMinimised() const { return window_->isMinimized(); }

StatusPanel& Application::Status() { return *window_->StatusCtl; }

void Application::BuildFolderTree() { torvel::BuildFolderTree(*store_, *this); }

void Application::ClearFolderTree() {
  QSignalBlocker block(window_->mbFolders);
  window_->mbFolders->clear();
}

void Application::SelectFolder(const QString& folder) { torvel::SelectFolder(*store_, *this, folder); }

bool Application::EnsureAuthenticated() { return torvel::EnsureAuthenticated(session_, prompts_); }

void Application::ShowNotAuthenticated() {
  prompts_.MsgBox(NotAuthenticatedText(), QStringLiteral("TORVEL Error"), Buttons::OK, Icon::None);
}

void Application::FillMessageList(const QString& folder) {
  if (FillMessageListHook) FillMessageListHook(folder);
  else if (reading_) reading_->List().FillMessageList(folder);
}

void Application::ClearMessageList() {
  if (reading_) {
    reading_->List().ClearMessageList();
    return;
  }
  QAbstractItemModel* m = window_->MessageListModel();
  if (m && m->rowCount() > 0) m->removeRows(0, m->rowCount());
}

void Application::ClearHeaderAndViewer() {
  if (reading_) {
    reading_->Display().ClearViewer();
    return;
  }
  window_->mbMisc->clear();
  window_->mbText->clear();
}

int Application::ViewerWidthTwips() const { return int(window_->ViewerWidthTwips()); }

void Application::SetViewerRightMargin(int twips) { window_->SetRightMarginTwips(twips); }

void Application::SetCheckTimer(bool on) {
  if (!window_) return;  // a new account's options, before the main window exists
  if (on) window_->CheckMail->start();
  else window_->CheckMail->stop();
}

void Application::StopLoadTimer() { window_->loadtimer->stop(); }

void Application::RetrieveMail(const QString& mode) {
  if (RetrieveMailHook) RetrieveMailHook(mode);
}

void Application::EmptyTrash() { torvel::EmptyTrash(*store_); }

void Application::RepairStore() { store_->RepairStore(); }

// ---- FolderHost ----

QTreeWidget* Application::FolderTree() { return window_->mbFolders; }

void Application::SetCaption(const QString& caption) { window_->setWindowTitle(caption); }

void Application::ClearViewer() { ClearHeaderAndViewer(); }

void Application::SetListHeadings() {
  QAbstractItemModel* m = window_->MessageListModel();
  if (!m || m->columnCount() < 6) return;
  const QStringList headings = {QStringLiteral("Sender"), QStringLiteral("Rd"),
                                QStringLiteral("St"),     QStringLiteral("Subject"),
                                QStringLiteral("Sent"),   QString()};
  for (int i = 0; i < 6; ++i) m->setHeaderData(i, Qt::Horizontal, headings[i]);
}

void Application::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

void Application::TrayToPlain() { window_->SetTrayState(fMailBox::TrayState::Visible); }

// The address book's way into the default compose window.
class ComposeAddressHost : public AddressBookHost {
 public:
  explicit ComposeAddressHost(Composer& c) : composer_(c) {}
  void MailTo(Box box, const QString& recipient) override {
    fNewMail* w = fNewMail::DefaultWindow(composer_);
    if (!w->isVisible()) fNewMail::OpenWindow(composer_);
    w->AddRecipients(box == Box::CC ? 1 : box == Box::BCC ? 2 : 0, {recipient});
  }

 private:
  Composer& composer_;
};

void Application::WireCompose() {
  fMailBox* w = window_.get();
  composer_ = std::make_unique<Composer>(session_, prompts_, *store_);
  addressHost_ = std::make_unique<ComposeAddressHost>(*composer_);
  ComposeHost = addressHost_.get();
  Composer& c = *composer_;
  c.Status = w->StatusCtl;
  composeWiring_ = std::make_unique<ComposeWiring>(*this, session_, prompts_, *debugLog_);
  c.Services = composeWiring_.get();
  connect(w->menu_mail_new, &QAction::triggered, this, [this] {
    composer_->ResetCurrentMessage();
    fNewMail::OpenWindow(*composer_);
  });
  // Reply, reply to all and forward (menu and toolbar), and a queued message opened
  // again by a double click in "Queued".
  auto reply = [this](const QString& number, const QString& action) {
    fNewMail* mail = fNewMail::OpenWindow(*composer_);
    ReplyHooks hooks;
    hooks.FillMessageList = [this](const QString& folder) { FillMessageList(folder); };
    hooks.TrayToPlain = [this] { TrayToPlain(); };
    PrepareReply(*mail, *store_, number, action, hooks);
  };
  auto selected = [this] {
    return session_.SelectedNumber >= 0 ? QString::number(session_.SelectedNumber) : QString();
  };
  connect(w->menu_mail_reply, &QAction::triggered, this,
          [reply, selected] { reply(selected(), QStringLiteral("reply")); });
  connect(w->menu_mail_replyall, &QAction::triggered, this,
          [reply, selected] { reply(selected(), QStringLiteral("replyall")); });
  connect(w->menu_mail_forward, &QAction::triggered, this,
          [reply, selected] { reply(selected(), QStringLiteral("forward")); });
  if (reading_)
    reading_->List().OpenQueued = [reply](qint32 number) {
      reply(QString::number(number), QStringLiteral("queued"));
    };
  // A message window's Reply and Forward answer its own message, whatever folder the
  // list shows: the reply is prepared in that folder, and the list's folder is current
  // again afterwards.
  if (reading_)
    reading_->ReplyFromWindow = [this](const QString& folder, qint32 number, const QString& action) {
      fNewMail* mail = fNewMail::OpenWindow(*composer_);
      const QString shown = session_.CurrentFolder;
      ReplyHooks hooks;
      hooks.FillMessageList = [this, shown](const QString& f) {
        if (f == shown) FillMessageList(f);
      };
      hooks.TrayToPlain = [this] { TrayToPlain(); };
      session_.CurrentFolder = folder;
      PrepareReply(*mail, *store_, QString::number(number), action, hooks);
      session_.CurrentFolder = shown;
    };

  // Automatic forwards and receipts.
  autoMail_ = std::make_unique<AutoMail>(session_, *store_);
  autoMail_->Status = w->StatusCtl;
  autoMail_->Prompts = &prompts_;
  autoMail_->Services = composeWiring_.get();
  FeatureHooks& hooks = session_.Hooks;
  hooks.SendReceipt = [this](const QString& folder, qint32 number, const QString&, const QString& subject,
                             int kind) { autoMail_->ReceiptFor(folder, number, subject, kind); };

  // New-mail notification (a retrieval calls it through its host, MailBoxRetrieval).
  notification_ = std::make_unique<MailBoxNotification>(*w, *store_, *this, *autoMail_);

  // A click on an address in the viewer starts a new message to it.
  hooks.ComposeTo = [this](const QString& to) {
    composer_->ResetCurrentMessage();
    fNewMail::OpenWindow(*composer_)->AddRecipients(0, {to});
  };

  // Sending logs on to the SMTP server itself, so it does not wait for a retrieval to
  // have been accepted in this run; what fails is told in the status panel.
  connect(w->menu_mail_send, &QAction::triggered, this, [this] {
    composer_->SendQueuedMail();
    const QString shown = session_.CurrentFolder;
    if (shown.compare(QLatin1String("Queued"), Qt::CaseInsensitive) == 0 ||
        shown.compare(QLatin1String("Sent"), Qt::CaseInsensitive) == 0)
      FillMessageList(shown);
  });
}

}  // namespace torvel
