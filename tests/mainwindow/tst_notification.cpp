// New mail in the main window: the tray icon's state, the sound, the title where there
// is no tray, the tray menu's mail items and the New Mail Received window.
#include <QtTest>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include "common/FixedAudio.h"
#include "common/NoKeyring.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxNotification.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "retrieval/Notification.h"
#include "retrieval/windows/fReceived.h"
#include "shell/PasswordVault.h"
#include "shell/ShellWindows.h"
#include "core/Session.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"

using namespace torvel;

namespace {

class StandInWindows : public ShellWindows {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  void ProcessEvents() override {}
  bool RunLogin() override { return true; }
  void RunSetupWizard() override {}
  void RunOptions() override {}
};

class RecordingPlayer : public SoundPlayer {
 public:
  QStringList played;
  bool Play(const QString& path) override {
    played << path;
    return true;
  }
};

QStringList VisibleMailItems(fMenu* menu) {
  QStringList out;
  for (QAction* a : menu->TrayMailItems)
    if (a->isVisible()) out << a->text();
  return out;
}

}  // namespace

class TestNotification : public QObject {
  Q_OBJECT

  std::unique_ptr<Session> session;
  std::unique_ptr<test::ScriptedPrompts> prompts;
  std::unique_ptr<StandInWindows> windows;
  std::unique_ptr<Application> app;
  RecordingPlayer* player = nullptr;

  fMailBox* W() const { return app->MainWindow(); }
  MailStore& Store() { return app->Store(); }
  QString Dir(const QString& folder) { return Store().FolderDir(folder); }
  void WriteRecord(const QString& folder, qint32 n, const QString& subject, qint16 read) {
    IndexRecord r;
    r.Subject = subject;
    r.MsgRead = read;
    QVERIFY(test::WriteBytes(Dir(folder) + QLatin1Char('/') + RecordFileName(n), EncodeIndexRecord(r)));
  }

 private Q_SLOTS:
  void init() {
    test::ResetHome();
    session = std::make_unique<Session>();
    session->Vault = std::make_shared<test::NoKeyring>();
    session->AudioProbe = test::Audio(true);
    session->CurrentUser = QStringLiteral("bob");
    session->Authenticated = QStringLiteral("True");
    const QString root = session->UserMailDir();
    for (const QString& f : kStandardFolders) QDir().mkpath(root + QLatin1Char('/') + f);
    prompts = std::make_unique<test::ScriptedPrompts>();
    windows = std::make_unique<StandInWindows>();
    app = std::make_unique<Application>(*session, *prompts, *windows);
    app->LoadMainWindow();
    session->CurrentFolder = QStringLiteral("Inbox");
    auto p = std::make_unique<RecordingPlayer>();
    player = p.get();
    app->Notification()->Player = std::move(p);
  }
  void cleanup() {
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    app.reset();
  }

  // The tray menu lists the tray folder's .CON records (unread ones only while "Tray
  // Read Only" is "True"); a later, shorter list leaves no item of the earlier one.
  void trayMailItems() {
    fMenu* menu = W()->Popups;
    app->Notification()->RefreshTrayMailList();
    QCOMPARE(VisibleMailItems(menu), QStringList{"(no new mail)"});
    QVERIFY(menu->TrayMailItems.first()->isEnabled());
    QVERIFY(app->Notification()->TrayMailNumbers.isEmpty());

    for (int n = 1; n <= 5; ++n) WriteRecord("Inbox", n, QStringLiteral(" subject %1 ").arg(n), 0);
    WriteRecord("Inbox", 6, QStringLiteral("read one"), -1);
    test::WriteBytes(Dir("Inbox") + "/MS00000007.CON", "short");  // no whole record
    app->Notification()->RefreshTrayMailList();
    QStringList five = VisibleMailItems(menu);
    five.sort();
    QCOMPARE(five, (QStringList{"subject 1", "subject 2", "subject 3", "subject 4", "subject 5"}));
    QList<qint32> numbers = app->Notification()->TrayMailNumbers;
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers, (QList<qint32>{1, 2, 3, 4, 5}));

