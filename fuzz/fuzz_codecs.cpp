// The BinHex, uuencode and quoted-printable codecs: any text decodes without harm, and
// decoding what was encoded gives the data back.
#include <cstdlib>

#include "transport/BinHex.h"
#include "transport/MimeCodec.h"

using namespace torvel;

namespace {
void Same(const QByteArray& a, const QByteArray& b) {
  if (a != b) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QByteArray out;
  QString name;
  // Any text.
  binhex::Decode(in, &out, &name);
  mime::UUDecode(in, &out, &name);
  mime::Decode(in, mime::Encoding::QuotedPrintable, &out);
  mime::Decode(in, mime::Encoding::Base64, &out);
  // Round trips.
  if (binhex::Decode(binhex::Encode(in, QStringLiteral("data.bin")), &out)) Same(out, in);
  else std::abort();
  if (mime::UUDecode(mime::UUEncode(in, QStringLiteral("data.bin")), &out, &name)) Same(out, in);
  else std::abort();
  if (mime::Decode(mime::QuotedPrintableEncode(in, false), mime::Encoding::QuotedPrintable, &out)) Same(out, in);
  else std::abort();
  return 0;
}
