// A message file through parsing: the header fields, every part opened and decoded,
// the written form read again.
#include <QCoreApplication>

#include "transport/MailError.h"
#include "transport/MailTransport.h"

using torvel::MailError;
using torvel::MailTransport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MailTransport t;
  t.MessageText = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    t.ReadMessage(MailTransport::Source::Text);
  } catch (const MailError&) {
    return 0;
  }
  (void)t.HeaderText.size();
  for (int i = 0; i < t.BodyLineCount(); ++i) (void)t.BodyLine(i).size();
  for (int i = 0; i < t.PartCount(); ++i) {
    t.PartIndex = i;
    try {
      t.OpenPart();
      for (int j = 0; j < t.BodyLineCount(); ++j) (void)t.BodyLine(j).size();
      t.DecodePart(MailTransport::Destination::Text);
      (void)t.MessageText.size();
      t.StorePart();
    } catch (const MailError&) {
    }
  }
  try {
    t.WriteMessage(MailTransport::Destination::Text);
  } catch (const MailError&) {
  }
  return 0;
}
