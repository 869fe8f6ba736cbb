// OAuth2 accounts as they run: the real program (through the harness) signs in through
// the scripted authorization server, whose test browser the program's own
// QDesktopServices::openUrl reaches, and logs on to the test Dovecot and Postfix with
// the token they grant. No password is typed anywhere.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "common/AppHarness.h"
#include "common/NoKeyring.h"
#include "common/TestAuthServer.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "common/TestServers.h"
#include "compose/windows/fNewMail.h"
#include "core/AccessTokens.h"
#include "core/DebugLog.h"
#include "core/Session.h"
#include "core/SettingsStore.h"
#include "core/SettingsTable.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxRetrieval.h"
#include "mainwindow/fMailBox.h"
#include "retrieval/Retrieval.h"
#include "shell/Accounts.h"
#include "shell/OAuthSignIn.h"
#include "shell/OAuthTokens.h"
#include "shell/PasswordVault.h"
#include "shell/SettingsIO.h"
#include "shell/windows/fLogin.h"
#include "shell/windows/fOptions.h"
#include "shell/windows/fSetup.h"
#include "shell/windows/fSignIn.h"
#include "store/MailStore.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// The desktop keyring, kept in memory for the test (it outlives a run of the program).
class MemoryKeyring : public PasswordVault {
 public:
  QHash<QString, QString> entries;
  Result Write(const QString& account, const QString& password) override {
    entries.insert(account, password);
    return Result::Ok;
  }
  Result Read(const QString& account, QString* password) override {
    if (!entries.contains(account)) return Result::NotFound;
    *password = entries.value(account);
    return Result::Ok;
  }
  Result Remove(const QString& account) override {
    entries.remove(account);
    return Result::Ok;
  }
};

const QString kProvider = QStringLiteral("Test Provider");
const QString kSignInTitle = QStringLiteral("TORVEL - Sign In");

QByteArray Message(const QString& subject) {
  return "From: Sam <" + TestServers::Address(2).toUtf8() + ">\r\nTo: " + TestServers::Address(1).toUtf8() +
         "\r\nSubject: " + subject.toUtf8() + "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nBody.\r\n";
}

// Every file below the program's data and its settings.
QStringList AllFiles() {
  QStringList files;
  for (const QString& root : {Session::ProgramDir(), SettingsStore::Directory()}) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
  }
  return files;
}

// The settings as the files hold them.
QByteArray SettingsBytes() {
  QByteArray all;
  QDirIterator it(SettingsStore::Directory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) all += ReadBytes(it.next());
  return all;
}

}  // namespace

class TestOAuth : public QObject {
  Q_OBJECT

  std::unique_ptr<TestAuthServer> auth;
  std::unique_ptr<TestAuthServer::BrowserGuard> browser;
  std::unique_ptr<Harness> h;
  std::shared_ptr<MemoryKeyring> keyring;
  QStringList tokensSeen;  // every token granted in the test

  OAuthTokens& Tokens() { return h->App().Tokens(); }
  MailRetrieval& Retrieval() { return h->App().Retrieval()->Retrieval(); }
  int Inbox() { return h->Store().ReadIndex(QStringLiteral("Inbox")).size(); }

  // The account of user 1 as an OAuth2 account of the test provider, saved as Options
  // saves it; vault: the desktop's keyring.
  void Program(std::shared_ptr<PasswordVault> vault, bool freshHome = true) {
    h = std::make_unique<Harness>(freshHome);
    QVERIFY(h->UseTestServers(1));
    Session& s = h->Session();
    s.Vault = std::move(vault);
    s.DebugMode = QStringLiteral("Debug");
    h->LogIn();
    s.CurrentPassword.clear();  // nothing typed
    s.Settings.LogOn = kLogOnOAuth2;
    s.Settings.OAuthProvider = kProvider;
    s.Settings.OAuthAuthorizationUrl = auth->AuthorizeUrl().toString();
    s.Settings.OAuthTokenUrl = auth->TokenUrl().toString();
    s.Settings.OAuthScopes = QStringLiteral("mail offline");
    s.Settings.OAuthClientId = auth->ClientId;
    QVERIFY(SaveUserSettings(s));
  }

