// Filling the message list from a full folder: an index of 32 768 records is written
// into a throw-away account, then the time to read the index alone is set against the
// time FillMessageList takes (read, sort, show) for each sort order.
//
//   list_fill [records] [runs]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

// Stands in for the user: every prompt is answered at once, OK for message boxes and nothing for
// the other two, so no dialog can halt the run or add waiting time to a measurement.
class NoPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString&, const QString&, Buttons, Icon) override { return Answer::OK; }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

// Takes the vector by value because sorting reorders it. With an even count the upper of the two
// middle values is returned: four values give v[2]. The vector must hold at least one value, which
// main ensures by raising runs to 1 or more.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs f the given number of times, timing each run by itself, and returns the median in
// milliseconds, so one slow run, such as the first on cold caches, does not distort the figure.
template <typename F>
double TimeMs(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    f();
    t.push_back(timer.nsecsElapsed() / 1e6);
  }
  return Median(t);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root;
  qputenv("TORVEL_HOME", (root.path() + "/home").toUtf8());
  qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
  // The platform has to be settled before QApplication is constructed, since its constructor loads
  // the platform plugin. One already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The upper bound comes from the message number, a qint16 counted from 0: 32768 records end at
  // 32767, the largest value it can hold.
  const int records = argc > 1 ? std::clamp(atoi(argv[1]), 1, 32768) : 32768;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

  Session session;
  session.CurrentUser = QStringLiteral("bench");
  session.Authenticated = QStringLiteral("True");
  session.CurrentFolder = QStringLiteral("Inbox");
  QDir().mkpath(session.UserMailDir() + QStringLiteral("/Inbox"));
  NoPrompts prompts;
  MailStore store(session, prompts);

  // The index: random dates over thirty years, subjects and senders from small pools
  // so that many keys are equal.
  QRandomGenerator rng(1997);
  QByteArray index;
  index.reserve(qsizetype(records) * kIndexRecordSize);
  const double from = ToDateSerial(QDateTime(QDate(1990, 1, 1), QTime(0, 0)));
  for (int i = 0; i < records; ++i) {
    IndexRecord r;
    r.MsgRead = rng.bounded(2) ? -1 : 0;
    // Dates are counted in days, so the random second is divided by 86400.0 to give a day with its
    // fraction. Thirty years are 946,080,000 seconds, which still fits in an int.
    r.MsgDate = from + rng.bounded(30 * 365 * 86400) / 86400.0;
    r.Subject = QStringLiteral("Subject %1 about item %2").arg(rng.bounded(5000)).arg(i);
    r.Status = rng.bounded(10) == 0 ? QStringLiteral("R") : QString();
    // A single arg() call replaces both %1 marks, so name and address carry the same number.
    r.Correspondent = QStringLiteral("Sender %1 <user%1@example.com>").arg(rng.bounded(800));
    r.ReplyAddress = r.Correspondent;
    r.MsgNumber = static_cast<qint16>(i);
    index += EncodeIndexRecord(r);
  }
  QFile f(store.IndexPath(QStringLiteral("Inbox")));
  if (!f.open(QIODevice::WriteOnly) || f.write(index) != index.size()) {
    std::fprintf(stderr, "cannot write the index\n");
    return 1;
  }
  // Closing flushes QFile's buffer; ReadIndex below would otherwise find a shorter file.
  f.close();

  QTableView view;
  view.resize(900, 500);
  view.show();
  MessageList list(store, &view);

  const double read = TimeMs(runs, [&] {
    const QList<IndexRecord> all = store.ReadIndex(QStringLiteral("Inbox"));
    // A wrong count ends the run, as a time for a partial read would make the ratios below
    // meaningless.
    if (all.size() != records) std::abort();
  });
  std::printf("records: %d, runs: %d (median)\n", records, runs);
  std::printf("read the index alone:        %8.2f ms\n", read);
  for (const char* order : {"Date", "Subject", "Sender"}) {
    session.Settings.SortOrder = QString::fromLatin1(order);
    const double fill = TimeMs(runs, [&] {
      list.FillMessageList(QStringLiteral("Inbox"));
      QCoreApplication::processEvents();  // the grid paints its visible rows
      // The list has to report one row more than there are records: 32769 for 32768.
      if (list.Rows() != records + 1) std::abort();
    });
    std::printf("FillMessageList by %-8s %8.2f ms   ratio %.2f\n", order, fill, fill / read);
  }
  return 0;
}
