#include "common/FixedAudio.h"
#include "common/AppHarness.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include "common/NoKeyring.h"
#include "common/TestMain.h"
#include "common/TestServers.h"
#include "core/Session.h"
#include "mainwindow/fMailBox.h"
#include "shell/PasswordVault.h"
#include "shell/Startup.h"
#include "store/FolderList.h"
#include "store/MailStore.h"

namespace torvel::test {


Harness::Harness(bool freshHome) {
  if (freshHome) ResetHome();
  session_ = std::make_unique<torvel::Session>();
  session_->Vault = std::make_shared<NoKeyring>();
  session_->AudioProbe = test::Audio(false);
  prompts_ = std::make_unique<ScriptedPrompts>();
  windows_ = std::make_unique<HarnessWindows>();
  instance_ = std::make_unique<SingleInstance>();
  app_ = std::make_unique<Application>(*session_, *prompts_, *windows_, this);
}

Harness::~Harness() {
  // The Application goes first, while the session, prompts and windows it refers to still exist.
  app_.reset();
  instance_.reset();
}

bool Harness::UseTestServers(int n) {
  if (!TestServers::Load()) return false;
  TestServers::UseCa();
  user_ = TestServers::User(n);
  password_ = TestServers::Password(n);
  UserSettings& s = session_->Settings;
  s.POP3 = TestServers::Pop3Server();
  s.SMTP = TestServers::SmtpServer();
  s.ReplyAddress = TestServers::Address(n);
  return true;
}

fMailBox* Harness::LogIn(const QStringList& folders) {
  torvel::Session& s = *session_;
  s.CurrentUser = user_;
  s.CurrentPassword = password_;
  s.Authenticated = QStringLiteral("True");
  const QString root = s.UserMailDir();
  // mkpath also makes missing parents and accepts existing folders, so "A/B" needs no separate
  // "A".
  for (const QString& f : kStandardFolders + folders) QDir().mkpath(root + QLatin1Char('/') + f);
  QFile hidden(root + QStringLiteral("/.hidden"));
  // Written only when absent, so a later run on kept data does not lose its own list.
  if (!hidden.exists() && hidden.open(QIODevice::WriteOnly)) hidden.write("Attachment\n");
  fMailBox* w = app_->LoadMainWindow();
  w->show();
  if (!QTest::qWaitForWindowExposed(w)) qWarning("the main window was not shown");
  return w;
}

bool ShownProgram::Start(const QStringList& folders, const std::function<void(torvel::Session&)>& beforeLogIn) {
  h = std::make_unique<Harness>();
  session = &h->Session();
  prompts = &h->Prompts();
  if (beforeLogIn) beforeLogIn(*session);
  w = h->LogIn(folders);
  store = &h->Store();
  host = h->App().Main();
  reading = h->App().Reading();
  w->resize(900, 680);
  w->show();
  return QTest::qWaitForWindowExposed(w);
}

}  // namespace torvel::test
