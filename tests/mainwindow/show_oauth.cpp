// Shows the OAuth2 sign-in as a user meets it, for a look under a real display (not a
// test): "show_oauth wizard" stops on the new-user wizard's sign-in page for a Gmail
// address; "show_oauth waiting" adds the window that waits for the browser over it;
// "show_oauth options" opens Options on the Server tab of an account that signs in
// with Google. Quits after the number of seconds given as the second argument (default
// 5); a third argument saves a picture of the screen there first.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "common/AppHarness.h"
#include "core/AccessTokens.h"
#include "core/Session.h"
#include "mainwindow/Application.h"
#include "mainwindow/fMailBox.h"
#include "shell/OAuthSignIn.h"
#include "shell/windows/fOptions.h"
#include "shell/windows/fSetup.h"
#include "shell/windows/fSignIn.h"

using namespace torvel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString what = args.value(1, QStringLiteral("wizard"));
  const QString picture = args.value(3);
  QTimer::singleShot(args.value(2, QStringLiteral("5")).toInt() * 1000, &app, [picture] {
    if (!picture.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(picture);
    QCoreApplication::exit(0);
  });

  test::Harness h;
  Session& s = h.Session();
  if (what == QLatin1String("options")) {
    h.LogIn();
    h.Window()->resize(900, 640);
    h.Window()->move(20, 20);
    s.Settings.LogOn = kLogOnOAuth2;
    s.Settings.OAuthProvider = QStringLiteral("google");
    s.Settings.ReplyAddress = QStringLiteral("bob@gmail.com");
    fOptions options(s, h.Prompts(), h.App().Main(), h.Window());
    for (int i = 0; i < options.tabs->count(); ++i)
      if (options.tabs->tabText(i) == QLatin1String("Server")) options.tabs->setCurrentIndex(i);
    options.show();
    return app.exec();
  }
  s.CurrentUser = QStringLiteral("bob");
  fSetup wizard(s, h.Prompts());
  wizard.show();
  wizard.frText->setText(QStringLiteral("bob@gmail.com"));
  wizard.button_next->click();  // the sign-in page in place of the password
  OAuthSignIn signIn;
  std::unique_ptr<fSignIn> waiting;
  if (what == QLatin1String("waiting")) {
    waiting = std::make_unique<fSignIn>(QStringLiteral("Gmail / Google Workspace"), signIn, &wizard);
    waiting->setModal(true);
    waiting->show();
  }
  return app.exec();
}
