// Shows the main window with a folder tree that counts unread messages and a message
// in a window of its own, for a look under a real display. The first argument picks
// what is in front: "tree" (the main window) or "window" (the message window over it).
// Quits after the number of seconds given as the second argument (default 5); a third
// argument saves a picture of the screen there first. Not run by ctest.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/fMailBox.h"
#include "reading/windows/fMessage.h"
#include "store/FolderList.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

class WindowHost : public FolderHost {
 public:
  WindowHost(fMailBox& w, MailBoxReading*& reading) : w_(w), reading_(reading) {}
  QTreeWidget* FolderTree() override { return w_.mbFolders; }
  void SetCaption(const QString& c) override { w_.setWindowTitle(c); }
  void FillMessageList(const QString& folder) override { reading_->List().FillMessageList(folder); }

 private:
  fMailBox& w_;
  MailBoxReading*& reading_;
};

void File(MailStore& store, const QString& folder, const QString& from, const QString& subject,
          const QString& body, int daysAgo, bool read) {
  const qint32 n = store.NextMessageNumber(folder);
  const QDateTime when = QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-3600 * (n % 7));
  test::WriteBytes(store.MessagePath(folder, n),
                   QStringLiteral("From: %1\r\nTo: Tess Ter <tess@example.com>\r\nSubject: %2\r\n"
                                  "Date: %3\r\n\r\n%4\r\n")
                       .arg(from, subject, when.toString(Qt::RFC2822Date), body)
                       .toUtf8());
  IndexRecord r;
  r.MsgRead = read ? -1 : 0;
  r.MsgDate = ToDateSerial(when);
  r.Subject = subject;
  r.Correspondent = from;
  r.ReplyAddress = from;
  r.MsgNumber = qint16(n);
  store.AppendIndexRecord(folder, r);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  test::UseFreshHome(root.path());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString what = args.value(1, QStringLiteral("tree"));
  Session session;
  session.CurrentUser = QStringLiteral("tester");
  session.Authenticated = QStringLiteral("True");
  for (const QString& f : kStandardFolders) QDir().mkpath(session.UserMailDir() + QLatin1Char('/') + f);
  QDir().mkpath(session.UserMailDir() + QStringLiteral("/Inbox/Family"));
  QDir().mkpath(session.UserMailDir() + QStringLiteral("/Work"));
  test::WriteBytes(session.UserMailDir() + QStringLiteral("/.hidden"), "Attachment\n");
  test::ScriptedPrompts prompts;
  MailStore store(session, prompts);

  const QStringList froms = {"Ann Smith <ann@example.com>", "Dave Jones <dave@example.net>",
                             "list-admin@lists.example.org", "Eve <eve@example.com>"};
  const QStringList subjects = {"Minutes of the meeting", "Lunch on Friday?", "Your subscription",
                                "Re: holiday photos", "Invoice 2026-117", "Train times"};
  for (int i = 0; i < 9; ++i)
    File(store, QStringLiteral("Inbox"), froms[i % 4], subjects[i % 6],
         QStringLiteral("Hello Tess,\r\n\r\nthis is message %1 of the Inbox; the details are on\r\n"
                        "http://www.example.com/notes/%1 as promised.\r\n\r\nRegards,\r\n%2")
             .arg(i)
             .arg(froms[i % 4].section(QLatin1Char(' '), 0, 0)),
         9 - i, i % 3 == 0);
  File(store, QStringLiteral("Inbox\\Family"), froms[3], QStringLiteral("Sunday dinner"), QStringLiteral("Six o'clock?"), 2, false);
  File(store, QStringLiteral("Work"), froms[1], QStringLiteral("Quarterly figures"), QStringLiteral("Attached."), 3, true);

  fMailBox w(session, prompts);
  MailBoxReading* readingPtr = nullptr;
  WindowHost host(w, readingPtr);
  MailBoxReading reading(w, store, host);
  readingPtr = &reading;
  BuildFolderTree(store, host);
  SelectFolder(store, host, QStringLiteral("Inbox"));
  reading.List().FillMessageList(QStringLiteral("Inbox"));
  w.resize(1100, 720);
  w.move(40, 40);
  w.show();
  reading.List().SetCurrentRow(3);
  reading.List().RowClick();
  if (what == QLatin1String("window"))
    QTimer::singleShot(300, &app, [&] { reading.OpenMessageWindow(QStringLiteral("Inbox"), reading.List().NumberAt(4)); });
  // A third argument names a PNG file that gets the whole screen just before the end.
  const QString picture = args.value(3);
  QTimer::singleShot(args.value(2, QStringLiteral("5")).toInt() * 1000, &app, [picture] {
    if (!picture.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(picture);
    QCoreApplication::exit(0);
  });
  return app.exec();
}
