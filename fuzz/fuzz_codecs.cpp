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

// Fed in pieces of a size taken from the input, the decoders agree with a whole decode.
void InPieces(const QByteArray& in) {
  const qsizetype piece = in.isEmpty() ? 1 : 1 + static_cast<unsigned char>(in[0]) % 97;
  QByteArray whole, out;
  auto sink = [&](const char* d, qsizetype n) {
    out.append(d, n);
    return true;
  };
  const bool binhexOk = binhex::Decode(in, &whole);
  binhex::Decoder b(sink);
  bool ok = true;
  for (qsizetype at = 0; ok && at < in.size(); at += piece) ok = b.Feed(in.constData() + at, qMin(piece, in.size() - at));
  ok = ok && b.Finish();
  if (ok != binhexOk || (ok && out != whole)) std::abort();
  out.clear();
  const bool uuOk = mime::UUDecode(in, &whole, nullptr);
  mime::UUDecoder u(sink);
  for (qsizetype at = 0; at < in.size(); at += piece) u.Feed(in.constData() + at, qMin(piece, in.size() - at));
  if (u.Finish() != uuOk || (uuOk && out != whole)) std::abort();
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
  InPieces(in);
  // Round trips.
  if (binhex::Decode(binhex::Encode(in, QStringLiteral("data.bin")), &out)) Same(out, in);
  else std::abort();
  if (mime::UUDecode(mime::UUEncode(in, QStringLiteral("data.bin")), &out, &name)) Same(out, in);
  else std::abort();
  if (mime::Decode(mime::QuotedPrintableEncode(in, false), mime::Encoding::QuotedPrintable, &out)) Same(out, in);
  else std::abort();
  return 0;
}
