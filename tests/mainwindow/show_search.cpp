// Shows the search window over the main window for a look under a real display: a
// few dozen messages of several encodings are filed through the store, the window
// is opened from the Tools menu and the text of the first argument (default
// "meeting") typed into it; "help" shows the help's page on finding messages instead.
// Quits after the number of seconds given as the second argument (default 5); a third
// argument saves a picture of the screen there first.
// Not run by ctest.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "common/AppHarness.h"
#include "core/Session.h"
#include "mainwindow/fHelp.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "reading/windows/fSearch.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/MessageRecord.h"
#include "transport/MailMessage.h"

using namespace torvel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  test::Harness h;
  h.LogIn({QStringLiteral("Work")});
  const QStringList froms = {"Ann Smith <ann@example.com>", "=?UTF-8?B?" + QString::fromUtf8("Zoë Müller").toUtf8().toBase64() + "?= <zoe@example.de>",
                             "list-admin@lists.example.org", "Dave Jones <dave@example.net>"};
  const QStringList subjects = {"Minutes of the meeting", "Lunch on Friday?", "=?UTF-8?B?" + QString::fromUtf8("Réunion du comité").toUtf8().toBase64() + "?=",
                                "Re: meeting room booking", "Invoice 2026-117", "Train times"};
  for (int i = 0; i < 30; ++i) {
    const QDateTime when = QDateTime::currentDateTime().addDays(-i).addSecs(-3600 * (i % 5));
    QByteArray body = QStringLiteral("Hello,\r\n\r\nnotes of message %1: the meeting moved to Thursday.\r\n").arg(i).toUtf8();
    QByteArray head = "From: " + froms[i % 4].toUtf8() + "\r\nTo: bob@example.com\r\nSubject: " +
                      subjects[i % 6].toUtf8() + "\r\nDate: " + when.toString(Qt::RFC2822Date).toUtf8() +
                      "\r\nMIME-Version: 1.0\r\n";
    if (i % 2)
      head += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body.toBase64() + "\r\n";
    else
      head += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
    const QString folder = i % 3 ? QStringLiteral("Inbox") : QStringLiteral("Work");
    IndexRecord rec = MessageIndexRecord(RecordHeaders::Of(MailMessage::FromBytes(head)), h.Session(), h.Prompts(), when);
    h.Store().FileMessage(folder, head, rec);
  }
  h.Window()->resize(1000, 680);
  h.Window()->move(20, 20);
  const QString picture = args.value(3);
  auto quitAfter = [&] {
    QTimer::singleShot(args.value(2, QStringLiteral("5")).toInt() * 1000, &app, [picture] {
      if (!picture.isEmpty()) QGuiApplication::primaryScreen()->grabWindow(0).save(picture);
      QCoreApplication::exit(0);
    });
  };
  if (args.value(1) == QLatin1String("help")) {
    // The help's page on finding messages, opened from the Help menu.
    h.Window()->menu_help_contents->trigger();
    fHelp* help = h.Window()->findChild<fHelp*>();
    if (!help) return 1;
    help->hText->scrollToAnchor(QStringLiteral("search"));
    quitAfter();
    return app.exec();
  }
  h.Window()->menu_tools_find->trigger();
  fSearch* w = h.Window()->findChild<fSearch*>();
  if (!w) return 1;
  w->move(380, 200);
  QTimer::singleShot(1500, &app, [&] { QTest::keyClicks(w->sText, args.value(1, QStringLiteral("meeting"))); });
  quitAfter();
  return app.exec();
}
