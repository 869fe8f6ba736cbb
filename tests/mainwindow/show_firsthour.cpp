// Shows the main window's commands of a first hour for a look under a real display:
// "listmenu" (the message list's right-button menu), "trashmenu" (Trash's menu in the
// folder tree), "emptytrash" (File "Empty Trash" and its question), "rename" (Rename
// Folder's box after its caution, which the viewer dismisses), "rule" (a rule added
// while rules are off, and the question), "failed" (a retrieval that fails, its reason
// held in the status panel). Quits after the number of seconds given as the second
// argument (default 5). Not run by ctest.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "retrieval/windows/RuleWindows.h"
#include "shell/ShellWindows.h"
#include "shell/windows/DialogPrompts.h"
#include "store/FolderList.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

// Implements the shell's windows so that none of them appears. RunLogin reports success without
// asking, which fits a session that main has already filled in as logged in, and ProcessEvents is
// the one call that does real work.
class StandInWindows : public ShellWindows {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  bool RunLogin() override { return true; }
  void RunSetupWizard() override {}
  void RunOptions() override {}
};

// Stores one message the way the program keeps it: the file first, then an index record with the
// same number, so no record ever stands without its file. The folder's directory has to exist
// already.
void File(MailStore& store, const QString& folder, const QString& from, const QString& subject,
          const QDateTime& date, qint16 read) {
  const qint32 n = store.NextMessageNumber(folder);
  test::WriteBytes(store.MessagePath(folder, n),
                   QStringLiteral("From: %1\r\nTo: tester@example.com\r\nSubject: %2\r\nDate: %3\r\n\r\nHello.\r\n")
                       .arg(from, subject, date.toString(Qt::RFC2822Date))
                       .toUtf8());
  IndexRecord r;
  // Any value other than 0 counts as read; main passes -1 for read and 0 for unread.
  r.MsgRead = read;
  r.MsgDate = ToDateSerial(date);
  r.Subject = subject;
  r.Correspondent = from;
  r.ReplyAddress = from;
  r.MsgNumber = qint16(n);
  store.AppendIndexRecord(folder, r);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  // Done before the QApplication and the Session are built, so that neither starts out with the
  // viewer's own home.
  test::UseFreshHome(root.path());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString what = args.value(1, QStringLiteral("listmenu"));
  // A second argument that is not a number becomes 0, and the program then quits before the
  // command below is shown.
  const int seconds = args.value(2, QStringLiteral("5")).toInt();
  Session session;
  session.CurrentUser = QStringLiteral("tester");
  session.Authenticated = QStringLiteral("True");
  // Nothing normally listens on port 1 of the local machine, so the "failed" retrieval fails
  // without needing a network or a test server.
  session.Settings.POP3 = QStringLiteral("plain://127.0.0.1:1");
  for (const QString& f : kStandardFolders) QDir().mkpath(session.UserMailDir() + QLatin1Char('/') + f);
  test::WriteBytes(session.UserMailDir() + QStringLiteral("/.hidden"), "Attachment\n");
  DialogPrompts prompts;
  StandInWindows windows;
  Application application(session, prompts, windows);
  MailStore& store = application.Store();
  const QStringList froms = {"Dave Jones <dave@example.net>", "Eve <eve@example.com>",
                             "Frank Miller <frank@example.org>"};
  const QStringList subjects = {"Lunch on Friday?", "Re: holiday photos", "Invoice 1996-117"};
  // Senders and subjects repeat every three messages and every second one is read: i = 4 gives
  // Eve, "Re: holiday photos", 5 March at 13:15, unread.
  for (int i = 0; i < 9; ++i)
    File(store, QStringLiteral("Inbox"), froms[i % 3], subjects[i % 3],
         QDateTime(QDate(2026, 3, 1 + i), QTime(9 + i, 15, 0)), i % 2 ? -1 : 0);
  // Gives "emptytrash" a message to remove.
  File(store, QStringLiteral("Trash"), froms[0], QStringLiteral("Old news"),
       QDateTime(QDate(2026, 2, 1), QTime(8, 0, 0)), -1);
  fMailBox* w = application.LoadMainWindow();
  // The prompts had to exist before the application, so they get their parent window only now.
  prompts.SetParent(w);
  w->resize(1100, 700);
  w->move(100, 60);
  w->show();
  // A menu or a modal box runs an event loop of its own, and leaving the outer loop would wait for
  // it to close. _exit ends the process from inside any of them, without running destructors.
  QTimer::singleShot(seconds * 1000, [] { ::_exit(0); });

  // The delay lets the window be shown and laid out first, since the menu positions below are
  // computed from what is visible.
  QTimer::singleShot(600, [&] {
    if (what == QLatin1String("listmenu")) {
      QTableView* list = w->mbBranchs;
      // The third row exists because nine messages were filed. visualRect answers in viewport
      // coordinates, so the event goes to the viewport and its global position is mapped from
      // there.
      const QPoint at = list->visualRect(list->model()->index(2, 3)).center();
      QContextMenuEvent e(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(list->viewport(), &e);
    } else if (what == QLatin1String("trashmenu")) {
      QTreeWidget* tree = w->mbFolders;
      QTreeWidgetItem* trash = FolderItemAt(tree, FolderIndex(tree, QStringLiteral("Trash")));
      const QPoint at = tree->visualItemRect(trash).center();
      QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(tree->viewport(), &e);
    } else if (what == QLatin1String("emptytrash")) {
      w->menu_file_empty_trash->trigger();
    } else if (what == QLatin1String("rename")) {
      w->menu_file_rename_folder->trigger();
    } else if (what == QLatin1String("rule")) {
      fRuleEdit editor(session, prompts, ListFolders(session), w);
      editor.Fill(RuleRecord{QStringLiteral("Club news"), QString(), QString(), QString(),
                             QStringLiteral("club.test"), QString(), QStringLiteral("Inbox"),
                             QString(), 0});
      editor.show();
      // Set before exec, which blocks until the editor closes; the save then runs inside exec's
      // loop, with the editor still on screen.
      QTimer::singleShot(300, &editor, [&editor] { editor.Save(); });
      editor.exec();
    } else if (what == QLatin1String("failed")) {
      w->menu_mail_retreive->trigger();
    }
  });
  return app.exec();
}