  void Retrieve() {
    Window()->menu_mail_retreive->trigger();
    Note();
  }
  fMailBox* Window() { return h->Window(); }
  void Note() {
    for (const QString& t : {auth->LastAccessToken(), auth->LastRefreshToken()})
      if (!t.isEmpty() && !tokensSeen.contains(t)) tokensSeen << t;
  }

  // No token in any file of the program, in any form that crosses the wire.
  void VerifyNoTokenStored() {
    Note();
    QVERIFY(!tokensSeen.isEmpty());
    const QByteArray user = TestServers::User(1).toUtf8();
    for (const QString& file : AllFiles()) {
      const QByteArray bytes = ReadBytes(file);
      for (const QString& token : tokensSeen) {
        const QByteArray t = token.toUtf8();
        for (const QByteArray& form : {t, t.left(24), QByteArray("user=" + user + "\x01" "auth=Bearer " + t).toBase64(),
                                       QByteArray("n,a=" + user + ",\x01" "auth=Bearer " + t).toBase64()})
          QVERIFY2(!bytes.contains(form), qPrintable(file));
      }
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!TestServers::Load()) QSKIP("no test mail servers: run through ctest");
    TestServers::UseCa();
  }

  void init() {
    for (int u = 1; u <= 3; ++u) TestServers::ClearMailbox(u);
    auth = std::make_unique<TestAuthServer>();
    QVERIFY(auth->Start());
    browser = std::make_unique<TestAuthServer::BrowserGuard>(*auth);
    keyring = std::make_shared<MemoryKeyring>();
    tokensSeen.clear();
  }
  void cleanup() {
    if (h) QVERIFY2(h->Prompts().Done(), qPrintable(h->Prompts().Report()));
    h.reset();
    browser.reset();
    auth.reset();
  }

