// How long showing a message takes when its text or its build is pathological: the
// highlighting of 1 MB texts made of addresses and links, a message of 10,000 parts,
// and HTML bodies of 1 MB nested as deep as they go. All should grow in step with the
// size of the message.
//
//   message_display [parts] [bytes of nested HTML]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdio>

#include "reading/windows/MessageDisplay.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "util/SafeFile.h"

using namespace torvel;

namespace {

// Answers each prompt immediately, so that a message box raised while a message is shown cannot
// stop the benchmark or be counted in its time.
class SilentPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString&, const QString&, Buttons, Icon) override { return Answer::OK; }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

QString Repeat(const QString& unit, int bytes) { return unit.repeated(bytes / unit.size()); }

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication exists, because its constructor picks the platform; no window then
  // appears on a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never the user's own settings or mail.
  QTemporaryDir home;
  qputenv("TORVEL_HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  QApplication app(argc, argv);
  const int parts = argc > 1 ? atoi(argv[1]) : 10000;
  const int htmlBytes = argc > 2 ? atoi(argv[2]) : 1 << 20;

  Session session;
  session.CurrentUser = QStringLiteral("bench");
  session.CurrentFolder = QStringLiteral("Inbox");
  session.Settings.FormatWhenRead = QStringLiteral("True");
  SilentPrompts prompts;
  MailStore store(session, prompts);
  // The folder must exist before the file lambda below writes messages into it.
  QDir().mkpath(store.FolderDir(QStringLiteral("Inbox")));

  const int mb = 1 << 20;
  const QList<QPair<const char*, QString>> texts = {
      {"one line of a@a@a@...", Repeat(QStringLiteral("a@"), mb)},
      {"one line of @@@...", Repeat(QStringLiteral("@"), mb)},
      {"one line of http://http://...", Repeat(QStringLiteral("http://"), mb)},
      {"short addresses and links", Repeat(QStringLiteral("ann@example.com see https://x.org/a\n"), mb)},
      {"one long word ending in @", Repeat(QStringLiteral("a"), mb - 1) + QLatin1Char('@')},
  };
  for (const auto& [name, text] : texts) {
    // Each text gets a new document, made before the timer starts, so neither its construction nor
    // an earlier text's content counts.
    QTextDocument doc;
    QElapsedTimer timer;
    timer.start();
    FormatBodyInto(&doc, text, session.Settings);
    std::printf("format 1 MB, %-32s %8.1f ms\n", name, double(timer.nsecsElapsed()) / 1e6);
  }

  QTextEdit viewer, header;
  MessageDisplay display(store, &viewer, &header);
  // Files a message in the Inbox: takes the next number, writes the bytes under it, then appends
  // an index record holding just that number. The number is returned for ShowMessage. Callers
  // start their timer afterwards, so filing is not measured.
  auto file = [&](const QByteArray& message) {
    const qint32 n = store.NextMessageNumber(QStringLiteral("Inbox"));
    QString error;
    SafeWriteFile(store.MessagePath(QStringLiteral("Inbox"), n), message, &error);
    IndexRecord rec;
    rec.MsgNumber = static_cast<qint16>(n);
    store.AppendIndexRecord(QStringLiteral("Inbox"), rec);
    return n;
  };

  // None of these tags is closed, so each repetition nests deeper. At the default size there are
  // 209,715 levels of div, 131,072 of list, or 69,905 of table.
  const QList<QPair<const char*, QByteArray>> nested = {
      {"<div>", "<div>"}, {"<ul><li>", "<ul><li>"}, {"<table>", "<table><tr><td>"}};
  for (const auto& [name, unit] : nested) {
    const qint32 n = file("From: a@example.com\r\nSubject: nested\r\nContent-Type: text/html\r\n\r\n" +
                          unit.repeated(htmlBytes / unit.size()) + "deep\r\n");
    QElapsedTimer timer;
    timer.start();
    display.ShowMessage(n);
    std::printf("show %d bytes of nested %-10s %8.1f ms\n", htmlBytes, name,
                double(timer.nsecsElapsed()) / 1e6);
  }

  QByteArray message =
      "From: a@example.com\r\nSubject: parts\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n";
  // Even parts are text with an address to highlight, odd ones are named binary parts, so 10,000
  // parts make 5,000 of each.
  for (int i = 0; i < parts; ++i) {
    message += "--B\r\n";
    message += i % 2 ? "Content-Type: application/octet-stream; name=p" + QByteArray::number(i) +
                           ".bin\r\n\r\nxx\r\n"
                     : "Content-Type: text/plain\r\n\r\nline " + QByteArray::number(i) + " ann@example.com\r\n";
  }
  message += "--B--\r\n";
  const qint32 n = file(message);
  QElapsedTimer timer;
  timer.start();
  display.ShowMessage(n);
  // The count of line breaks in the viewer shows how much text the time paid for.
  std::printf("show a message of %d parts           %8.1f ms (%lld lines shown)\n", parts,
              double(timer.nsecsElapsed()) / 1e6, static_cast<long long>(display.ViewerText().count(QLatin1Char('\n'))));
  return 0;
}
