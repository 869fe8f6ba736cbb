// Times a retrieval of N messages with deletion over POP3S from the test Dovecot, five
// clients in turn on the same number of fresh messages: Torvel's whole retrieval
// (stored, recorded, filed into the Inbox), a raw POP3 client that stores nothing (one
// RETR at a time), the same with its RETRs pipelined as Torvel's are (the limit of the
// wire and the server), the pipelined one writing each message to a file synced before
// its DELE (the least a client that loses nothing does) and, when installed, fetchmail
// (delivering as batch SMTP to /dev/null: a program started per message costs
// fetchmail some 40 ms each). Each row gives wall and CPU time and the wall time
// against the pipelined raw client's and fetchmail's. The "torvel + index" row keeps
// the search index as the program does: its time is the user's wait for the retrieval
// (the messages in the Inbox, the window usable), and a line after it gives the time
// until the index has caught up. Starts and stops the test servers itself.
// Each client runs in several rounds, and each round takes the clients in another order
// (the first after a delivery runs on a colder machine): the table gives the medians.
// Usage: retrieval [--rounds R] [N ...]   (default: 3 rounds; 100 1000; 10000 when asked for)
// TORVEL_BENCH_ONLY=torvel times Torvel alone (for a profiler attached to this process);
// a list of clients separated by commas times those alone ("torvel,torvel + index").
// TORVEL_BENCH_PERF_CTL=FIFO: perf's control fifo, enabled only while Torvel retrieves:
//   mkfifo /tmp/ctl; export TORVEL_BENCH_ONLY=torvel TORVEL_BENCH_PERF_CTL=/tmp/ctl
//   perf record -D -1 --control fifo:/tmp/ctl -g build/bench/retrieval 1000
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <vector>

#include "common/TestMain.h"
#include "common/TestServers.h"
#include "retrieval/Retrieval.h"
#include "core/Session.h"
#include "mainwindow/SearchIndexWiring.h"
#include "store/FileOps.h"
#include "store/MailStore.h"
#include "transport/CurlSession.h"
#include "../tests/retrieval/RetrievalFixture.h"

using namespace torvel;
using namespace torvel::test;

namespace {

constexpr int kUser = 3;

class NoPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString& t, const QString&, Buttons, Icon) override {
    std::fprintf(stderr, "%s\n", qPrintable(t));
    return Answer::OK;
  }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

// Sizes like those of a real mailbox: mostly a few kB, some tens, a few hundreds
// (about 10.7 kB on average).
QByteArray Mail(int k, QRandomGenerator& rng) {
  const int roll = rng.bounded(100);
  const int size = roll < 80 ? rng.bounded(2000, 9000) : roll < 98 ? rng.bounded(9000, 40000) : rng.bounded(40000, 150000);
  QByteArray m = "From: Ann Smith <ann@example.com>\r\nTo: " + TestServers::Address(kUser).toUtf8() +
                 "\r\nSubject: bench message " + QByteArray::number(k) +
                 "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\nMessage-ID: <" + QByteArray::number(k) +
                 "@example.com>\r\n\r\n";
  while (m.size() < size) m += "Some text of a message, long enough to be a line of it, and more.\r\n";
  return m;
}

