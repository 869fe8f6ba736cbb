// A message through parsing: the header fields, every part read and decoded, the
// bytes read again.
#include <QCoreApplication>

#include "transport/MailError.h"
#include "transport/MailMessage.h"

using torvel::MailError;
using torvel::MailMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MailMessage m =
      MailMessage::FromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  (void)m.HeaderText.size();
  for (int i = -1; i < m.PartCount(); ++i) {
    try {
      (void)m.PartFields(i);
      for (const QString& line : m.BodyLines(i)) (void)line.size();
      m.DecodeBodyAs(i, QString());
      (void)m.BodyText(i).size();
    } catch (const MailError&) {
    }
  }
  (void)m.SourceText().size();
  return 0;
}
