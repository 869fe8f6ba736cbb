// Searching every folder for a text that no message holds: a store of 20 000 messages
// (about 240 MB) is written into a throw-away account, then whole runs of
// SearchAllFolders are timed against whole runs of `grep -rliF` over the same mail
// directory (both with the files in the page cache after a first warm-up run).
//
//   search_all [messages] [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "reading/Search.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"

using namespace torvel;

namespace {

class NoPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString&, const QString&, Buttons, Icon) override { return Answer::OK; }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A message of about 12 KB: headers, some lines of text, a base64 attachment.
QByteArray MakeMessage(QRandomGenerator& rng, int i) {
  static const char* words[] = {"meeting", "report", "budget", "holiday", "invoice", "garden",
                                "schedule", "project", "weather", "coffee", "letter", "train"};
  QByteArray m = "From: Sender " + QByteArray::number(i % 97) + " <s" + QByteArray::number(i % 97) +
                 "@example.com>\r\nTo: tester@example.com\r\nSubject: About the " +
                 words[i % 12] + " " + QByteArray::number(i) +
                 "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                 "Content-Type: text/plain\r\n\r\n";
  for (int l = 0; l < 40; ++l) {
    for (int w = 0; w < 10; ++w) m += QByteArray(words[rng.bounded(12)]) + ' ';
    m += "\r\n";
  }
  m += "--b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n";
  QByteArray raw(6000, Qt::Uninitialized);
  for (char& c : raw) c = static_cast<char>(rng.bounded(256));
  const QByteArray b64 = raw.toBase64();
  for (qsizetype p = 0; p < b64.size(); p += 76) m += b64.mid(p, 76) + "\r\n";
  m += "--b--\r\n";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int messages = argc > 1 ? atoi(argv[1]) : 20000;
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  QTemporaryDir root;
  qputenv("TORVEL_HOME", root.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());

  Session session;
  session.CurrentUser = QStringLiteral("bench");
  session.Authenticated = QStringLiteral("True");
  NoPrompts prompts;
  MailStore store(session, prompts);
  const QString mail = session.UserMailDir();

  const int folderCount = 10;
  QStringList folders;
  QRandomGenerator rng(1234);
  qint64 bytes = 0;
  for (int f = 0; f < folderCount; ++f) {
    const QString folder = QStringLiteral("Folder%1").arg(f);
    folders << folder;
    QDir().mkpath(mail + "/" + folder);
    QByteArray index;
    for (int i = f; i < messages; i += folderCount) {
      const qint32 n = i / folderCount + 1;
      const QByteArray m = MakeMessage(rng, i);
      bytes += m.size();
      QFile file(mail + "/" + folder + "/" + MessageFileName(n));
      if (!file.open(QIODevice::WriteOnly) || file.write(m) != m.size()) return 1;
      IndexRecord r;
      r.MsgNumber = static_cast<qint16>(n);
      r.Subject = QStringLiteral("About %1").arg(i);
      r.Correspondent = QStringLiteral("Sender");
      index += EncodeIndexRecord(r);
    }
    QFile idx(mail + "/" + folder + "/contents.tbl");
    if (!idx.open(QIODevice::WriteOnly) || idx.write(index) != index.size()) return 1;
  }
  std::printf("store: %d messages, %.1f MB in %d folders\n", messages, bytes / 1e6, folderCount);

  const QString absent = QStringLiteral("xylophone-quartz");
  MessageSearch search(store);
  int hits = 0;
  QObject::connect(&search, &MessageSearch::Found, [&](const SearchHit&) { ++hits; });
  auto runSearch = [&] {
    QElapsedTimer t;
    t.start();
    search.SearchAllFolders(absent, folders);
    search.Wait();
    return t.nsecsElapsed() / 1e6;
  };
  auto runGrep = [&] {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("grep"), {QStringLiteral("-rliF"), absent, mail});
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
  };
  runSearch();
  runGrep();  // warm-up: both read from the page cache from here on
  std::vector<double> ours, grep;
  for (int r = 0; r < runs; ++r) {
    ours.push_back(runSearch());
    grep.push_back(runGrep());
  }
  std::printf("SearchAllFolders, absent text: median %.1f ms (min %.1f) over %d runs, %d found\n",
              Median(ours), *std::min_element(ours.begin(), ours.end()), runs, hits);
  std::printf("grep -rliF, absent text:       median %.1f ms (min %.1f) over %d runs\n", Median(grep),
              *std::min_element(grep.begin(), grep.end()), runs);
  return 0;
}
