// Runs random moves and index rewrites on an account until it is killed. The crash
// test kills it at random moments and then checks the store.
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
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    const QString from = folders[rng.bounded(folders.size())];
    const QList<torvel::IndexRecord> recs = store.ReadIndex(from);
    if (recs.isEmpty()) continue;
    const qint32 number = recs[rng.bounded(recs.size())].MsgNumber;
    const int op = rng.bounded(10);
    QString error;
    if (op < 5) {
      store.MoveMessage(folders[rng.bounded(folders.size())], number, from, &error);
    } else if (op < 8) {
      store.SetReadFlag(from, number, rng.bounded(2) ? -1 : 0);
    } else if (op < 9) {
      store.AddStatusLetter(from, number, QString(QLatin1Char("RAFQ"[rng.bounded(4)])));
    } else {
      store.SetAllReadFlags(from, rng.bounded(2) ? -1 : 0);
    }
  }
}
