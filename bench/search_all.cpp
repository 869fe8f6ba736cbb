// Searching every folder: a store of 20 000 messages (about 240 MB; a third with base64
// text, a third quoted-printable, a third 8-bit, non-Latin subjects in encoded words,
// most with a base64 attachment) is written into a throw-away account and, the same
// messages, into a maildir for notmuch. Measured:
//   - the build of the search index (SearchIndex, every folder brought in step) against
//     `notmuch new` over the maildir;
//   - each query as a whole search through MessageSearch with the index (what the
//     window gets), the index's own answer (SearchIndex::Find), the scan of the stored
//     files (MessageSearch without index), `grep -rliF` and `notmuch search`, side by
//     side in every run, median of the runs;
//   - the index's size against the readable text it covers.
// Queries: an absent text, a rare word (one message, in its base64 body), a common word
// (in every message) and a 3-letter fragment (notmuch, being word-based, is asked for
// the fragment as a prefix: it has no answer for text inside a word).
//
//   search_all [messages] [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "reading/Search.h"
#include "reading/SearchIndex.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "transport/MailMessage.h"

using namespace torvel;

namespace {

// Gives an instant answer to every prompt, so the searches run unattended and no dialog enters the
// timings.
class NoPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString&, const QString&, Buttons, Icon) override { return Answer::OK; }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

// An empty vector gives -1, which happens for notmuch's times when it is not installed. An even
// count gives the upper of the two middle values.
double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// MakeMessage draws from this list with a fixed bound of 12, so the bound has to change with the
// list. The queries depend on it too: "budget" is the common word, and "edu" occurs only inside
// "schedule".
const char* kWords[] = {"meeting", "report", "budget", "holiday", "invoice", "garden",
                        "schedule", "project", "weather", "coffee", "letter", "train"};
// Chosen by i % 5 both in MakeMessage and for the index record in main, so a message's header and
// its record carry the same subject. A change in length must be made in both places.
const char* kSubjects[] = {"Встреча по бюджету", "会議の予定", "Συνάντηση για τον προϋπολογισμό",
                           "Réunion café", "Planning"};
const char* kRare = "zephyrine";
// Message 7777 lands in Folder7 as number 778. As 7777 % 3 is 1, its body is quoted-printable,
// where the word's letters stand unchanged. A store of 7777 messages or fewer does not contain the
// word at all.
constexpr int kRareMessage = 7777;

// Wraps the text as a base64 encoded word, which keeps the header line pure ASCII whatever script
// the subject is in.
QByteArray EncodedWord(const QString& text) {
  return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// A message of about 12 KB: headers, about 40 lines of text (base64, quoted-printable or
// 8-bit), a base64 attachment on four messages of five.
QByteArray MakeMessage(QRandomGenerator& rng, int i, QDateTime* date) {
  // The number makes every subject different. The date, handed back for the index record, moves on
  // 3607 seconds per message, so dates rise with i and 20,000 messages span about 835 days.
  const QString subject = QString::fromUtf8(kSubjects[i % 5]) + QStringLiteral(" %1").arg(i);
  *date = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 3607);
  QByteArray m = "From: Sender " + QByteArray::number(i % 97) + " <s" + QByteArray::number(i % 97) +
                 "@example.com>\r\nTo: tester@example.com\r\nSubject: " + EncodedWord(subject) + "\r\nDate: " +
                 date->toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <m" + QByteArray::number(i) +
                 "@bench.example>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n";
  // The text is built first and encoded afterwards, so all three encodings carry the same kind of
  // content and differ only in how a reader must decode it.
  QByteArray text;
  for (int l = 0; l < 40; ++l) {
    for (int w = 0; w < 10; ++w) text += QByteArray(kWords[rng.bounded(12)]) + ' ';
    // One line holds non-ASCII letters, so the quoted-printable bodies contain real escapes and
    // the 8-bit ones real UTF-8 bytes.
    if (l == 7) text += "Grüße, café crème ";
    text += "\r\n";
  }
  if (i == kRareMessage) text += QByteArray("A ") + kRare + " was seen.\r\n";
  // Since 3 and the 10 folders share no factor, every encoding turns up in each folder. The i % 5
  // choices do follow the folder: Folder0 and Folder5 hold the messages without an attachment.
  switch (i % 3) {
    case 0: {
      m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
      const QByteArray b = text.toBase64();
      // MIME allows at most 76 characters on a line of base64.
      for (qsizetype p = 0; p < b.size(); p += 76) m += b.mid(p, 76) + "\r\n";
      break;
    }
    case 1: {
      m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
      QByteArray q;
      for (char c : text) {
        // char may be signed, and then bytes from 128 up would compare as negative and go out
        // unescaped. With the cast, "ü" becomes =C3=BC and "=" becomes =3D, while line ends pass
        // through as they are.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 128 || c == '=') q += '=' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        else q += c;
      }
      m += q;
      break;
    }
    default:
      m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
  }
  if (i % 5 != 0) {
    m += "--b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    // The loop below sets every byte, so the buffer need not be cleared first. 6000 random bytes
    // become 8000 base64 characters on 106 lines: bulk that a scan of the files must get through
    // though it holds no readable text.
    QByteArray raw(6000, Qt::Uninitialized);
    for (char& c : raw) c = static_cast<char>(rng.bounded(256));
    const QByteArray b64 = raw.toBase64();
    for (qsizetype p = 0; p < b64.size(); p += 76) m += b64.mid(p, 76) + "\r\n";
  }
  m += "--b--\r\n";
  return m;
}

