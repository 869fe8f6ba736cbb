// One piece of the program's work, run through its own wiring (the real Application of
// the test harness) on the data TORVEL_HOME and XDG_CONFIG_HOME hold, as a child of
// tst_diskfaults, which runs it with the disk fault injector preloaded.
//
//   fault_driver SCENARIO PHASE
//
// SCENARIO: retrieve | move | markread | settings | send
// PHASE:    setup (a fresh installation and the messages the scenario works on)
//           run   (the user's command, once)
// Prints what the user was told, one line each: "prompt: TITLE | TEXT", "status: TEXT",
// and for send "window: open" with the window's subject and text when it stays open.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>
#include <QtTest>

#include <cstdio>

#include "common/AppHarness.h"
#include "common/TestServers.h"
#include "compose/windows/fNewMail.h"
#include "core/Session.h"
#include "mainwindow/Application.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MainWindowWiring.h"
#include "mainwindow/fMailBox.h"
#include "shell/OptionsLogic.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/windows/MessageOps.h"
#include "util/DateSerial.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 1;
constexpr int kMessages = 8;  // move, markread
const QString kInbox = QStringLiteral("Inbox");
const QString kWork = QStringLiteral("Work");

void Out(const QString& line) {
  std::fputs(qPrintable(line), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A stored unread message whose subject is its name, as retrieval would have filed it.
bool File(MailStore& store, const QString& folder, const QString& name) {
  QString error;
  const qint32 n = store.NextMessageNumber(folder);
  const QByteArray bytes = QStringLiteral("From: ann@example.com\r\nTo: bob@example.com\r\n"
                                          "Subject: %1\r\n\r\nBody of %1\r\n")
                               .arg(name)
                               .toUtf8();
  QFile f(store.MessagePath(folder, n));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  f.close();
  IndexRecord r;
  r.MsgRead = 0;
  r.MsgDate = ToDateSerial(QDateTime(QDate(1997, 1, 1), QTime(9, 0)));
  r.Subject = name;
  r.Correspondent = QStringLiteral("ann@example.com");
  r.MsgNumber = static_cast<qint16>(n);
  return store.AppendIndexRecord(folder, r);
}

int Run(const QString& scenario, const QString& phase) {
  const bool setup = phase == QLatin1String("setup");
  Harness h(setup);
  if (!h.UseTestServers(kUser)) {
    Out(QStringLiteral("error: no test mail servers"));
    return 3;
  }
  Session& s = h.Session();
  s.Settings.LeaveMailOnServer = QStringLiteral("False");
  s.Settings.RealName = QStringLiteral("Tess Ter");
  fMailBox* w = h.LogIn({kWork});
  MailStore& store = h.Store();
  MailBoxReading* reading = h.App().Reading();

  if (setup) {
    if (scenario == QLatin1String("move") || scenario == QLatin1String("markread"))
      for (int i = 0; i < kMessages; ++i)
        if (!File(store, i % 2 && scenario == QLatin1String("markread") ? kWork : kInbox,
                  QStringLiteral("m%1").arg(i)))
          return 4;
  } else if (scenario == QLatin1String("retrieve")) {
    w->menu_mail_retreive->trigger();
  } else if (scenario == QLatin1String("move")) {
    QList<qint32> numbers;
    for (const IndexRecord& r : store.ReadIndex(kInbox)) numbers << r.MsgNumber;
    reading->Ops().DropMessages(kWork, numbers, kInbox, false);
  } else if (scenario == QLatin1String("markread")) {
    reading->Ops().MarkAllMessagesRead();
  } else if (scenario == QLatin1String("settings")) {
    OptionsFields f = LoadOptionsFields(s);
    f.RealName = QStringLiteral("Changed Name");
    const OptionsOutcome outcome = ApplyOptions(s, h.Prompts(), h.App().Main(), f, false);
    Out(QStringLiteral("outcome: %1").arg(int(outcome)));
  } else if (scenario == QLatin1String("send")) {
    if (!store.ReadIndex(QStringLiteral("Queued")).isEmpty()) {
      w->menu_mail_send->trigger();  // Send Queued Mail
    } else {
      w->menu_mail_new->trigger();
      fNewMail* m = fNewMail::Windows().value(0);
      if (!m) return 5;
      QPointer<fNewMail> window(m);
      m->nTO->setEditText(TestServers::Address(2));
      m->nSubject->setText(QStringLiteral("Fault send"));
      m->nMessage->setPlainText(QStringLiteral("Body of the fault send"));
      m->menu_file_send->setEnabled(true);
      m->menu_file_send->trigger();
      QCoreApplication::processEvents();
      if (window && window->isVisible())
        Out(QStringLiteral("window: open | %1 | %2").arg(window->nSubject->text(), window->nMessage->toPlainText()));
    }
  } else {
    Out(QStringLiteral("error: unknown scenario"));
    return 2;
  }
  for (const QString& seen : h.Prompts().seen) Out(QStringLiteral("prompt: ") + seen);
  Out(QStringLiteral("status: ") + w->StatusPanelText());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  return Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
}