bool Deliver(int n, QRandomGenerator& rng) {
  TestServers::ClearMailbox(kUser);
  for (int k = 1; k <= n; ++k)
    if (!TestServers::Deliver(kUser, Mail(k, rng))) return false;
  return true;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// With TORVEL_BENCH_PERF_CTL naming perf's control fifo (perf record -D -1 --control
// fifo:PATH), the profile covers Torvel's retrieval alone.
void Profiler(bool on) {
  static const QByteArray path = qgetenv("TORVEL_BENCH_PERF_CTL");
  if (path.isEmpty()) return;
  QFile fifo(QFile::decodeName(path));
  if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fifo.write(on ? "enable\n" : "disable\n");
}

struct Timing {
  double wall = -1;
  double cpu = -1;
  // With the search index kept: until it has caught up, from the retrieval's start.
  double indexWall = -1;
  double indexCpu = -1;
};

// withIndex: the search index kept as the program keeps it (its wiring on the store).
Timing Torvel(int n, bool withIndex = false) {
  QTemporaryDir home;
  UseFreshHome(home.path());
  Session session;
  session.Vault = std::make_shared<MemoryVault>();
  session.CurrentUser = TestServers::User(kUser);
  session.CurrentPassword = TestServers::Password(kUser);
  session.Authenticated = QStringLiteral("True");
  session.Settings.POP3 = TestServers::Pop3sServer();
  session.Settings.LeaveMailOnServer = QStringLiteral("False");
  QDir().mkpath(session.UserMailDir());
  for (const char* f : {"Inbox", "temp", "Sent", "Trash"}) QDir(session.UserMailDir()).mkdir(QLatin1String(f));
  NoPrompts prompts;
  MailStore store(session, prompts);
  std::unique_ptr<SearchIndexWiring> index;
  if (withIndex) {
    index = std::make_unique<SearchIndexWiring>(store);
    index->EnsureOpen();
    index->WaitForBuild();
  }
  RecordingStatus status;
  RetrievalHost host;
  MailRetrieval retrieval(session, store, prompts, status, host);
  const double cpu0 = CpuSeconds();
  QElapsedTimer t;
  t.start();
  Profiler(true);
  retrieval.RetrieveMail(QStringLiteral("retreive"));
  Profiler(false);
  Timing r{t.nsecsElapsed() / 1e9, CpuSeconds() - cpu0};
  // The user waits for the retrieval (the messages in the Inbox, the window usable);
  // the index catches up after it.
  if (index) {
    index->WaitForBuild();
    r.indexWall = t.nsecsElapsed() / 1e9;
    r.indexCpu = CpuSeconds() - cpu0;
    if (index->Index().LiveCount() != n)
      std::fprintf(stderr, "the search index holds %lld of %d messages\n", index->Index().LiveCount(), n);
  }
  const int stored = int(store.ReadIndex(QStringLiteral("Inbox")).size());
  if (stored != n || TestServers::MailboxCount(kUser) != 0)
    std::fprintf(stderr, "Torvel stored %d of %d messages\n", stored, n);
  return r;
}

// A raw POP3 client: logs on, lists, fetches every message as fetch does, then deletes
// them all and quits. name: how its complaints begin.
Timing RawClient(int n, const char* name,
                 const std::function<void(transport::CurlSession&, const QMap<int, qint64>&)>& fetch) {
  const double cpu0 = CpuSeconds();
  QElapsedTimer t;
  t.start();
  try {
    transport::CurlSession s(transport::ParseServerText(TestServers::Pop3sServer(), false),
                             TestServers::User(kUser).toUtf8(), TestServers::Password(kUser).toUtf8(), 30);
    s.LogOn();
    const QMap<int, qint64> sizes = s.List();
    fetch(s, sizes);
    s.DeleteMany(sizes.keys());
    s.Quit();
    if (sizes.size() != n) std::fprintf(stderr, "%s saw %d of %d messages\n", name, int(sizes.size()), n);
  } catch (const MailError& e) {
    std::fprintf(stderr, "%s: %s\n", name, qPrintable(e.Text()));
  }
  return Timing{t.nsecsElapsed() / 1e9, CpuSeconds() - cpu0};
}

// One RETR at a time, nothing stored: the wire.
Timing Raw(int n) {
  return RawClient(n, "raw client", [](transport::CurlSession& s, const QMap<int, qint64>& sizes) {
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) s.Retrieve(it.key(), it.value());
  });
}

// The RETRs pipelined as Torvel's are (a window of bytes in flight, the answers read in
// order): the limit of the wire and the server.
Timing RawPipelined(int n) {
  return RawClient(n, "raw pipelined client", [](transport::CurlSession& s, const QMap<int, qint64>& sizes) {
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) s.QueueRetrieve(it.key(), it.value());
    while (s.Pending())
      if (!s.NextAnswer().ok) std::fprintf(stderr, "raw pipelined client: a RETR was refused\n");
  });
}

