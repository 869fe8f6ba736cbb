// Runs random store operations on an account until it is killed: moves, read flags,
// status letters, Change Subject, record removal and re-indexing. Before each it
// prints the operation's name, so the crash test knows what a kill interrupted. The
// crash test kills it at random moments and then checks the store.
#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"

namespace {
class SilentPrompts : public torvel::UserPrompts {
 public:
  torvel::Answer MsgBox(const QString&, const QString&, torvel::Buttons, torvel::Icon) override {
    return torvel::Answer::OK;
  }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const torvel::FileRequest&) override { return std::nullopt; }
};

// The subject of the record the helper adds and removes again (no file of its own).
const QString kScratchSubject = QStringLiteral("scratch record");

void Say(const char* what) {
  std::puts(what);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) return 2;
  torvel::Session session;
  session.CurrentUser = QString::fromLocal8Bit(argv[1]);
  session.Authenticated = QStringLiteral("True");
  session.Settings.ConfirmRead = QStringLiteral("True");
  SilentPrompts prompts;
  torvel::MailStore store(session, prompts);
  QRandomGenerator rng(static_cast<quint32>(QByteArray(argv[2]).toUInt()));
  const QStringList folders = QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','));

  // What the program does after log-on, and the helper's own leftover.
  store.RepairStore();
  for (const QString& f : folders)
    store.RewriteIndex(f, torvel::kRemoveScratch,
                       [](torvel::IndexRecord& r) { return r.Subject != kScratchSubject; });
  Say("ready");
  for (;;) {
    const QString from = folders[rng.bounded(folders.size())];
    const QList<torvel::IndexRecord> recs = store.ReadIndex(from);
    if (recs.isEmpty()) continue;
    const torvel::IndexRecord rec = recs[rng.bounded(recs.size())];
    const qint32 number = rec.MsgNumber;
    const int op = rng.bounded(20);
    QString error;
    if (op < 8) {
      Say("move");
      store.MoveMessage(folders[rng.bounded(folders.size())], number, from, &error);
    } else if (op < 11) {
      Say("read flag");
      store.SetReadFlag(from, number, rng.bounded(2) ? -1 : 0);
    } else if (op < 12) {
      Say("status letter");
      store.AddStatusLetter(from, number, QString(QLatin1Char("RAFQ"[rng.bounded(4)])));
    } else if (op < 13) {
      Say("all read flags");
      store.SetAllReadFlags(from, rng.bounded(2) ? -1 : 0);
    } else if (op < 16) {
      // As Change Subject does it; the subject keeps the message's id in front.
      Say("change subject");
      const QString subject = rec.Subject.section(QLatin1Char(' '), 0, 1) +
                              QStringLiteral(" changed %1").arg(rng.bounded(1000));
      store.RewriteIndex(from, torvel::kRemoveScratch, [&](torvel::IndexRecord& r) {
        if (r.MsgNumber == number) r.Subject = subject;
        return true;
      });
    } else if (op < 19) {
      // A record of a number no file has, removed again.
      Say("remove record");
      torvel::IndexRecord scratch;
      scratch.Subject = kScratchSubject;
      scratch.MsgNumber = 32000;
      if (store.AppendIndexRecord(from, scratch)) store.RemoveIndexRecord(from, 32000);
    } else {
      Say("reindex");
      store.ReindexFolder(from);
    }
  }
}
