// Shows the compose window for a look under a real display: "show_fnewmail" empty,
// "show_fnewmail filled" with every box written and two attachments, "show_fnewmail
// cascade" three windows opened one after the other. Quits after the
// number of seconds given as the second argument (default 5). Not run by ctest.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "compose/windows/fNewMail.h"
#include "core/Session.h"
#include "store/MailStore.h"

using namespace torvel;

int main(int argc, char** argv) {
  QTemporaryDir root;
  test::UseFreshHome(root.path());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  Session session;
  session.CurrentUser = QStringLiteral("tester");
  test::ScriptedPrompts prompts;
  MailStore store(session, prompts);
  Composer composer(session, prompts, store);
  fNewMail* w = fNewMail::OpenWindow(composer);
  if (args.value(1) == QLatin1String("filled")) {
    for (const char* name : {"holiday photo.jpg", "accounts.zip"}) {
      const QString path = root.filePath(QString::fromLatin1(name));
      test::WriteBytes(path, "data");
      prompts.ExpectFile(path);
      w->AddAttachment();
    }
    w->nTO->setEditText(QStringLiteral("Ann Smith <ann@example.com>, bob"));
    w->nCC->setEditText(QStringLiteral("carol@example.com"));
    w->nBCC->setEditText(QStringLiteral("#family"));
    w->nSubject->setText(QStringLiteral("Pictures from the holiday"));
    w->nPriority->setValue(2);
    w->nMessage->setPlainText(QStringLiteral(
        "Dear all,\n\nhere are the pictures from our week by the sea, and the accounts of what "
        "we spent, so that everyone can see their share.\n\nBest wishes,\nTess"));
    w->nSubject->setFocus();
  }
  QList<fNewMail*> more;
  if (args.value(1) == QLatin1String("cascade"))
    for (int i = 0; i < 2; ++i) more << fNewMail::OpenWindow(composer);
  // TORVEL_SHOT_FILE: the whole screen is saved there just before the end.
  QTimer::singleShot(args.value(2, QStringLiteral("5")).toInt() * 1000, &app, [&app] {
    const QString shot = qEnvironmentVariable("TORVEL_SHOT_FILE");
    if (!shot.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    app.quit();
  });
  const int rc = app.exec();
  qDeleteAll(more);
  delete w;
  return rc;
}