// The pipelined raw client that also keeps what it fetched, as the least a client that
// loses nothing must: each message written to a new file of its own as it comes, the
// files synced in batches of 250 in the background (side by side, as Torvel syncs a
// batch) while the next ones come, and the rest and their directory synced before the
// DELEs. No parsing, no records, no folders: the floor of a client that stores durably.
Timing RawPipelinedStored(int n) {
  QTemporaryDir dir;
  return RawClient(n, "raw pipelined client, stored", [&dir](transport::CurlSession& s, const QMap<int, qint64>& sizes) {
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) s.QueueRetrieve(it.key(), it.value());
    FileOps files;
    QStringList paths;
    std::future<QString> syncing;  // the batch being synced: its error, if any
    auto synced = [&syncing] {
      if (!syncing.valid()) return;
      if (const QString e = syncing.get(); !e.isEmpty()) std::fprintf(stderr, "raw pipelined client, stored: %s\n", qPrintable(e));
    };
    auto sync = [&files](const QStringList& batch) {
      QString e;
      files.SyncPaths(batch, &e);
      return e;
    };
    while (s.Pending()) {
      const transport::CurlSession::Answer a = s.NextAnswer();
      const QString path = dir.path() + QLatin1Char('/') + QString::number(a.number);
      QString error;
      if (!a.ok || !files.WriteNew(path, a.message, &error)) {
        std::fprintf(stderr, "raw pipelined client, stored: message %d not kept %s\n", a.number, qPrintable(error));
        continue;
      }
      paths << path;
      if (paths.size() < 250) continue;
      synced();
      syncing = std::async(std::launch::async, sync, std::exchange(paths, {}));
    }
    synced();
    if (const QString e = sync(paths + QStringList{dir.path()}); !e.isEmpty())
      std::fprintf(stderr, "raw pipelined client, stored: %s\n", qPrintable(e));
  });
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Timing Fetchmail(int n, const QString& work) {
  const QString fetchmail = QStandardPaths::findExecutable(QStringLiteral("fetchmail"));
  if (fetchmail.isEmpty()) return Timing{};
  const QString rc = work + QStringLiteral("/fetchmailrc");
  QFile f(rc);
  f.open(QIODevice::WriteOnly);
  f.write(QStringLiteral("poll %1 port %2 protocol pop3 no uidl\n  user \"%3\" password \"%4\" ssl sslcertfile \"%5\"\n"
                         "  sslcertck sslcommonname \"localhost\" fetchall nokeep bsmtp \"/dev/null\"\n")
              .arg(TestServers::Get("POP3_HOST"), TestServers::Get("POP3S_PORT"), TestServers::User(kUser),
                   TestServers::Password(kUser), TestServers::Get("CA_FILE"))
              .toUtf8());
  f.close();
  QFile::setPermissions(rc, QFile::ReadOwner | QFile::WriteOwner);
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), work);
  p.setProcessEnvironment(env);
  const double cpu0 = ChildCpuSeconds();
  QElapsedTimer t;
  t.start();
  p.start(fetchmail, {QStringLiteral("-f"), rc, QStringLiteral("--nosyslog"), QStringLiteral("-s"),
                      QStringLiteral("--pidfile"), work + QStringLiteral("/fetchmail.pid")});
  p.waitForFinished(-1);
  const double wall = t.nsecsElapsed() / 1e9;
  if (TestServers::MailboxCount(kUser) != 0) std::fprintf(stderr, "fetchmail left messages on the server\n");
  Q_UNUSED(n);
  return Timing{wall, ChildCpuSeconds() - cpu0};
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  UseFreshHome(root.path() + QStringLiteral("/first"));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QList<int> counts;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, QByteArray(argv[++i]).toInt());
    else counts << QByteArray(argv[i]).toInt();
  }
  if (counts.isEmpty()) counts = {100, 1000};

  const QString servers = root.path() + QStringLiteral("/servers");
  const QString script = QStringLiteral(TORVEL_SOURCE_DIR "/tests/servers/");
  if (QProcess::execute(QStringLiteral("bash"), {script + QStringLiteral("start.sh"), servers}) != 0) {
    std::fprintf(stderr, "the test servers did not start\n");
    return 1;
  }
  qputenv("TORVEL_TEST_SERVERS_ENV", QFile::encodeName(servers + QStringLiteral("/env")));
  if (!TestServers::Load()) return 1;
  TestServers::UseCa();

  QRandomGenerator rng(42);
  const QStringList only = QString::fromLocal8Bit(qgetenv("TORVEL_BENCH_ONLY")).split(QLatin1Char(','), Qt::SkipEmptyParts);
  // Each client in turn on the same number of fresh messages; the table gives each
  // one's wall and CPU time against the pipelined raw client's and fetchmail's wall time.
  struct Client {
    const char* name;
    std::function<Timing(int)> run;
  };
  const QList<Client> clients{
      {"torvel", [](int n) { return Torvel(n); }},
      {"torvel + index", [](int n) { return Torvel(n, true); }},
      {"raw", [](int n) { return Raw(n); }},
      {"raw pipelined", [](int n) { return RawPipelined(n); }},
      {"raw pipelined stored", [](int n) { return RawPipelinedStored(n); }},
      {"fetchmail", [&root](int n) { return Fetchmail(n, root.path()); }},
  };
  std::printf("medians of %d rounds, the clients in another order each round\n", rounds);
  std::printf("%8s  %-22s %9s %9s %12s %13s %13s\n", "N", "client", "wall s", "cpu s", "cpu ms/msg",
              "vs pipelined", "vs fetchmail");
  QList<QPair<int, double>> cpuPerMessage;  // Torvel's, at each N
  for (int n : counts) {
    QHash<QString, QList<Timing>> runs;
    for (int r = 0; r < rounds; ++r)
      for (qsizetype k = 0; k < clients.size(); ++k) {
        const Client& c = clients[(k + r) % clients.size()];
        if (!only.isEmpty() && !only.contains(QLatin1String(c.name))) continue;
        if (!Deliver(n, rng)) return 1;
        runs[QLatin1String(c.name)] << c.run(n);
      }
    QHash<QString, Timing> times;
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
      auto median = [&](double Timing::*field) {
        std::vector<double> v;
        for (const Timing& t : it.value()) v.push_back(t.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      times.insert(it.key(), Timing{median(&Timing::wall), median(&Timing::cpu), median(&Timing::indexWall),
                                    median(&Timing::indexCpu)});
    }
    const Timing pipelined = times.value(QStringLiteral("raw pipelined"));
    const Timing fetch = times.value(QStringLiteral("fetchmail"));
    auto figure = [](double v, double of, int width) {
      return v < 0 || of <= 0 ? QByteArray(width, ' ').replace(width - 1, 1, "-")
                              : QString::number(v / of, 'f', 2).rightJustified(width).toLatin1();
    };
    for (const Client& c : clients) {
      if (!times.contains(QLatin1String(c.name))) continue;
      const Timing t = times.value(QLatin1String(c.name));
      if (t.wall < 0) {
        std::printf("%8d  %-22s %9s   (not installed)\n", n, c.name, "-");
        continue;
      }
      std::printf("%8d  %-22s %9.3f %9s %12s %13s %13s\n", n, c.name, t.wall,
                  t.cpu < 0 ? "-" : qPrintable(QString::number(t.cpu, 'f', 3)),
                  t.cpu < 0 ? "-" : qPrintable(QString::number(t.cpu * 1000 / n, 'f', 3)),
                  figure(t.wall, pipelined.wall, 13).constData(), figure(t.wall, fetch.wall, 13).constData());
    }
    const Timing torvel = times.value(QStringLiteral("torvel"));
    // Flat from 1,000 on (below, the log-on's fixed cost weighs on each message).
    if (torvel.cpu > 0 && n >= 1000) cpuPerMessage << qMakePair(n, torvel.cpu * 1000 / n);
    if (pipelined.wall > 0 && fetch.wall > 0)
      std::printf("%8d  goal (torvel at most 1.25x the pipelined raw client and 0.5x fetchmail): %s\n", n,
                  torvel.wall <= 1.25 * pipelined.wall && torvel.wall <= 0.5 * fetch.wall ? "met" : "not met");
    // What storing alone costs over the wire, and what Torvel costs over storing alone.
    const Timing stored = times.value(QStringLiteral("raw pipelined stored"));
    if (pipelined.wall > 0 && stored.wall > 0 && torvel.wall > 0)
      std::printf("%8d  storing durably alone: %.2fx the pipelined raw client; torvel: %.2fx the raw client that stores\n",
                  n, stored.wall / pipelined.wall, torvel.wall / stored.wall);
    // The same retrieval with the search index kept: the cost of keeping it.
    const Timing kept = times.value(QStringLiteral("torvel + index"));
    if (torvel.wall > 0 && kept.wall > 0 && torvel.cpu > 0) {
      std::printf("%8d  search index kept: %+.1f %% wall, %+.1f %% cpu as the user waits for the retrieval; goal (at most +10 %% wall): %s\n",
                  n, (kept.wall / torvel.wall - 1) * 100, (kept.cpu / torvel.cpu - 1) * 100,
                  kept.wall <= 1.10 * torvel.wall ? "met" : "not met");
      std::printf("%8d  search index caught up %.3f s after the retrieval began (%.3f s after it ended), %.3f s cpu in all\n",
                  n, kept.indexWall, kept.indexWall - kept.wall, kept.indexCpu);
    }
    std::fflush(stdout);
  }
  if (cpuPerMessage.size() > 1) {
    double least = cpuPerMessage.first().second, most = least;
    QStringList each;
    for (const auto& [n, ms] : cpuPerMessage) {
      least = std::min(least, ms);
      most = std::max(most, ms);
      each << QStringLiteral("%1 ms at %2").arg(ms, 0, 'f', 3).arg(n);
    }
    std::printf("torvel cpu per message: %s; flat (the largest at most 1.25x the smallest): %s\n",
                qPrintable(each.join(QStringLiteral(", "))), most <= 1.25 * least ? "met" : "not met");
  }
  TestServers::ClearMailbox(kUser);
  QProcess::execute(QStringLiteral("bash"), {script + QStringLiteral("stop.sh"), servers});
  return 0;
}
