// How fast stored messages are read: the path of re-indexing and of the message
// list. Reads every message of the test corpus (or of the directory given) many times.
//
//   transport_parse [directory] [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

#include "transport/MailMessage.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TORVEL_CORPUS_DIR);
  const int rounds = argc > 2 ? atoi(argv[2]) : 200;
  const QStringList files = QDir(dir).entryList(QDir::Files);
  qint64 bytes = 0;
  int messages = 0;
  QElapsedTimer timer;
  timer.start();
  for (int r = 0; r < rounds; ++r) {
    for (const QString& name : files) {
      const torvel::MailMessage t = torvel::MailMessage::FromFile(QDir(dir).filePath(name));
      bytes += t.HeaderText.size() + t.HeaderSubject.size() + t.PartCount();
      ++messages;
    }
  }
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  std::printf("%d messages read in %.1f ms: %.3f ms per message\n", messages, ms, ms / qMax(1, messages));
  return bytes >= 0 ? 0 : 1;
}
