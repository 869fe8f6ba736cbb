// Shows three messages of today's kind in the main window for a look under a real
// display: "newsletter" (an HTML newsletter with a text alternative, a table layout,
// its own logo, remote pictures and a tracking pixel), "htmlonly" (an HTML-only message
// with links; the mouse rests on one and its target shows), "japanese" (a Japanese
// subject and a PDF attachment). The messages are the files of tests/reading/mail.
// Quits after the number of seconds given as the second argument (default 5); a third
// argument names a PNG file the screen is saved to just before. Not run by ctest.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "mainwindow/Application.h"
#include "mainwindow/fMailBox.h"
#include "shell/ShellWindows.h"
#include "shell/windows/DialogPrompts.h"
#include "store/FolderList.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/MessageRecord.h"
#include "transport/MailMessage.h"

using namespace torvel;

namespace {

class StandInWindows : public ShellWindows {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  bool RunLogin() override { return true; }
  void RunSetupWizard() override {}
  void RunOptions() override {}
};

void File(MailStore& store, Session& session, UserPrompts& prompts, const QString& name) {
  QFile in(QStringLiteral(TORVEL_MAIL_FIXTURES "/") + name);
  if (!in.open(QIODevice::ReadOnly)) qFatal("no fixture %s", qPrintable(name));
  const QByteArray bytes = in.readAll();
  const qint32 n = store.NextMessageNumber(QStringLiteral("Inbox"));
  test::WriteBytes(store.MessagePath(QStringLiteral("Inbox"), n), bytes);
  IndexRecord r = MessageIndexRecord(RecordHeaders::Of(MailMessage::FromBytes(bytes)), session, prompts,
                                     QDateTime::currentDateTime());
  r.MsgNumber = qint16(n);
  store.AppendIndexRecord(QStringLiteral("Inbox"), r);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  test::UseFreshHome(root.path());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString what = args.value(1, QStringLiteral("newsletter"));
  const int seconds = args.value(2, QStringLiteral("5")).toInt();
  Session session;
  session.CurrentUser = QStringLiteral("tester");
  session.Authenticated = QStringLiteral("True");
  session.Settings.POP3 = QStringLiteral("plain://127.0.0.1:1");
  for (const QString& f : kStandardFolders) QDir().mkpath(session.UserMailDir() + QLatin1Char('/') + f);
  test::WriteBytes(session.UserMailDir() + QStringLiteral("/.hidden"), "Attachment\n");
  DialogPrompts prompts;
  StandInWindows windows;
  Application application(session, prompts, windows);
  MailStore& store = application.Store();
  for (const char* name : {"htmlonly.eml", "newsletter.eml", "japanese-pdf.eml"})
    File(store, session, prompts, QString::fromLatin1(name));
  fMailBox* w = application.LoadMainWindow();
  prompts.SetParent(w);
  w->resize(1200, 860);
  w->move(40, 20);
  w->show();
  const QString shot = args.value(3);
  QTimer::singleShot(seconds * 1000, [shot] {
    if (!shot.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    ::_exit(0);
  });

  QTimer::singleShot(600, [&] {
    // The row of the message, clicked as a user would.
    const QString key = what == QLatin1String("newsletter") ? QStringLiteral("Greenhouse")
                        : what == QLatin1String("htmlonly") ? QStringLiteral("Maria")
                                                            : QStringLiteral("tanaka");
    QTableView* list = w->mbBranchs;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      for (int col = 0; col < list->model()->columnCount(); ++col) {
        if (!list->model()->index(row, col).data().toString().contains(key)) continue;
        const QPoint at = list->visualRect(list->model()->index(row, 3)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        row = list->model()->rowCount();
        break;
      }
    }
    if (what == QLatin1String("htmlonly")) {
      QTimer::singleShot(400, [w] {
        QTextEdit* viewer = w->mbText;
        QTextCursor c = viewer->document()->find(QStringLiteral("intranet page"));
        c.setPosition(c.selectionStart() + 3);
        const QPoint at = viewer->cursorRect(c).center() + QPoint(2, 0);
        QTest::mouseMove(viewer->viewport(), at);
        QHelpEvent tip(QEvent::ToolTip, at, viewer->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(viewer->viewport(), &tip);
      });
    }
  });
  return app.exec();
}
