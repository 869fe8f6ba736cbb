// The program's wiring: start-up to the main window, log-in and log-out, the load
// timer, folder clicks, the trace, and the ways the program ends.
#include <QtTest>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QHeaderView>
#include <QDir>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "addressbook/AddressBook.h"
#include "addressbook/Recipients.h"
#include "common/AppHarness.h"
#include "common/ScriptedPrompts.h"
#include "compose/windows/fNewMail.h"
#include "common/TestMain.h"
#include "addressbook/windows/AddressWindows.h"
#include "mainwindow/Application.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "shell/InstanceLink.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "core/Status.h"
#include "shell/ShellWindows.h"
#include "common/TestFiles.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxRetrieval.h"
#include "retrieval/Retrieval.h"
#include "reading/windows/fSearch.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"

using namespace torvel;

namespace {

const QString kNewUserPrompt =
    QStringLiteral("Please enter your e-mail POP account name.\r\n"
                   "The name should be the same as your e-mail login name.\r\n");

QStringList TreeEntries(QTreeWidget* tree) {
  QStringList out;
  for (QTreeWidgetItem* item : FolderItems(tree)) out << FolderPath(item);
  return out;
}

}  // namespace

class TestApplication : public QObject {
  Q_OBJECT

  // The real program, and its parts the tests talk to.
  std::unique_ptr<test::Harness> h;
  Session* session = nullptr;
  test::ScriptedPrompts* prompts = nullptr;
  test::HarnessWindows* windows = nullptr;
  SingleInstance* instance = nullptr;
  Application* app = nullptr;

  QString MailDir() const { return Session::ProgramDir() + QStringLiteral("/Mail/bob"); }
  QString Stored(const QString& section, const QString& key) const {
    return session->Store.Read(QStringLiteral("PostHaven"), section, key, QStringLiteral("<absent>"));
  }

  // A first start in which the user creates the account "bob" and declines the options.
  bool FirstStart(const QStringList& arguments = {QStringLiteral("torvel")}) {
    prompts->ExpectInput(kNewUserPrompt, QStringLiteral("TORVEL New User"), QStringLiteral("bob"))
        .ExpectMsg(QStringLiteral("Create a new account for\r\nUser bob\r\n"),
                   QStringLiteral("TORVEL"), Answer::Yes)
        .ExpectMsgContaining(QStringLiteral("All the necessary options have been completed."),
                             QStringLiteral("TORVEL - Options"), Answer::No)
        // A new account has not yet been accepted by the server.
        .ExpectMsg(NotAuthenticatedText(), QStringLiteral("TORVEL Error"));
    return app->Start(arguments, *instance);
  }

  // Files a message in folder: its file and its record.
  void AddRecord(const QString& folder, const QString& subject) {
    MailStore& store = app->Store();
    const qint32 n = store.NextMessageNumber(folder);
    test::WriteBytes(store.MessagePath(folder, n), "Subject: " + subject.toUtf8() + "\r\n\r\nBody.\r\n");
    IndexRecord r;
    r.Subject = subject;
    r.Correspondent = QStringLiteral("ann@example.com");
    r.MsgNumber = qint16(n);
    QVERIFY(store.AppendIndexRecord(folder, r));
  }
  // The subjects the message list shows, top to bottom.
  QStringList ListedSubjects() const {
    const MessageList& list = app->Reading()->List();
    QStringList out;
    for (int r = 1; r < list.Rows(); ++r)
      if (list.NumberAt(r) >= 0)
        out << list.Model()->data(list.Model()->index(r - 1, MessageListModel::ColSubject)).toString();
    return out;
  }

  // The compose window showing To, or null.
  static fNewMail* ComposeTo(const QString& to) {
    for (fNewMail* w : fNewMail::Windows())
      if (w->isVisible() && w->nTO->currentText() == to) return w;
    return nullptr;
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<test::Harness>();
    session = &h->Session();
    prompts = &h->Prompts();
    windows = &h->Windows();
    instance = &h->Instance();
    app = &h->App();
  }
  void cleanup() {
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    h.reset();
  }

