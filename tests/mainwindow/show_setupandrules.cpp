// Shows the new-user wizard and the rule editor for a look under a real display (not a
// test): "show_setupandrules wizard" stops on the address page with an address
// without "@" refused; "show_setupandrules servers" on the POP3 page, filled from the
// provider list for a Gmail address; "show_setupandrules rules" opens the rule editor
// with its folder list open, "New Folder…" at its end. Quits after the number of
// seconds given as the second argument (default 5).
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "common/TestMain.h"
#include "core/Session.h"
#include "retrieval/windows/RuleWindows.h"
#include "shell/windows/DialogPrompts.h"
#include "shell/windows/fSetup.h"

using namespace torvel;

namespace {
// "New Folder…" offered, nothing made.
struct NoNewFolder : RuleFolders {
  QStringList FolderPaths() override { return {}; }
  bool CanMakeFolder() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  test::UseFreshHome(root.path());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  Session session;
  session.CurrentUser = QStringLiteral("tester");
  DialogPrompts prompts;
  // TORVEL_SHOT_FILE: the whole screen is saved there just before the end.
  QTimer::singleShot(args.value(2, QStringLiteral("5")).toInt() * 1000, &app, [&app] {
    const QString shot = qEnvironmentVariable("TORVEL_SHOT_FILE");
    if (!shot.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    app.quit();
  });
  if (args.value(1) == QLatin1String("rules")) {
    fRuleEdit editor(session, prompts, {QStringLiteral("Inbox"), QStringLiteral("Inbox\\Family"),
                                        QStringLiteral("Queued"), QStringLiteral("Sent"),
                                        QStringLiteral("Temp"), QStringLiteral("Trash")});
    NoNewFolder none;
    editor.OfferNewFolder(none);
    editor.rName->setText(QStringLiteral("Family mail"));
    editor.rFrom->setText(QStringLiteral("Jones"));
    editor.show();
    QTimer::singleShot(500, &editor, [&editor] { editor.rFolder->showPopup(); });
    return app.exec();
  }
  fSetup wizard(session, prompts);
  prompts.SetParent(&wizard);
  wizard.show();  // the address page comes first
  if (args.value(1) == QLatin1String("servers")) {
    for (const char* text : {"bob@gmail.com", "secret", "Bob Smith"}) {
      wizard.frText->setText(QString::fromLatin1(text));
      wizard.button_next->click();
    }
    return app.exec();
  }
  wizard.frText->setText(QStringLiteral("bob.example.com"));
  QTimer::singleShot(500, &wizard, [&wizard] { wizard.button_next->click(); });
  return app.exec();
}
