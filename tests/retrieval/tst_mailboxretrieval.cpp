// Receiving mail from the main window: the Mail menu, the toolbar, the tray menu, the
// automatic-check timer, and Tools "&Filter/Rules", against the test POP3 server.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "common/FixedAudio.h"
#include "RetrievalFixture.h"
#include "common/TestServers.h"
#include "core/Status.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxRetrieval.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "retrieval/windows/RuleWindows.h"
#include "rules/Rules.h"
#include "shell/ShellWindows.h"
#include "shell/windows/fProgress.h"
#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 2;

class StandInWindows : public ShellWindows {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  void ProcessEvents() override {}
  bool RunLogin() override { return true; }
  void RunSetupWizard() override {}
  void RunOptions() override {}
};

QByteArray Message(const QByteArray& subject) {
  return "From: Ann <ann@example.com>\r\nTo: " + TestServers::Address(kUser).toUtf8() +
         "\r\nSubject: " + subject + "\r\nDate: Mon, 2 Jan 2006 15:04:05 -0700\r\n\r\nbody\r\n";
}

// Saves a picture of a window when TORVEL_SHOT_DIR names a directory.
void Shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("TORVEL_SHOT_DIR");
  if (!dir.isEmpty()) w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace

class TestMailBoxRetrieval : public QObject {
  Q_OBJECT

  std::unique_ptr<UserFixture> user;
  std::unique_ptr<StandInWindows> windows;
  std::unique_ptr<Application> app;

  fMailBox* Window() { return app->MainWindow(); }
  int InboxCount() { return int(user->store.ReadIndex(QStringLiteral("Inbox")).size()); }