double Time(const std::function<void()>& fn) {
  QElapsedTimer t;
  t.start();
  fn();
  return t.nsecsElapsed() / 1e6;
}

// A program's time and its standard output.
double RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
  QProcess p;
  // Error output is kept apart because callers count the lines of standard output as hits, and a
  // warning would be counted as one.
  p.setProcessChannelMode(QProcess::SeparateChannels);
  // The time includes starting the process, which grep and notmuch pay on each query and the
  // searches inside this process do not.
  const double ms = Time([&] {
    p.start(program, args);
    p.waitForFinished(-1);
  });
  if (out) *out = p.readAllStandardOutput();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int messages = argc > 1 ? atoi(argv[1]) : 20000;
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  QTemporaryDir root;
  // Both variables are set before the session and the store are created, so that the account lies
  // in the temporary directory, which is removed at the end.
  qputenv("TORVEL_HOME", root.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());

  Session session;
  session.CurrentUser = QStringLiteral("bench");
  session.Authenticated = QStringLiteral("True");
  NoPrompts prompts;
  MailStore store(session, prompts);
  const QString mail = session.UserMailDir();
  const QString maildir = root.path() + "/maildir";
  // A maildir consists of these three directories; the messages all go into cur.
  for (const char* sub : {"/cur", "/new", "/tmp"}) QDir().mkpath(maildir + sub);

  const int folderCount = 10;
  QStringList folders;
  QList<SearchFolder> plan;
  // A fixed seed gives the same store on every run with the same number of messages, so results
  // can be compared.
  QRandomGenerator rng(1234);
  qint64 bytes = 0;
  for (int f = 0; f < folderCount; ++f) {
    const QString folder = QStringLiteral("Folder%1").arg(f);
    folders << folder;
    QDir().mkpath(mail + "/" + folder);
    // The same folders are kept in two forms: names for MessageSearch, names with directories for
    // direct calls to SearchIndex.
    plan << SearchFolder{folder, mail + "/" + folder};
    QByteArray index;
    // Messages are dealt out in turn: message i goes to folder i % 10 with number i / 10 + 1, so
    // 20,000 messages give each folder the numbers 1 to 2000. The number must fit the record's
    // qint16.
    for (int i = f; i < messages; i += folderCount) {
      const qint32 n = i / folderCount + 1;
      QDateTime date;
      const QByteArray m = MakeMessage(rng, i, &date);
      bytes += m.size();
      QFile file(mail + "/" + folder + "/" + MessageFileName(n));
      if (!file.open(QIODevice::WriteOnly) || file.write(m) != m.size()) return 1;
      // In a maildir name, ":2," introduces the flags and S marks the message as seen. Using i
      // rather than n keeps names unique, as all folders share this one directory.
      QFile copy(maildir + QStringLiteral("/cur/%1.bench:2,S").arg(i));
      if (!copy.open(QIODevice::WriteOnly) || copy.write(m) != m.size()) return 1;
      IndexRecord r;
      r.MsgNumber = static_cast<qint16>(n);
      // Seconds since 1970 become days, then the day count is shifted: 2020-01-01 is day 18262 and
      // is stored as 43831.
      r.MsgDate = date.toSecsSinceEpoch() / 86400.0 + 25569.0;
      r.Subject = QString::fromUtf8(kSubjects[i % 5]) + QStringLiteral(" %1").arg(i);
      r.Correspondent = QStringLiteral("Sender %1").arg(i % 97);
      index += EncodeIndexRecord(r);
    }
    QFile idx(mail + "/" + folder + "/contents.tbl");
    if (!idx.open(QIODevice::WriteOnly) || idx.write(index) != index.size()) return 1;
  }
  std::printf("store: %d messages, %.1f MB in %d folders (and the same as a maildir)\n", messages, bytes / 1e6,
              folderCount);

  // ---- the builds ----
  const QString indexPath = mail + "/" + kSearchIndexName;
  SearchIndex index;
  // Stays false throughout: the index calls take a stop flag, but nothing here is cancelled.
  std::atomic_bool stop(false);
  // Opening, bringing in all folders and optimizing are timed as one, so the figure covers
  // everything needed before the first query, as notmuch's does.
  const double build = Time([&] {
    index.Open(indexPath);
    for (const SearchFolder& f : plan) index.SyncFolder(f, stop);
    index.Optimize();
  });
  std::printf("index build: %.0f ms\n", build);

  const QString notmuch = QStandardPaths::findExecutable(QStringLiteral("notmuch"));
  const QString config = root.path() + "/notmuch-config";
  if (!notmuch.isEmpty()) {
    QFile c(config);
    c.open(QIODevice::WriteOnly);
    // New messages get no tags and no tag excludes a message from results, so notmuch's work is
    // limited to indexing and searching.
    c.write("[database]\npath=" + maildir.toUtf8() +
            "\n[user]\nname=Bench\nprimary_email=bench@example.com\n[new]\ntags=\n[search]\nexclude_tags=\n"
            "[maildir]\nsynchronize_flags=false\n");
    c.close();
    // Child processes inherit this, so the searches further down use the same configuration as the
    // build.
    qputenv("NOTMUCH_CONFIG", config.toUtf8());
    const double nm = RunTool(notmuch, {QStringLiteral("new"), QStringLiteral("--quiet")});
    std::printf("notmuch new: %.0f ms\n", nm);
    std::printf("build goal (within 2x notmuch new): %s (%.2fx)\n", build <= 2 * nm ? "met" : "NOT met", build / nm);
  } else {
    std::printf("notmuch: not installed, left out\n");
  }

  // ---- the size ----
  qint64 textBytes = 0;
  for (const SearchFolder& f : plan)
    for (const QString& name : QDir(f.Dir).entryList({QStringLiteral("*.MSG")}, QDir::Files)) {
      QFile file(f.Dir + "/" + name);
      file.open(QIODevice::ReadOnly);
      const SearchText t = SearchableText(MailMessage::FromBytes(file.readAll()));
      // Sizes are taken after decoding and in UTF-8, so attachments' encoded bulk and base64
      // overhead do not flatter the index's ratio.
      textBytes += t.Head.toUtf8().size() + t.Body.toUtf8().size() + t.Names.toUtf8().size();
    }
  index.Close();  // the journal goes into the file
  qint64 indexBytes = 0;
  // A missing -wal file counts as 0, so the sum is right whether or not one is left after closing.
  for (const char* s : {"", "-wal"}) indexBytes += QFileInfo(indexPath + QLatin1String(s)).size();
  std::printf("readable text: %.1f MB, index: %.1f MB (%.2fx the text)\n", textBytes / 1e6, indexBytes / 1e6,
              double(indexBytes) / textBytes);
  index.Open(indexPath);

  // ---- the queries ----
  struct Query {
    const char* what;
    QString text;
    QString notmuchQuery;
  };
  // The fragment is sought inside words by the other searches but as a prefix by notmuch. No word
  // in kWords begins with "edu", so notmuch's count differs there by design.
  const QList<Query> queries = {
      {"absent text", QStringLiteral("xylophone-quartz"), QStringLiteral("xylophone-quartz")},
      {"rare word", QString::fromLatin1(kRare), QString::fromLatin1(kRare)},
      {"common word", QStringLiteral("budget"), QStringLiteral("budget")},
      {"3-letter fragment", QStringLiteral("edu"), QStringLiteral("edu*")},
  };
  MessageSearch withIndex(store), scan(store);
  int found = 0;
  // Both searches add to the one counter, so it is reset before each search and read only after
  // Wait. With the index, hits can come singly or as a list, and both signals have to be counted.
  QObject::connect(&withIndex, &MessageSearch::Found, [&](const SearchHit&) { ++found; });
  QObject::connect(&withIndex, &MessageSearch::FoundAll, [&](const QList<SearchHit>& hits) { found += int(hits.size()); });
  QObject::connect(&scan, &MessageSearch::Found, [&](const SearchHit&) { ++found; });
  bool goal = true;
  std::printf("\n%-18s %8s %8s %8s %8s %9s %8s   (median ms of %d runs; found)\n", "query", "window", "index",
              "scan", "grep", "notmuch", "ratio", runs);
  for (const Query& q : queries) {
    std::vector<double> w, ix, sc, gr, nm;
    int wFound = 0, ixFound = 0, scFound = 0, grFound = 0, nmFound = 0;
    // All the methods run one after another within each round, so a slow spell of the machine
    // affects them alike. Round 0 runs in full but its times are dropped, hence runs + 1 rounds.
    for (int r = 0; r <= runs; ++r) {  // run 0 warms the caches
      found = 0;
      const double tw = Time([&] {
        withIndex.SearchAllFolders(q.text, folders, &index);
        withIndex.Wait();
      });
      wFound = found;
      std::optional<QList<SearchHit>> hits;
      const double ti = Time([&] { hits = index.Find(q.text, plan, stop); });
      // No result at all is shown as -1, to be told apart from a search that found 0 messages.
      ixFound = hits ? int(hits->size()) : -1;
      found = 0;
      const double ts = Time([&] {
        scan.SearchAllFolders(q.text, folders);
        scan.Wait();
      });
      scFound = found;
      QByteArray out;
      const double tg = RunTool(QStringLiteral("grep"), {QStringLiteral("-rliF"), q.text, mail}, &out);
      // grep counts files as they are stored: words in base64 bodies stay hidden from it, and it
      // also reads contents.tbl and the search index under the same directory. Its count can
      // therefore differ from the others without anything being amiss.
      grFound = int(out.count('\n'));
      double tn = -1;
      if (!notmuch.isEmpty()) {
        tn = RunTool(notmuch, {QStringLiteral("search"), QStringLiteral("--output=files"), q.notmuchQuery}, &out);
        // With --output=files notmuch prints one line per file, so counting line ends counts
        // messages.
        nmFound = int(out.count('\n'));
      }
      if (r == 0) continue;
      w.push_back(tw);
      ix.push_back(ti);
      sc.push_back(ts);
      gr.push_back(tg);
      if (tn >= 0) nm.push_back(tn);
    }
    const double mw = Median(w), mn = Median(nm);
    // Both limits apply when notmuch is there: 12 ms against notmuch's 5 ms misses the goal
    // although it is under 50, because 12 is more than 10. Without notmuch only the 50 ms limit
    // counts.
    const bool met = mw < 50 && (nm.empty() || mw <= 2 * mn);
    // One query that misses is enough to fail the overall goal, and later ones cannot restore it.
    goal = goal && met;
    std::printf("%-18s %8.1f %8.1f %8.1f %8.1f %9.1f %7.2fx   found: window %d, index %d, scan %d, grep %d, notmuch %d%s\n",
                q.what, mw, Median(ix), Median(sc), Median(gr), mn, nm.empty() ? 0.0 : mw / mn, wFound, ixFound,
                scFound, grFound, nmFound, met ? "" : "  <- goal not met");
  }
  std::printf("\nquery goal (every query under 50 ms and within 2x notmuch, through the window's search): %s\n",
              goal ? "met" : "NOT met");
  // The exit status does not depend on the goals; a script has to read the printed verdicts.
  return 0;
}