  // The first sign-in: the retrieval opens the browser, the provider's answer comes
  // back, mail is retrieved and a message sent with the same token, nothing typed. The
  // refresh token is in the keyring only; no token is in the settings, the trace or any
  // other file; the next log-in to TORVEL is by name only.
  void firstSignInRetrievesAndSends() {
    Program(keyring);
    QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("First"))));
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, QString());
    QCOMPARE(Inbox(), 1);
    QCOMPARE(auth->CodesRedeemed(), 1);
    QCOMPARE(auth->ScopesAsked(), QStringList{QStringLiteral("mail offline")});
    QCOMPARE(keyring->entries.value(OAuthTokens::KeyringKey(TestServers::User(1))), auth->LastRefreshToken());
    QCOMPARE(keyring->entries.size(), 1);  // no password
    QVERIFY(h->Session().IsAuthenticated());

    Window()->menu_mail_new->trigger();
    QPointer<fNewMail> w = fNewMail::Windows().value(0);
    QVERIFY(w);
    w->nTO->setEditText(TestServers::Address(2));
    w->nSubject->setText(QStringLiteral("Signed in"));
    w->nMessage->setPlainText(QStringLiteral("Sent with a token."));
    w->menu_file_send->setEnabled(true);
    w->menu_file_send->trigger();
    QTRY_VERIFY(!w || !w->isVisible());
    QVERIFY(TestServers::WaitForMail(2, 1));
    QCOMPARE(auth->CodesRedeemed(), 1);
    QCOMPARE(auth->RefreshesGranted(), 0);

    const QByteArray trace = ReadBytes(DebugLog(h->Session()).Path());
    QVERIFY2(trace.contains("RETR"), trace.constData());
    VerifyNoTokenStored();

    // The next log-in to TORVEL: the name only, authenticated by the grant kept.
    Session& s = h->Session();
    s.Authenticated = YesNoText(false);
    AddUserToList(s, TestServers::User(1));
    ReadUserList(s);
    s.LoginFlags = 0;
    fLogin login(s, h->Prompts(), h->Windows());
    login.show();
    login.lUsername->setText(TestServers::User(1));
    login.UserNameLeft();
    QVERIFY(login.lPassword->isHidden());
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QVERIFY(s.IsAuthenticated());
    QVERIFY(s.CurrentPassword.isEmpty());
  }

  // The token is renewed with the refresh token: before it expires (the margin
  // reaching past its end), and once when the server refuses it (a token of the
  // wrong audience, then a good one).
  void refreshedBeforeExpiryAndAfterRefusal_data() {
    QTest::addColumn<bool>("refusedFirst");
    QTest::newRow("before expiry") << false;
    QTest::newRow("after a refusal") << true;
  }
  void refreshedBeforeExpiryAndAfterRefusal() {
    QFETCH(bool, refusedFirst);
    Program(keyring);
    QString error;
    auth->WrongAudience = refusedFirst;
    QVERIFY2(Tokens().SignIn(h->Session().Settings, &error), qPrintable(error));
    auth->WrongAudience = false;
    if (!refusedFirst) Tokens().RefreshMarginSeconds = 2 * auth->AccessLifetimeSeconds;
    QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("Renewed"))));
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, QString());
    QCOMPARE(Inbox(), 1);
    QCOMPARE(auth->CodesRedeemed(), 1);
    QCOMPARE(auth->RefreshesGranted(), 1);
    VerifyNoTokenStored();
  }

  // A revoked grant: the user is told and asked to sign in again; on Yes the browser
  // signs in anew and the mail comes. Refused even then, the user is asked once more
  // and the retrieval ends with the server's refusal, un-authenticated.
  void revokedGrantSignsInAgain() {
    Program(keyring);
    QString error;
    QVERIFY2(Tokens().SignIn(h->Session().Settings, &error), qPrintable(error));
    auth->RevokeRefreshTokens();
    Tokens().RefreshMarginSeconds = 2 * auth->AccessLifetimeSeconds;
    h->Prompts().ExpectMsg(GrantRevokedText(kProvider) + QStringLiteral("\r\nDo you want to sign in now?"),
                           kSignInTitle, Answer::Yes);
    QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("Again"))));
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, QString());
    QCOMPARE(Inbox(), 1);
    QCOMPARE(auth->CodesRedeemed(), 2);
    QCOMPARE(keyring->entries.value(OAuthTokens::KeyringKey(TestServers::User(1))), auth->LastRefreshToken());
  }

  void refusedAfterSigningInAgain() {
    Program(keyring);
    auth->WrongAudience = true;  // every token the servers see is refused
    h->Prompts().ExpectMsgContaining(QStringLiteral("also after it was renewed"), kSignInTitle, Answer::Yes);
    Retrieve();
    QVERIFY(!Retrieval().LastFailure.isEmpty());
    QCOMPARE(auth->CodesRedeemed(), 2);
    QCOMPARE(auth->RefreshesGranted(), 1);
    QVERIFY(!h->Session().IsAuthenticated());
    VerifyNoTokenStored();
  }

  // The desktop's own keyring (a private gnome-keyring: the tst_oauth_keyring run):
  // the grant the first sign-in keeps there serves the next run of the program, which
  // renews the token without the browser.
  void desktopKeyringKeepsGrant() {
    if (qEnvironmentVariableIsEmpty("TORVEL_EXPECT_KEYRING"))
      QSKIP("needs the desktop keyring: runs as tst_oauth_keyring");
    Program(nullptr);  // the program's own vault: the desktop keyring
    QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("Kept"))));
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, QString());
    QCOMPARE(Inbox(), 1);
    QCOMPARE(auth->CodesRedeemed(), 1);
    VerifyNoTokenStored();

    Program(nullptr, false);  // the next run
    QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("Next run"))));
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, QString());
    QCOMPARE(Inbox(), 2);
    QCOMPARE(auth->CodesRedeemed(), 1);  // no browser
    QCOMPARE(auth->RefreshesGranted(), 1);
    VerifyNoTokenStored();
  }

  // Without a keyring the grant lives as long as the program: the user is told, once
  // per run, and signs in again at the next run.
  void noKeyringSignsInEachRun() {
    auto none = std::make_shared<NoKeyring>();
    for (int run = 1; run <= 2; ++run) {
      Program(none, run == 1);
      h->Prompts().ExpectMsgContaining(QStringLiteral("no keyring on this desktop to keep your sign-in in"),
                                       kSignInTitle);
      QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("Run %1").arg(run))));
      Retrieve();
      QCOMPARE(Retrieval().LastFailure, QString());
      Retrieve();  // the same run: no sign-in, nothing told again
      QCOMPARE(Inbox(), run);
      QCOMPARE(auth->CodesRedeemed(), run);
      VerifyNoTokenStored();
      QVERIFY2(h->Prompts().Done(), qPrintable(h->Prompts().Report()));
    }
  }

  // A sign-in that does not come back: the browser never answers (time-out) or the user
  // cancels in the waiting window, or the provider declines; or one that cannot start
  // (no client id: no browser is opened). The retrieval says so and nothing is stored:
  // not in the keyring, not in the settings.
  void signInNotCompleted_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::newRow("time-out") << "never" << SignInTimedOutText(kProvider);
    QTest::newRow("cancel") << "cancel" << SignInCancelledText(kProvider);
    QTest::newRow("declined") << "deny"
                              << QStringLiteral("The sign-in to %1 was declined. Nothing was changed.").arg(kProvider);
    QTest::newRow("no client id") << "noclient"
                                  << QStringLiteral("No OAuth2 client id is set for %1: enter the client id TORVEL is "
                                                    "registered with in Options (Server).").arg(kProvider);
  }
  void signInNotCompleted() {
    QFETCH(QString, how);
    QFETCH(QString, text);
    Program(keyring);
    if (how == QLatin1String("noclient")) {
      h->Session().Settings.OAuthClientId.clear();
      QVERIFY(SaveUserSettings(h->Session()));
    }
    const QByteArray settingsBefore = SettingsBytes();
    auth->NeverAnswerAuthorization = how != QLatin1String("deny");
    auth->DenyAuthorization = how == QLatin1String("deny");
    Tokens().SignInTimeoutMs = how == QLatin1String("never") ? 1500 : 60000;
    bool waitingShown = false;
    if (how == QLatin1String("cancel")) {
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, poll, [poll, &waitingShown] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* f = qobject_cast<fSignIn*>(w); f && f->isVisible()) {
            waitingShown = true;
            QCOMPARE(f->lblSignIn->textFormat(), Qt::PlainText);
            f->cmdCancel->click();
            poll->deleteLater();
            return;
          }
      });
      poll->start(50);
    }
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, text);
    if (how == QLatin1String("cancel")) QVERIFY(waitingShown);
    QCOMPARE(auth->CodesRedeemed(), 0);
    QVERIFY(keyring->entries.isEmpty());
    if (how == QLatin1String("noclient")) QVERIFY(auth->BrowserOpened().isEmpty());
    QCOMPARE(SettingsBytes(), settingsBefore);
    QCOMPARE(Inbox(), 0);
    // The waiting window is gone.
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<fSignIn*>(w) || !w->isVisible());
  }

  // The new-user wizard: an address of a provider that signs in with OAuth2 gets the
  // sign-in on its password page: with the box left empty the sign-in is made in the
  // browser and the account set to sign in with that provider; a password typed there
  // (an app password) makes it a password account, as an address of a password
  // provider is.
  void wizardOffersSignInForPreset_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("signIn");
    QTest::newRow("Gmail, signed in") << "tess@gmail.com" << "" << true;
    QTest::newRow("Gmail, an app password") << "tess@gmail.com" << "app-pw" << false;
    QTest::newRow("GMX, a password provider") << "tess@gmx.net" << "pw" << false;
  }
  void wizardOffersSignInForPreset() {
    QFETCH(QString, address);
    QFETCH(QString, typed);
    QFETCH(bool, signIn);
    h = std::make_unique<Harness>();
    Session& s = h->Session();
    s.Vault = keyring;
    s.CurrentUser = QStringLiteral("tess");
    // The client id the program is registered with, and the test provider's addresses
    // in place of the real provider's.
    s.Settings.OAuthAuthorizationUrl = auth->AuthorizeUrl().toString();
    s.Settings.OAuthTokenUrl = auth->TokenUrl().toString();
    s.Settings.OAuthClientId = auth->ClientId;
    fSetup w(s, h->Prompts());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.frText->setText(address);
    w.button_next->click();
    QCOMPARE(w.Logic().Page(), int(SetupWizardLogic::PasswordPage));
    QCOMPARE(w.frText->echoMode(), QLineEdit::Password);
    const bool gmail = address.endsWith(QLatin1String("gmail.com"));
    QCOMPARE(w.cmdSignIn->isVisible(), gmail);
    QCOMPARE(w.lbl->text().contains(QStringLiteral("Gmail / Google Workspace")), gmail);
    w.frText->setText(typed);
    w.button_next->click();  // signs in when the box is empty
    QCOMPARE(w.Logic().Page(), int(SetupWizardLogic::NamePage));
    QCOMPARE(s.Settings.LogOn, signIn ? kLogOnOAuth2 : kLogOnPassword);
    QCOMPARE(s.CurrentPassword, typed);
    QCOMPARE(auth->CodesRedeemed(), signIn ? 1 : 0);
    if (signIn) {
      QCOMPARE(s.Settings.OAuthProvider, QStringLiteral("google"));
      QCOMPARE(auth->ScopesAsked(), QStringList{QStringLiteral("https://mail.google.com/")});
      QCOMPARE(keyring->entries.keys(), QStringList{OAuthTokens::KeyringKey(QStringLiteral("tess"))});
      w.button_back->click();  // the sign-in page says it is made
      QVERIFY(!w.cmdSignIn->isVisible());
      QVERIFY(w.lbl->text().startsWith(QStringLiteral("You are signed in to Gmail / Google Workspace.")));
    }
    w.reject();  // what the settings use stays
    QCOMPARE(keyring->entries.size(), signIn ? 1 : 0);
  }

  // Options shows the log-on method and changes it: OAuth2 with a sign-in made from the
  // dialog (the password box dimmed), used by the next retrieval; back to the password,
  // the grant goes from the keyring.
  void optionsChangesLogOn() {
    h = std::make_unique<Harness>();
    QVERIFY(h->UseTestServers(1));
    Session& s = h->Session();
    s.Vault = keyring;
    h->LogIn();
    s.Settings.OAuthAuthorizationUrl = auth->AuthorizeUrl().toString();
    s.Settings.OAuthTokenUrl = auth->TokenUrl().toString();
    const auto stored = [&s](const char* key) {
      return s.Store.Read(QStringLiteral("TORVEL"), s.CurrentUser + QStringLiteral("\\SERVER"),
                          QString::fromLatin1(key), QString());
    };
    {
      fOptions o(s, h->Prompts(), h->App().Main(), Window());
      QCOMPARE(o.cboLogOn->currentIndex(), 0);
      QVERIFY(!o.cmdSignIn->isEnabled());
      QVERIFY(o.oPassword->isEnabled());
      o.cboLogOn->setCurrentIndex(1);
      QVERIFY(o.cmdSignIn->isEnabled());
      QVERIFY(!o.oPassword->isEnabled());
      o.txtOAuthClientId->setText(auth->ClientId);
      o.cmdSignIn->click();
      QCOMPARE(o.lblSignedIn->text(), QStringLiteral("Signed in to %1.").arg(o.cboOAuthProvider->currentText()));
      QCOMPARE(o.lblSignedIn->textFormat(), Qt::PlainText);
      o.PerformOk();
    }
    QCOMPARE(stored("Log On"), kLogOnOAuth2);
    QCOMPARE(stored("OAuth2 Client Id"), auth->ClientId);
    QVERIFY(TestServers::Deliver(1, Message(QStringLiteral("Options"))));
    s.CurrentPassword.clear();
    Retrieve();
    QCOMPARE(Retrieval().LastFailure, QString());
    QCOMPARE(Inbox(), 1);
    QCOMPARE(auth->CodesRedeemed(), 1);
    VerifyNoTokenStored();
    {
      fOptions o(s, h->Prompts(), h->App().Main(), Window());
      QCOMPARE(o.cboLogOn->currentIndex(), 1);
      QCOMPARE(o.lblSignedIn->text(), QStringLiteral("Signed in."));
      o.cboLogOn->setCurrentIndex(0);
      o.oPassword->setText(TestServers::Password(1));
      o.PerformOk();
    }
    QCOMPARE(stored("Log On"), kLogOnPassword);
    QVERIFY(keyring->entries.isEmpty());
  }
};

TORVEL_TEST_MAIN(TestOAuth)
#include "tst_oauth.moc"