  void firstStartOpensTheMainWindow() {
    QVERIFY(FirstStart());
    fMailBox* w = app->MainWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->StatusPanelText(), QStringLiteral("BOB - Offline"));
    QCOMPARE(TreeEntries(w->mbFolders),
             (QStringList{"Inbox", "Queued", "Sent", "Temp", "Trash"}));
    QCOMPARE(w->windowTitle(), QStringLiteral("TORVEL - Inbox"));
    QCOMPARE(session->CurrentFolder, QStringLiteral("Inbox"));
    QVERIFY(w->loadtimer->isActive());
    QVERIFY(!w->CheckMail->isActive());  // "Check Mail" is "False"
    QVERIFY(!w->DebugMenuVisible());
    QCOMPARE(session->LoginFlags, 0);
    QCOMPARE(windows->calls,
             (QStringList{"ShowSplash", "RunSetupWizard", "CloseSplash"}));
    QVERIFY(QDir(MailDir() + QStringLiteral("/Inbox")).exists());
    // Nothing stored yet: a comfortable share of the screen, not the small design
    // size; the header box holds its five lines, the list more than four rows.
    const QRect free = w->screen()->availableGeometry();
    QVERIFY2(w->width() >= free.width() * 3 / 4 && w->height() >= free.height() * 3 / 4,
             qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
    QVERIFY(w->width() <= free.width() && w->height() <= free.height());
    QTRY_VERIFY(w->mbMisc->height() >= 5 * w->mbMisc->fontMetrics().lineSpacing());
    QVERIFY(w->mbBranchs->viewport()->height() > 4 * w->mbBranchs->verticalHeader()->defaultSectionSize());
  }

  // Once the window's place is stored, it wins over the first-start place.
  void storedGeometryWins() {
    session->Store.Write(QStringLiteral("PostHaven"), QStringLiteral("Windows"),
                         QStringLiteral("Position"), QStringLiteral(" 300, 450, 6000, 7500"));
    session->Store.Write(QStringLiteral("PostHaven"), QStringLiteral("Windows"),
                         QStringLiteral("Size"), QStringLiteral(" 3000, 4200, 1800"));
    QVERIFY(FirstStart());
    fMailBox* w = app->MainWindow();
    const WindowGeometry g = w->Place();
    QCOMPARE((QList<int>{g.top, g.left, g.height, g.width}), (QList<int>{300, 450, 6000, 7500}));
    QCOMPARE((QList<int>{g.upperSplit, g.lowerSplit, g.vSplit}), (QList<int>{3000, 4200, 1800}));
  }

  // "Create New Message" starts a fresh message in a compose window; closing it keeps
  // the To text in the recent list; "Send Queued Mail" reports what it sent.
  void composeFromTheMainWindow() {
    QVERIFY(FirstStart());
    app->Compose().CurrentMessage.Addressee = QStringLiteral("earlier@example.com");
    app->MainWindow()->menu_mail_new->trigger();
    QCOMPARE(app->Compose().CurrentMessage.Addressee, QString());
    QCOMPARE(fNewMail::Windows().size(), 1);
    fNewMail* w = fNewMail::Windows().first();
    QVERIFY(w->isVisible());
    QCOMPARE(w->RememberedFolder(), QStringLiteral("Inbox"));
    w->nTO->setEditText(QStringLiteral("someone@example.com"));
    prompts->ExpectMsgContaining(QStringLiteral("has not been sent"), QStringLiteral("TORVEL Warning"),
                                 Answer::Yes);
    w->close();
    QCOMPARE(LoadRecentAddresses(*session).value(0), QStringLiteral("someone@example.com"));

    session->Authenticated = QStringLiteral("True");
    app->MainWindow()->DispatchToolbar(QStringLiteral("send"));
    QCOMPARE(app->Compose().LastStatus, QStringLiteral("0 queued message(s) sent"));
  }