  // Clicks the Inbox message number (as listed) and returns the text shown.
  QString Shown(qint32 number) {
    fMailBox* w = Window();
    MessageList& list = app->Reading()->List();
    const QRect cell = w->mbBranchs->visualRect(list.Model()->index(list.FindListRow(number) - 1, 3));
    QTest::mouseClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, cell.center());
    return w->mbText->toPlainText();
  }
  QByteArray StoredFile(qint32 number) {
    QFile f(user->store.MessagePath(QStringLiteral("Inbox"), number));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    TestServers::UseCa();
  }

  void init() {
    TestServers::ClearMailbox(kUser);
    user = std::make_unique<UserFixture>(TestServers::User(kUser));
    Session& s = user->session;
    s.CurrentPassword = TestServers::Password(kUser);
    s.Settings.POP3 = TestServers::Pop3Server();
    s.AudioProbe = test::Audio(false);
    windows = std::make_unique<StandInWindows>();
    app = std::make_unique<Application>(s, user->prompts, *windows);
    app->LoadMainWindow();
    Window()->show();
  }
  void cleanup() {
    QVERIFY2(user->prompts.Done(), qPrintable(user->prompts.Report()));
    app.reset();
    windows.reset();
    user.reset();
  }

  // A question inside an operation runs its own event loop, and the check timer fires
  // in it: the check finds the store's one operation guard taken and waits; the first
  // tick after the operation retrieves.
  void checkWaitsForTheOperationInProgress() {
    fMailBox* w = Window();
    user->session.Settings.CheckEvery = QStringLiteral("1");
    QVERIFY(TestServers::Deliver(kUser, Message("one")));
    QDir(user->Root()).mkdir(QStringLiteral("Old"));
    user->session.CurrentFolder = QStringLiteral("Old");
    int waiting = -1;
    user->prompts.OnAsk = [&] {
      w->CheckMail->setInterval(5);
      w->CheckMail->start();
      QTest::qWait(300);
      w->CheckMail->stop();
      waiting = TestServers::MailboxCount(kUser);
    };
    user->prompts.ExpectMsg(QString(), QStringLiteral("TORVEL - Delete Folder"), Answer::No);
    w->menu_file_delete_folder->trigger();
    user->prompts.OnAsk = nullptr;
    QCOMPARE(waiting, 1);
    QCOMPARE(InboxCount(), 0);
    w->CheckMail->setInterval(5);
    w->CheckMail->start();
    QTRY_COMPARE(InboxCount(), 1);
    w->CheckMail->stop();
  }

  // "Retreive Mail", the toolbar's "retreive" and the tray's "Retreive Mail" file the
  // waiting mail, list the Inbox and leave the check timer running.
  void retrieveCommands_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "menu";
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("tray") << "tray";
  }
  void retrieveCommands() {
    QFETCH(QString, how);
    fMailBox* w = Window();
    QVERIFY(!w->CheckMail->isActive());
    QVERIFY(TestServers::Deliver(kUser, Message("one")));
    QVERIFY(TestServers::Deliver(kUser, Message("two")));
    if (how == QLatin1String("menu")) w->menu_mail_retreive->trigger();
    else if (how == QLatin1String("toolbar")) w->DispatchToolbar(QStringLiteral("retreive"));
    else w->Popups->menu_tray_retreive_mail->trigger();
    QCOMPARE(InboxCount(), 2);
    QCOMPARE(TestServers::MailboxCount(kUser), 0);
    QVERIFY(w->CheckMail->isActive());
    QVERIFY(!app->Progress()->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("TORVEL - Inbox"));
    QCOMPARE(w->StatusPanelText(), QStringLiteral("Finished Retreiving Mail"));
    QCOMPARE(w->MessageListModel()->rowCount(), 2);
    QCOMPARE(user->session.Authenticated, QStringLiteral("True"));
  }

  // A retrieval the user starts that fails (nothing listens on the POP3 port) keeps its
  // reason in the status panel until his next action and writes it to Error.Log; one
  // the program starts itself (the timer, the start-up check) keeps the two-second text.
  void failedRetrievalLasts() {
    fMailBox* w = Window();
    user->session.Settings.POP3 = QStringLiteral("plain://127.0.0.1:1");
    const QString idle = w->StatusCtl->OfflineText();
    w->menu_mail_check->trigger();
    const QString reason = w->StatusPanelText();
    QVERIFY2(!reason.isEmpty() && reason != idle, qPrintable(reason));
    QCOMPARE(app->Retrieval()->HeldStatus(), reason);
    QVERIFY(!w->TimerError->isActive());
    const QString log = user->ErrorLog();
    QVERIFY2(log.contains(reason) && log.contains(QStringLiteral("RetrieveMail")), qPrintable(log));
    QCOMPARE(log.count(QLatin1Char('\n')), 1);
    QTest::mouseClick(w->mbFolders->viewport(), Qt::LeftButton, {}, QPoint(2, w->mbFolders->viewport()->height() - 2));
    QCOMPARE(w->StatusPanelText(), idle);
    QVERIFY(app->Retrieval()->HeldStatus().isEmpty());

    app->Retrieval()->Retrieval().RetrieveMail(QStringLiteral("check"));
    QCOMPARE(w->StatusPanelText(), reason);
    QVERIFY(w->TimerError->isActive());
    QVERIFY(app->Retrieval()->HeldStatus().isEmpty());
    QCOMPARE(user->ErrorLog(), log);
  }

  // "Check Mail" asks first.
  void checkMail() {
    fMailBox* w = Window();
    QVERIFY(TestServers::Deliver(kUser, Message("asked")));
    user->prompts.ExpectMsg(QStringLiteral("There are  1 message(s) to download.\r\n"
                                           "Do you want to download them now ?"),
                            QStringLiteral("TORVEL"), Answer::Yes);
    w->menu_mail_check->trigger();
    QCOMPARE(InboxCount(), 1);
  }

  // The automatic check retrieves once "Check Every" minutes have passed, and puts the
  // idle text back.
  void automaticCheck() {
    fMailBox* w = Window();
    user->session.Settings.CheckEvery = QStringLiteral("2");
    QVERIFY(TestServers::Deliver(kUser, Message("timed")));
    w->CheckMail->setInterval(20);
    w->CheckMail->start();
    QTRY_COMPARE_WITH_TIMEOUT(InboxCount(), 1, 20000);
    w->CheckMail->stop();
    QCOMPARE(w->StatusPanelText(), QStringLiteral("%1 - Offline").arg(user->session.CurrentUser.toUpper()));
  }

  // Tools "&Filter/Rules" opens the rule list; its editor offers the tree's folders.
  void rulesWindow() {
    fMailBox* w = Window();
    RuleRecord r;
    r.RuleName = QStringLiteral("Family mail");
    r.RuleFrom = QStringLiteral("Jones");
    r.RuleFolder = QStringLiteral("Inbox");
    r.RulePrint = -1;
    QVERIFY(AppendRule(user->session, r));
    QStringList seen;
    QTimer::singleShot(0, this, [&] {
      auto* list = qobject_cast<fRules*>(QApplication::activeModalWidget());
      if (!list) return;
      seen << list->windowTitle() << list->RulesGrid->item(0, 0)->text();
      Shot(list, QStringLiteral("fRules"));
      // The editor Edit opens, modal over the list.
      QTimer::singleShot(0, this, [&] {
        auto* editor = qobject_cast<fRuleEdit*>(QApplication::activeModalWidget());
        if (!editor) return;
        QStringList folders;
        for (int i = 0; i < editor->rFolder->count(); ++i) folders << editor->rFolder->itemText(i);
        seen << editor->windowTitle() << folders.join(QLatin1Char(','));
        Shot(editor->window(), QStringLiteral("fRuleEdit"));
        editor->reject();
      });
      list->RulesGrid->setCurrentCell(0, 1);
      list->button_edit->click();
      list->button_exit->click();
    });
    w->menu_tools_rules->trigger();
    QCOMPARE(seen, (QStringList{"Mail Filter Rules", "---F--P", "Edit /Add Mail Filter",
                                "Inbox,Queued,Sent,Temp,Trash,New Folder…"}));
  }

  // "New Folder…" in the rule editor's folder list asks for a name as File, New Folder
  // does, makes the folder and chooses it; cancelled, the box keeps its folder.
  void ruleEditorMakesANewFolder() {
    user->session.Authenticated = QStringLiteral("True");
    QString chosen, afterCancel;
    bool ticked = false;
    QTimer::singleShot(0, this, [&] {
      auto* list = qobject_cast<fRules*>(QApplication::activeModalWidget());
      if (!list) return;
      // The editor Add opens, modal over the list.
      QTimer::singleShot(0, this, [&] {
        auto* editor = qobject_cast<fRuleEdit*>(QApplication::activeModalWidget());
        if (!editor) return;
        QComboBox* box = editor->rFolder;
        auto choose = [box](int index) {
          box->setCurrentIndex(index);
          Q_EMIT box->activated(index);
        };
        user->prompts.ExpectInput(QStringLiteral("Enter the name for the new folder."),
                                  QStringLiteral("TORVEL New Folder"), QStringLiteral("Family"));
        choose(box->count() - 1);
        chosen = box->currentText();
        ticked = editor->rCheckFolder->isChecked();
        user->prompts.ExpectInput(QStringLiteral("Enter the name for the new folder."),
                                  QStringLiteral("TORVEL New Folder"), std::nullopt);
        choose(box->count() - 1);
        afterCancel = box->currentText();
        editor->reject();
      });
      list->button_add->click();
      list->button_exit->click();
    });
    Window()->menu_tools_rules->trigger();
    QCOMPARE(chosen, QStringLiteral("Family"));
    QVERIFY(ticked);
    QCOMPARE(afterCancel, QStringLiteral("Family"));
    QVERIFY(QDir(user->session.UserMailDir() + QStringLiteral("/Family")).exists());
    QVERIFY(FolderIndex(Window()->mbFolders, QStringLiteral("Family")) > 0);
  }

  // With "Secure" on, a message retrieved from the server is filed with its text
  // BinHex-encoded and its record saying so, and shown decoded without a question.
  void secureRetrievalStoresEncoded() {
    user->session.Settings.Secure = QStringLiteral("True");
    QVERIFY(TestServers::Deliver(kUser, Message("hidden")));
    Window()->menu_mail_retreive->trigger();
    QCOMPARE(InboxCount(), 1);
    const IndexRecord rec = user->store.ReadIndex(QStringLiteral("Inbox")).first();
    QCOMPARE(rec.Secure, qint16(-1));
    const QByteArray file = StoredFile(rec.MsgNumber);
    QVERIFY2(file.contains("BinHex") && !file.contains("\r\nbody\r\n"), file.constData());
    QVERIFY2(file.contains("Subject: hidden"), file.constData());
    QCOMPARE(Shown(rec.MsgNumber).trimmed(), QStringLiteral("body"));
  }

  // A message stored in clear whose record says Secure (as filed before its text was
  // encoded) is plain: with "Secure" off nothing is asked and its text shows.
  void plainMessageAsksNothing() {
    QVERIFY(TestServers::Deliver(kUser, Message("plain")));
    Window()->menu_mail_retreive->trigger();
    QCOMPARE(InboxCount(), 1);
    QVERIFY(user->store.RewriteIndex(QStringLiteral("Inbox"), kReadFlagScratch, [](IndexRecord& r) {
      r.Secure = -1;
      return true;
    }));
    QCOMPARE(Shown(user->store.ReadIndex(QStringLiteral("Inbox")).first().MsgNumber).trimmed(),
             QStringLiteral("body"));
  }
};

TORVEL_TEST_MAIN(TestMailBoxRetrieval)
#include "tst_mailboxretrieval.moc"
