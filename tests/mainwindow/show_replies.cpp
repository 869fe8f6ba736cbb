// Shows the windows of replies and new mail for a look under a real display, one at a
// time: "reply", "replyall", "forward", "forwardattached" (the compose window filled from a stored
// message), "received" (New Mail Recieved with three messages), "tray" (the System
// Tray menu with two mail items). Quits after the number of seconds given as the
// second argument (default 5). Not run by ctest.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "compose/Sending.h"
#include "compose/windows/ReplyWindow.h"
#include "compose/windows/fNewMail.h"
#include "core/Session.h"
#include "mainwindow/fMenu.h"
#include "retrieval/Notification.h"
#include "retrieval/windows/fReceived.h"
#include "store/FolderList.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"

using namespace torvel;

namespace {

// Sets up a throwaway account in a temporary directory, files the sample messages its window
// needs, then opens that window and runs the event loop until a timer ends it. The first argument
// picks one of three paths: the received list and the tray menu are handled by name, and any other
// word goes to PrepareReply as the action. This message has a second To address and a Cc, so
// "reply" and "replyall" have different recipients to work from, and its =E9 is an é only once
// quoted-printable and iso-8859-1 are both decoded.
const char kMessage[] =
    "From: Ann Smith <ann@example.com>\r\n"
    "To: Tess Ter <tess@example.com>, bob@example.com\r\n"
    "Cc: carol@example.org\r\n"
    "Subject: Minutes of the meeting\r\n"
    "Date: Wed, 11 Dec 2026 09:15:02 +1000\r\n"
    "Message-ID: <minutes-1@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Hello Tess,\r\n"
    "\r\n"
    "the minutes of Tuesday's meeting are below; the caf=E9 is booked for the\r\n"
    "next one.\r\n"
    "\r\n"
    "Ann\r\n";

// Writes the bytes under the folder's next free number and appends an index record with that same
// number, which ties the two together. The record's subject comes from the argument, not from the
// bytes, so callers pass the text of the Subject line again.
qint32 File(MailStore& store, const QString& folder, const QByteArray& bytes, const QString& subject,
            qint16 receipt = 0) {
  const qint32 n = store.NextMessageNumber(folder);
  test::WriteBytes(store.MessagePath(folder, n), bytes);
  IndexRecord r;
  r.Subject = subject;
  r.MsgNumber = qint16(n);
  r.DeliveryReceiptWanted = receipt;
  store.AppendIndexRecord(folder, r);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  test::UseFreshHome(root.path());
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString what = args.value(1, QStringLiteral("reply"));
  Session session;
  session.CurrentUser = QStringLiteral("tester");
  session.Authenticated = QStringLiteral("True");
  // The folders must exist before File writes messages into them.
  for (const QString& f : kStandardFolders) QDir().mkpath(session.UserMailDir() + QLatin1Char('/') + f);
  session.CurrentFolder = QStringLiteral("Inbox");
  session.Settings.ReplyAsAttachment = QStringLiteral("False");
  test::ScriptedPrompts prompts;
  MailStore store(session, prompts);
  Composer composer(session, prompts, store);
  // Declared after the store, so the window it owns is destroyed first, while the store it was
  // given still exists.
  std::unique_ptr<QWidget> shown;

  if (what == QLatin1String("received")) {
    // The index records carry no sender or date; those stand only in the message bytes, with three
    // different zone offsets (+1000, +0000, -0500).
    File(store, QStringLiteral("temp"), kMessage, QStringLiteral("Minutes of the meeting"));
    File(store, QStringLiteral("temp"),
         "From: Bob Jones <bob@jones.test>\r\nSubject: Lunch on Friday?\r\nDate: Wed, 16 Dec 2026 12:01:44 +0000\r\n\r\nx\r\n",
         QStringLiteral("Lunch on Friday?"));
    File(store, QStringLiteral("temp"),
         "From: newsletter@club.test\r\nSubject: Club news, December\r\nDate: Wed, 16 Dec 2026 13:30:00 -0500\r\n\r\nx\r\n",
         QStringLiteral("Club news, December"));
    auto* f = new fReceived(store, nullptr);
    f->Load();
    f->show();
    shown.reset(f);
  } else if (what == QLatin1String("tray")) {
    for (const char* s : {"Fwd: Minutes of the meeting", "Fwd: Lunch on Friday?"}) {
      IndexRecord r;
      r.Subject = QString::fromLatin1(s);
      const qint32 n = store.NextMessageNumber(QStringLiteral("Inbox"));
      // Each tray item is an encoded index record in a file of its own in the Inbox directory; no
      // message text and no index entry go with it.
      test::WriteBytes(store.FolderDir(QStringLiteral("Inbox")) + QLatin1Char('/') + RecordFileName(n),
                       EncodeIndexRecord(r));
    }
    auto* menus = new fMenu();
    menus->SetTrayMailItems(TrayMailCaptions(TrayMailList(store)));
    shown.reset(menus);
    QTimer::singleShot(300, menus, [menus] { menus->SysTray->popup(QPoint(300, 200)); });
  } else {
    const qint32 n = File(store, QStringLiteral("Inbox"), kMessage, QStringLiteral("Minutes of the meeting"));
    fNewMail* w = fNewMail::OpenWindow(composer);
    QString action = what;
    // Not an action of its own: it is "forward" with the attachment setting on, which has to be
    // set before PrepareReply runs.
    if (what == QLatin1String("forwardattached")) {
      session.Settings.ReplyAsAttachment = QStringLiteral("True");
      action = QStringLiteral("forward");
    }
    // The original names no recipient for a forward, so one is filled in here, for both kinds of
    // forward.
    if (action == QLatin1String("forward")) w->nTO->setEditText(QStringLiteral("dave@example.net"));
    PrepareReply(*w, store, QString::number(n), action);
  }
  // Text that is no whole number, such as "2.5", converts to 0 and ends the program as soon as the
  // loop starts.
  QTimer::singleShot(args.value(2, QStringLiteral("5")).toInt() * 1000, &app, [] { QCoreApplication::exit(0); });  // no closing questions
  const int rc = app.exec();
  // Compose windows are not held by the pointer above, so they are deleted here, before the
  // composer and store they use go out of scope.
  for (fNewMail* w : fNewMail::Windows()) delete w;
  return rc;
}