  // A click on an address in the viewer opens a new message to it.
  void addressClickOpensCompose() {
    QVERIFY(FirstStart());
    QTextEdit* viewer = app->MainWindow()->mbText;
    viewer->setPlainText(QStringLiteral("Write to ann@example.com today"));
    QTRY_VERIFY(viewer->isVisible() && viewer->viewport()->width() > 100);
    QTextCursor c(viewer->document());
    c.setPosition(int(viewer->toPlainText().indexOf(QLatin1Char('@'))));
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, viewer->cursorRect(c).center() + QPoint(2, 0));
    fNewMail* w = nullptr;
    QTRY_VERIFY((w = ComposeTo(QStringLiteral("ann@example.com"))));
    QCOMPARE(fNewMail::Windows().size(), 1);
  }

  // Send Queued Mail logs on to the SMTP server itself: a log-on that the mail server
  // has not yet accepted in this run (a restart) does not keep it from sending.
  void sendQueuedMailWithoutAnEarlierRetrieval() {
    QVERIFY(FirstStart());
    QVERIFY(!session->IsAuthenticated());
    app->Compose().LastStatus.clear();
    app->MainWindow()->menu_mail_send->trigger();
    QCOMPARE(app->Compose().LastStatus, QStringLiteral("0 queued message(s) sent"));
  }

  void firstStartCancelled_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("<none>") << std::optional<QString>(QStringLiteral("<none>"));
    QTest::newRow("empty") << std::optional<QString>(QString());
    QTest::newRow("Cancel") << std::optional<QString>();
  }
  void firstStartCancelled() {
    QFETCH(std::optional<QString>, answer);
    prompts->ExpectInput(kNewUserPrompt, QStringLiteral("TORVEL New User"), answer);
    QVERIFY(!app->Start({QStringLiteral("torvel")}, *instance));
    QVERIFY(!app->MainWindow());
    QVERIFY(!QDir(Session::ProgramDir() + QStringLiteral("/Mail")).exists());
  }

  void endingTheProgram_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("geometryStored");
    QTest::addColumn<bool>("trashEmptied");
    QTest::newRow("File Exit") << "exit" << true << true;
    QTest::newRow("close box") << "close" << true << true;
    QTest::newRow("close box, minimised") << "minimised" << false << true;
    QTest::newRow("tray Exit") << "tray" << false << false;
    QTest::newRow("Log In cancelled") << "login" << false << false;
  }
  void endingTheProgram() {
    QFETCH(QString, how);
    QFETCH(bool, geometryStored);
    QFETCH(bool, trashEmptied);
    QVERIFY(FirstStart());
    fMailBox* w = app->MainWindow();
    QFile junk(MailDir() + QStringLiteral("/Trash/MS00000001.MSG"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.close();
    QVERIFY(w->loadtimer->isActive());
    const WindowGeometry before = w->Place();
    if (how == QLatin1String("exit")) {
      w->menu_file_exit->trigger();
    } else if (how == QLatin1String("close")) {
      w->close();
    } else if (how == QLatin1String("minimised")) {
      w->showMinimized();
      QTRY_VERIFY(w->isMinimized());
      w->close();
    } else if (how == QLatin1String("tray")) {
      w->Popups->menu_tray_exit->trigger();
    } else {
      windows->onLogin = [] { return false; };
      w->menu_file_log_in->trigger();
    }
    QCOMPARE(h->Ends(), 1);
    QCOMPARE(Stored(QStringLiteral("Windows"), QStringLiteral("Position")) != QLatin1String("<absent>"),
             geometryStored);
    QCOMPARE(Stored(QStringLiteral("Windows"), QStringLiteral("Size")) != QLatin1String("<absent>"),
             geometryStored);
    QCOMPARE(QDir(MailDir() + QStringLiteral("/Trash")).exists(), !trashEmptied);
    if (how == QLatin1String("exit") || how == QLatin1String("close")) {
      QVERIFY(!w->loadtimer->isActive());
      QCOMPARE(Stored(QStringLiteral("Windows"), QStringLiteral("Size")),
               QStringLiteral(" %1, %2, %3").arg(before.upperSplit).arg(before.lowerSplit).arg(before.vSplit));
    }
  }

  void keepTrashWhenTheUserSaysSo() {
    QVERIFY(FirstStart());
    session->Settings.EmptyTrashOnExit = QStringLiteral("False");
    app->MainWindow()->close();
    QCOMPARE(h->Ends(), 1);
    QVERIFY(QDir(MailDir() + QStringLiteral("/Trash")).exists());
  }

  void logOutAndLogIn() {
    QVERIFY(FirstStart());
    fMailBox* w = app->MainWindow();
    w->mbMisc->setPlainText(QStringLiteral("From: someone"));
    w->mbText->setPlainText(QStringLiteral("Hello"));
    w->menu_file_log_out->trigger();
    QVERIFY(session->CurrentUser.isEmpty());
    QCOMPARE(session->Authenticated, QStringLiteral("False"));
    QCOMPARE(w->mbFolders->topLevelItemCount(), 0);
    QVERIFY(w->mbMisc->toPlainText().isEmpty());
    QVERIFY(w->mbText->toPlainText().isEmpty());
    QCOMPARE(w->StatusPanelText(), QStringLiteral("BOB - Offline"));  // not changed
    QVERIFY(app->Retrieval()->Retrieval().Client().AccountPassword.isEmpty());

    // Log In as bob with the right password.
    windows->onLogin = [this] {
      session->CurrentUser = QStringLiteral("bob");
      session->CurrentPassword = QStringLiteral("secret");
      session->Authenticated = QStringLiteral("True");
      return true;
    };
    w->menu_file_log_in->trigger();
    QCOMPARE(windows->calls.count(QStringLiteral("RunLogin")), 1);
    QCOMPARE(w->StatusPanelText(), QStringLiteral("BOB - Offline"));
    QCOMPARE(TreeEntries(w->mbFolders),
             (QStringList{"Inbox", "Queued", "Sent", "Temp", "Trash"}));
    QCOMPARE(w->windowTitle(), QStringLiteral("TORVEL - Inbox"));
    QCOMPARE(session->CurrentPassword, QStringLiteral("secret"));
    QCOMPARE(w->mbText->lineWrapColumnOrWidth(), 427);  // "Line Width" 80 x 80 twips
    QCOMPARE(h->Ends(), 0);
  }

  // A click on a folder lists it (once the user is authenticated); so does a click on
  // the folder already selected, which shows what came into it since.
  void folderClick() {
    QVERIFY(FirstStart());
    fMailBox* w = app->MainWindow();
    AddRecord(QStringLiteral("Sent"), QStringLiteral("sent one"));
    AddRecord(QStringLiteral("Inbox"), QStringLiteral("first"));
    QTreeWidgetItem* sent = FolderItemAt(w->mbFolders, FolderIndex(w->mbFolders, QStringLiteral("Sent")));
    QVERIFY(sent);
    // Not yet authenticated: the user is told, nothing is listed.
    prompts->ExpectMsg(NotAuthenticatedText(), QStringLiteral("TORVEL Error"));
    w->mbFolders->setCurrentItem(sent);
    QVERIFY(ListedSubjects().isEmpty());
    session->Authenticated = QStringLiteral("True");
    QTreeWidgetItem* inbox = FolderItemAt(w->mbFolders, 1);
    w->mbFolders->setCurrentItem(inbox);
    QCOMPARE(ListedSubjects(), QStringList{"first"});
    QCOMPARE(w->windowTitle(), QStringLiteral("TORVEL - Inbox"));
    // A click on the folder already selected lists it again.
    AddRecord(QStringLiteral("Inbox"), QStringLiteral("second"));
    w->mbFolders->scrollToItem(inbox);
    const QPoint at = w->mbFolders->visualItemRect(inbox).center();
    QTest::mouseClick(w->mbFolders->viewport(), Qt::LeftButton, {}, at);
    QStringList both = ListedSubjects();
    both.sort();
    QCOMPARE(both, (QStringList{"first", "second"}));
  }

  void folderCommandsAreServed() {
    QVERIFY(FirstStart());
    session->Authenticated = QStringLiteral("True");
    prompts->ExpectInput(QStringLiteral("Enter the name for the new folder."),
                         QStringLiteral("TORVEL New Folder"), QStringLiteral("Family"));
    app->MainWindow()->menu_file_new_folder->trigger();
    QVERIFY(QDir(MailDir() + QStringLiteral("/Family")).exists());
    QVERIFY(TreeEntries(app->MainWindow()->mbFolders).contains(QStringLiteral("Family")));
  }

  // Mail, Address Book and the toolbar's address button open one address book window.
  void addressBookIsServed() {
    QVERIFY(FirstStart());
    app->MainWindow()->menu_mail_address->trigger();
    fAddressBook* book = app->AddressBook();
    QVERIFY(book);
    QVERIFY(book->isVisible());
    QVERIFY(!book->isModal());
    QCOMPARE(book->windowTitle(), QStringLiteral("Address Book"));
    app->MainWindow()->DispatchToolbar(QStringLiteral("address"));
    QCOMPARE(app->AddressBook(), book);
  }

  // The address book opened by a compose window's own button fills that window, not
  // the default one (with a reply and a new message open, a pick never goes to the
  // other); the main window's address book fills the default compose window.
  void addressBookFillsTheWindowItWasOpenedFrom() {
    QVERIFY(FirstStart());
    AddressEntry ann;
    ann.EntryUser = QStringLiteral("ann");
    ann.EntryDomain = QStringLiteral("example.com");
    ann.EntryName = QStringLiteral("Ann Smith");
    QVERIFY(AddOrReplaceEntry(*session, ann));
    const QString recipient = QStringLiteral("Ann Smith <ann@example.com>");
    app->MainWindow()->menu_mail_new->trigger();
    app->MainWindow()->menu_mail_new->trigger();
    QCOMPARE(fNewMail::Windows().size(), 2);
    fNewMail* byDefault = fNewMail::Windows().at(0)->IsDefault() ? fNewMail::Windows().at(0) : fNewMail::Windows().at(1);
    fNewMail* other = fNewMail::Windows().at(0) == byDefault ? fNewMail::Windows().at(1) : fNewMail::Windows().at(0);

    // Chooses the book's row for CC in the modal book a compose window opens.
    auto pickFrom = [&](fNewMail* w) {
      QTimer::singleShot(0, this, [] {
        fAddressBook* book = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* b = qobject_cast<fAddressBook*>(top); b && b->isVisible()) book = b;
        QVERIFY(book);
        QVERIFY(book->isModal());
        book->FillAddressGrid();  // as its activation does on a desktop
        book->fGrid->setCurrentCell(0, 0);
        book->menu_mailto_cc->trigger();
        book->close();
      });
      w->Toolbar2->actions().at(1)->trigger();
    };
    pickFrom(other);
    QCOMPARE(other->nCC->currentText(), recipient);
    QCOMPARE(byDefault->nCC->currentText(), QString());
    pickFrom(byDefault);
    QCOMPARE(byDefault->nCC->currentText(), recipient);
    QCOMPARE(other->nCC->currentText(), recipient);

    app->MainWindow()->menu_mail_address->trigger();
    app->AddressBook()->FillAddressGrid();
    app->AddressBook()->fGrid->setCurrentCell(0, 0);
    app->AddressBook()->menu_mailto_to->trigger();
    QCOMPARE(byDefault->nTO->currentText(), recipient);
    QCOMPARE(other->nTO->currentText(), QString());
  }

  // Closing a compose window leaves the main window on the folder it shows now, not the
  // one it showed when the compose window opened.
  void closingComposeKeepsTheFolderShown() {
    QVERIFY(FirstStart());
    session->Authenticated = QStringLiteral("True");
    app->MainWindow()->menu_mail_new->trigger();
    fNewMail* w = fNewMail::Windows().first();
    QCOMPARE(w->RememberedFolder(), QStringLiteral("Inbox"));
    ShowFolder(app->Store(), *app->Main(), QStringLiteral("Sent"));
    w->menu_file_close->trigger();
    QVERIFY(!w->isVisible());
    QCOMPARE(session->CurrentFolder, QStringLiteral("Sent"));
    QCOMPARE(app->MainWindow()->windowTitle(), QStringLiteral("TORVEL - Sent"));
  }

  // Ctrl+N is "Create New Message".
  void ctrlNCreatesANewMessage() {
    QVERIFY(FirstStart());
    fMailBox* w = app->MainWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(fNewMail::Windows().size(), 1);
    QVERIFY(fNewMail::Windows().first()->isVisible());
  }

  // Tools, Find: a double click on a result selects its folder, scrolls the list to the
  // message, makes it the current row and shows it.
  void searchResultOpensTheMessage() {
    QVERIFY(FirstStart());
    session->Authenticated = QStringLiteral("True");
    MailStore& store = app->Store();
    const QString inbox = QStringLiteral("Inbox");
    qint32 wanted = 0;
    for (int i = 1; i <= 60; ++i) {
      const bool target = i == 50;
      const QString subject = target ? QStringLiteral("Harbour plans") : QStringLiteral("Note %1").arg(i);
      const qint32 n = store.NextMessageNumber(inbox);
      test::WriteBytes(store.MessagePath(inbox, n),
                       "From: ann@example.com\r\nSubject: " + subject.toUtf8() +
                           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\n" +
                           (target ? "The harbour plans are ready.\r\n" : "Nothing here.\r\n"));
      IndexRecord r;
      r.Subject = subject;
      r.Correspondent = QStringLiteral("ann@example.com");
      r.MsgNumber = qint16(n);
      QVERIFY(store.AppendIndexRecord(inbox, r));
      if (target) wanted = n;
    }
    fMailBox* w = app->MainWindow();
    w->mbFolders->setCurrentItem(FolderItemAt(w->mbFolders, FolderIndex(w->mbFolders, QStringLiteral("Sent"))));
    QCOMPARE(session->CurrentFolder, QStringLiteral("Sent"));

    w->menu_tools_find->trigger();
    fSearch* search = w->findChild<fSearch*>();
    QVERIFY(search && search->isVisible());
    search->sText->setText(QStringLiteral("harbour plans are"));
    search->FindClicked();
    QTRY_VERIFY(search->button_find->text() == QStringLiteral("Find") && search->sGrid->rowCount() == 2);
    QCOMPARE(search->sGrid->item(0, 2)->text(), QStringLiteral("Harbour plans"));
    // The grid's own double-click signal, as a double click on the row gives it.
    Q_EMIT search->sGrid->cellDoubleClicked(0, 2);

    QCOMPARE(session->CurrentFolder, inbox);
    QCOMPARE(w->windowTitle(), QStringLiteral("TORVEL - Inbox"));
    QTreeWidgetItem* current = w->mbFolders->currentItem();
    QVERIFY(current && FolderPath(current) == inbox);
    MessageList& list = app->Reading()->List();
    QCOMPARE(list.NumberAt(list.CurrentRow()), wanted);
    QVERIFY(w->mbText->toPlainText().contains(QStringLiteral("The harbour plans are ready.")));
    const QRect shown = w->mbBranchs->visualRect(w->mbBranchs->model()->index(list.CurrentRow() - 1, 0));
    QVERIFY(w->mbBranchs->viewport()->rect().intersects(shown));
  }

  void traceGoesToTheDebugLog() {
    QVERIFY(FirstStart());
    Q_EMIT app->Retrieval()->Retrieval().Client().TraceLine(QStringLiteral("USER bob"));
    QFile log(Session::ProgramDir() + QStringLiteral("/bob-debug.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("USER bob"));
  }

  void debugOnTheCommandLine() {
    QFile old(Session::ProgramDir() + QStringLiteral("/bob-debug.log"));
    QDir().mkpath(Session::ProgramDir());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    prompts->ExpectInput(kNewUserPrompt, QStringLiteral("TORVEL New User"), QStringLiteral("bob"))
        .ExpectMsgContaining(QStringLiteral("Create a new account for"), QStringLiteral("TORVEL"),
                             Answer::Yes)
        .ExpectMsgContaining(QStringLiteral("All the necessary"), QStringLiteral("TORVEL - Options"),
                             Answer::No)
        .ExpectMsg(NotAuthenticatedText(), QStringLiteral("TORVEL Error"));
    QVERIFY(app->Start({QStringLiteral("torvel"), QStringLiteral("DEBUG")}, *instance));
    QCOMPARE(session->DebugMode, QStringLiteral("Debug"));
    QVERIFY(!old.exists());
    QVERIFY(!app->MainWindow()->DebugMenuVisible());  // hidden also in debug mode
    QVERIFY(!app->MainWindow()->menu_debug_capture->isChecked());
  }

  // A mailto: link on the command line opens a compose window once the main window is
  // up; the command line is no "debug" then.
  void mailtoArgumentOpensCompose() {
    QVERIFY(FirstStart({QStringLiteral("torvel"),
                        QStringLiteral("mailto:a@b.example,x@y.example?subject=Hi&cc=c@d.example"
                                       "&body=Line%201%0D%0ALine%202")}));
    QVERIFY(session->DebugMode.isEmpty());
    fNewMail* w = nullptr;
    QTRY_VERIFY((w = ComposeTo(QStringLiteral("a@b.example, x@y.example"))));
    QCOMPARE(w->nCC->currentText(), QStringLiteral("c@d.example"));
    QCOMPARE(w->nBCC->currentText(), QString());
    QCOMPARE(w->nSubject->text(), QStringLiteral("Hi"));
    QCOMPARE(w->nMessage->toPlainText(), QStringLiteral("Line 1\nLine 2"));
  }

  // A later start hands its link to the running program, which opens it; a link that
  // comes while no one is logged in waits for the next Log In.
  void laterStartHandsItsLinkOver() {
    QVERIFY(FirstStart());
    // A later start's side runs in a thread of its own: it waits for the answer that
    // this thread's event loop gives.
    auto hand = [](const QString& link) -> bool {
      std::atomic<int> result{-1};
      std::thread t([&] { result = InstanceLink::Hand(link) ? 1 : 0; });
      for (int i = 0; i < 500 && result < 0; ++i) QTest::qWait(20);
      t.join();
      return result == 1;
    };
    QVERIFY(hand(QStringLiteral("mailto:later@b.example?subject=Second")));
    fNewMail* w = nullptr;
    QTRY_VERIFY((w = ComposeTo(QStringLiteral("later@b.example"))));
    QCOMPARE(w->nSubject->text(), QStringLiteral("Second"));

    app->MainWindow()->menu_file_log_out->trigger();
    QVERIFY(hand(QStringLiteral("mailto:waits@b.example")));
    QTest::qWait(50);
    QVERIFY(!ComposeTo(QStringLiteral("waits@b.example")));
    windows->onLogin = [this] {
      session->CurrentUser = QStringLiteral("bob");
      return true;
    };
    prompts->ExpectMsg(NotAuthenticatedText(), QStringLiteral("TORVEL Error"));
    app->MainWindow()->menu_file_log_in->trigger();
    QTRY_VERIFY(ComposeTo(QStringLiteral("waits@b.example")));
  }
};

TORVEL_TEST_MAIN(TestApplication)
#include "tst_application.moc"
