// Times the index operations on a large folder: appends, flag rewrites, finds, moves
// and re-indexing. Runs in a temporary data root; prints one line per operation.
// Usage: store_index [messages]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"

using namespace torvel;

namespace {
// Lets the store run with nobody at the keyboard. A message goes to stderr, apart from the result
// lines on stdout, and is answered with OK; a request for text or a file gets no value.
class NoPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString& t, const QString&, Buttons, Icon) override {
    std::fprintf(stderr, "%s\n", qPrintable(t));
    return Answer::OK;
  }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

void Report(const char* what, int count, const QElapsedTimer& t) {
  const double ms = t.nsecsElapsed() / 1e6;
  // The average is printed as 0.0 for a count of 0, which avoids dividing by zero.
  std::printf("%-28s %6d  %10.1f ms  %8.3f ms each\n", what, count, ms, count ? ms / count : 0.0);
}
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  // Both variables are set before the session and the store exist, so paths taken from them lie in
  // the temporary directory, which is removed when root goes out of scope.
  qputenv("TORVEL_HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;

  Session session;
  session.CurrentUser = QStringLiteral("bench");
  NoPrompts prompts;
  MailStore store(session, prompts);
  for (const char* f : {"Inbox", "Work"}) QDir().mkpath(store.FolderDir(QString::fromLatin1(f)));

  QElapsedTimer t;
  t.start();
  // Each round covers a whole filing: picking the number, writing the message file and appending
  // the record. The reported time is therefore not that of the append alone.
  for (int i = 0; i < n; ++i) {
    const qint32 num = store.NextMessageNumber(QStringLiteral("Inbox"));
    QFile f(store.MessagePath(QStringLiteral("Inbox"), num));
    if (f.open(QIODevice::WriteOnly)) f.write("From: a@b\r\nSubject: s\r\n\r\nbody\r\n");
    IndexRecord r;
    r.Subject = QStringLiteral("Subject %1").arg(i);
    r.MsgNumber = static_cast<qint16>(num);
    store.AppendIndexRecord(QStringLiteral("Inbox"), r);
  }
  Report("file new message", n, t);

  const int rounds = 50;
  t.restart();
  // With 2000 messages this asks for 1999 down to 1950.
  for (int i = 0; i < rounds; ++i) store.FindIndexRecord(QStringLiteral("Inbox"), n - 1 - i);
  Report("find (near the end)", rounds, t);

  t.restart();
  for (int i = 0; i < rounds; ++i) store.SetReadFlag(QStringLiteral("Inbox"), i, -1);
  Report("set read flag (rewrite)", rounds, t);

  t.restart();
  for (int i = 0; i < rounds; ++i) store.MoveMessage(QStringLiteral("Work"), n - 1 - i, QStringLiteral("Inbox"));
  Report("move message", rounds, t);

  t.restart();
  // Runs last, so it works on the folder as the flag and move rounds left it.
  store.ReindexFolder(QStringLiteral("Inbox"));
  Report("re-index folder", 1, t);
  return 0;
}