    session->Settings.TrayReadOnly = QStringLiteral("False");
    for (int n = 1; n <= 4; ++n) QFile::remove(Dir("Inbox") + QLatin1Char('/') + RecordFileName(n));
    Q_EMIT menu->SysTray->aboutToShow();  // what a right click on the icon does first
    QStringList two = VisibleMailItems(menu);
    two.sort();
    QCOMPARE(two, (QStringList{"read one", "subject 5"}));
  }

  // Choosing a mail item opens the tray folder and shows that message, marked read.
  void trayMailChosen() {
    const qint32 n = Store().NextMessageNumber("Inbox");
    test::WriteBytes(Store().MessagePath("Inbox", n),
                     "From: ann@x.test\r\nSubject: tray\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nhello\r\n");
    IndexRecord r;
    r.Subject = QStringLiteral("tray");
    r.MsgNumber = qint16(n);
    Store().AppendIndexRecord("Inbox", r);
    WriteRecord("Inbox", n, QStringLiteral("tray"), 0);
    app->Notification()->RefreshTrayMailList();
    Q_EMIT W()->Popups->TrayMailChosen(0);
    QVERIFY(Store().FindIndexRecord("Inbox", n)->IsRead());
    QVERIFY(W()->mbText->toPlainText().contains(QLatin1String("hello")));
  }

  // New mail: the icon's notify state (here, with no tray, the title), the sound when
  // asked for, the system's sound for a file that is missing; a reply puts it back.
  void newMail() {
    W()->setWindowTitle(QStringLiteral("TORVEL - Inbox"));
    app->Notification()->NewMail();
    QCOMPARE(W()->CurrentTrayState(), fMailBox::TrayState::Notify);
    QVERIFY(player->played.isEmpty());  // "Play Mail Sound" is "False"
    if (!W()->TrayIcon) QCOMPARE(W()->windowTitle(), QStringLiteral("New mail - TORVEL - Inbox"));

    session->Settings.PlayMailSound = QStringLiteral("True");
    session->Settings.NewMailSound = QStringLiteral("Chime.wav");
    test::WriteBytes(Session::ProgramDir() + "/Chime.wav", "RIFF");
    app->Notification()->NewMail();
    QCOMPARE(player->played, QStringList{QDir(Session::ProgramDir()).filePath("Chime.wav")});
    session->Settings.NewMailSound = QStringLiteral("missing.wav");
    app->Notification()->NewMail();
    QCOMPARE(player->played.size(), 1);

    app->Main()->TrayToPlain();
    QCOMPARE(W()->CurrentTrayState(), fMailBox::TrayState::Visible);
    QCOMPARE(W()->windowTitle(), QStringLiteral("TORVEL - Inbox"));
  }

  // "View Recieved Mail" lists temp (three messages and one empty row) and, half a
  // second later, spends the delivery receipts due (the unreachable server costs only
  // a status text).
  void receivedWindow() {
    session->Settings.ConfirmDelivery = QStringLiteral("True");
    session->Settings.SMTP = QStringLiteral("plain://127.0.0.1:1");
    for (int i = 1; i <= 3; ++i) {
      const qint32 n = Store().NextMessageNumber("temp");
      test::WriteBytes(Store().MessagePath("temp", n),
                       QStringLiteral("From: s%1@x.test\r\nSubject: subject %1\r\nDate: Tue, 15 Dec 2026 1%1:00:00 +0000\r\n\r\nbody\r\n")
                           .arg(i)
                           .toUtf8());
      IndexRecord r;
      r.Subject = QStringLiteral("subject %1").arg(i);
      r.ReplyAddress = QStringLiteral("s%1@x.test").arg(i);
      r.DeliveryReceiptWanted = -1;
      r.MsgNumber = qint16(n);
      Store().AppendIndexRecord("temp", r);
    }
    W()->menu_mail_view_recieved->trigger();
    fReceived* f = app->Notification()->ReceivedWindow();
    QVERIFY(f && f->isVisible());
    QCOMPARE(f->windowTitle(), QStringLiteral("New Mail Recieved"));
    QCOMPARE(f->Grid1->rowCount(), 4);
    QStringList rows;
    for (int r = 0; r < 3; ++r)
      rows << f->Grid1->item(r, 0)->text() + "|" + f->Grid1->item(r, 1)->text() + "|" +
                  f->Grid1->item(r, 2)->text();
    rows.sort();
    QCOMPARE(rows.first(), QStringLiteral("s1@x.test|subject 1|Tue, 15 Dec 2026 11:00:00 +0000"));
    QVERIFY(!f->Grid1->item(3, 0));
    QCOMPARE(f->Grid1->horizontalHeaderItem(0)->text(), QStringLiteral("Sender"));
    QVERIFY(f->ReceiptTimer->isActive());
    QCOMPARE(f->ReceiptTimer->interval(), 500);
    QTRY_VERIFY_WITH_TIMEOUT(!f->ReceiptTimer->isActive(), 5000);
    for (const IndexRecord& r : Store().ReadIndex("temp")) QCOMPARE(r.DeliveryReceiptWanted, qint16(0));
  }
};

TORVEL_TEST_MAIN(TestNotification)
#include "tst_notification.moc"
