// One retrieval of the test server's user into the data root the environment names,
// as the program does it. The crash test kills it at random moments.
// Usage: retrieval_crash_helper USER PASSWORD SERVER
#include <QCoreApplication>

#include <cstdio>

#include "RetrievalFixture.h"
#include "retrieval/Retrieval.h"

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
  session.Vault = std::make_shared<torvel::test::MemoryVault>();
  session.CurrentUser = QString::fromLocal8Bit(argv[1]);
  session.CurrentPassword = QString::fromLocal8Bit(argv[2]);
  session.Authenticated = QStringLiteral("True");
  session.Settings.POP3 = QString::fromLocal8Bit(argv[3]);
  session.Settings.LeaveMailOnServer = QStringLiteral("False");
  SilentPrompts prompts;
  torvel::MailStore store(session, prompts);
  torvel::test::RecordingStatus status;
  torvel::RetrievalHost host;
  torvel::MailRetrieval retrieval(session, store, prompts, status, host);
  retrieval.RetrieveMail(QStringLiteral("retreive"));
  std::puts(qPrintable(status.shown.join(QLatin1Char('\n'))));
  return 0;
}
