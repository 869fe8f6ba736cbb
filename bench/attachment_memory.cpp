// Peak memory of showing and of saving a stored message with a large attachment,
// against the size of the message file. Each step runs in a process of its own.
// Usage: attachment_memory [megabytes [base64|uuencode|binhex]]      (default 100 base64)
// "show" reads the message by value as the display does; "save" also saves its last
// part.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "transport/MailMessage.h"
#include "transport/MimeCodec.h"

using namespace torvel;

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void WriteMessage(const QString& path, int megabytes, const QByteArray& encoding) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  const QByteArray name = encoding == "uuencode" ? "x-uuencode" : encoding == "binhex" ? "mac-binhex40" : "base64";
  f.write("From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: big\r\n"
          "Date: Tue, 10 Dec 1996 14:22:33 +1000\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
          "Content-Type: text/plain\r\n\r\nThe attachment.\r\n--b1\r\n"
          "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
          "Content-Transfer-Encoding: " + name + "\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n");
  QByteArray chunk(57 * 1024, '\0');
  for (int i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 7 + 3);
  const qint64 total = qint64(megabytes) << 20;
  if (name == "base64") {
    for (qint64 done = 0; done < total; done += chunk.size()) {
      const QByteArray b = chunk.toBase64();
      for (qsizetype at = 0; at < b.size(); at += 76) f.write(b.mid(at, 76) + "\r\n");
    }
  } else {
    // Encoded whole here (this process is not measured).
    QByteArray data;
    data.reserve(total + chunk.size());
    for (qint64 done = 0; done < total; done += chunk.size()) data += chunk;
    f.write(mime::Encode(data, name == "x-uuencode" ? mime::Encoding::UUEncode : mime::Encoding::BinHex, false,
                         QStringLiteral("big.bin")));
  }
  f.write("--b1--\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 5 && QByteArray(argv[1]) == "--write") {  // --write path megabytes encoding: the message alone
    WriteMessage(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argv[4]);
    return 0;
  }
  if (argc >= 4 && QByteArray(argv[1]) == "--step") {
    const QByteArray step = argv[2];
    // Shown: the headers, the first text and the list of parts.
    const MailMessage m = MailMessage::FromFile(QString::fromLocal8Bit(argv[3]));
    const QString text = m.BodyLines(-1).value(0);
    for (int i = 0; i < m.PartCount(); ++i) m.PartFields(i);
    if (step == "save") m.DecodeToFile(m.PartCount() - 1, QString::fromLocal8Bit(argv[3]) + QStringLiteral(".out"));
    std::printf("%ld\n", PeakKb());
    return 0;
  }
  const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 100;
  const QByteArray encoding = argc > 2 ? QByteArray(argv[2]) : QByteArray("base64");
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/MS00000001.MSG");
  {
    // Written by a process of its own: a step's peak counts the memory its process had
    // when it was forked, so this one stays small.
    QProcess w;
    w.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--write"), path, QString::number(megabytes), QString::fromLatin1(encoding)});
    w.waitForFinished(-1);
  }
  const double fileMb = QFile(path).size() / 1048576.0;
  std::printf("message file %.1f MB (attachment %d MB, %s)\n", fileMb, megabytes, encoding.constData());
  for (const char* step : {"show", "save"}) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--step"), QLatin1String(step), path});
    p.waitForFinished(-1);
    const double peakMb = p.readAllStandardOutput().trimmed().toLong() / 1024.0;
    std::printf("%-5s peak %8.1f MB  %5.2f times the file\n", step, peakMb, peakMb / fileMb);
  }
  return 0;
}
