/*
 * Turns message bytes into their transfer-encoded form and back, and turns bytes in a declared
 * character set, or headers with encoded words, into QString. Decode() and Encode() switch on
 * Encoding: base64 in both directions and quoted-printable decoding go to GMime, BinHex goes to
 * the binhex functions, and the rest is done here. Uudecoding runs through UUDecoder, which takes
 * text by Feed() and must be closed by Finish() to deliver its last bytes. Header decoding ends in
 * CharsetToString(), which falls back to GuessToString() when the name is of no help.
 */
#include "transport/MimeCodec.h"

#include <QRegularExpression>

#include <cstring>
#include <utility>

#include <gmime/gmime.h>
#include <iconv.h>

#include <QList>
#include <QStringDecoder>
#include <cerrno>
#include <mutex>
#include <vector>

#include "transport/BinHex.h"
#include "util/Cp1252.h"

namespace torvel::mime {

void EnsureGMime() {
  // Threads that arrive together wait here until the one initialisation is done.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

Encoding EncodingFromName(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("base64")) return Encoding::Base64;
  if (n == QLatin1String("quoted-printable")) return Encoding::QuotedPrintable;
  if (n == QLatin1String("x-uuencode") || n == QLatin1String("uuencode") || n == QLatin1String("x-uue"))
    return Encoding::UUEncode;
  if (n == QLatin1String("mac-binhex40") || n == QLatin1String("x-binhex40") || n == QLatin1String("binhex40"))
    return Encoding::BinHex;
  return Encoding::Identity;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison.
bool IsAscii(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

QByteArray ToCrlf(const QByteArray& bytes) {
  QByteArray out;
  out.reserve(bytes.size() + bytes.size() / 32 + 2);
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      out.append("\r\n");
      // The LF of a CR LF pair is skipped, so the pair gives one break; text already in CR LF form
      // comes out unchanged.
      if (i + 1 < n && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.append(c);
    }
  }
  return out;
}

namespace {

// Codes the whole input in one step. The flush call also writes what a partial last group leaves
// behind, such as base64 padding, so the state is not used again.
QByteArray GMimeCode(const QByteArray& in, GMimeContentEncoding encoding, bool encode) {
  EnsureGMime();
  GMimeEncoding state;
  if (encode)
    g_mime_encoding_init_encode(&state, encoding);
  else
    g_mime_encoding_init_decode(&state, encoding);
  std::vector<char> out(g_mime_encoding_outlen(&state, static_cast<size_t>(in.size())) + 16);
  const size_t n = g_mime_encoding_flush(&state, in.constData(), static_cast<size_t>(in.size()), out.data());
  return QByteArray(out.data(), static_cast<qsizetype>(n));
}

// Zero becomes a backquote instead of a blank, which could be lost at a line end; the decoder's (c
// - 32) & 63 maps both to 0.
inline char UUChar(unsigned v) { return v == 0 ? '`' : static_cast<char>((v & 63) + 32); }

}  // namespace

QByteArray QuotedPrintableEncode(const QByteArray& data, bool text) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(data.size() * 3 / 2 + 16);
  int column = 0;
  auto softBreak = [&] {
    out.append("=\r\n");
    column = 0;
  };
  // A token is never split across lines, so "=3D" stays whole. Stopping at 75 columns leaves room
  // for the "=" of a soft break within the limit of 76.
  auto put = [&](const QByteArray& token) {
    if (column + token.size() > 75) softBreak();
    out.append(token);
    column += static_cast<int>(token.size());
  };
  const qsizetype n = data.size();
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (text && (c == '\r' || c == '\n')) {
      // A hard line break; a blank just before it must be encoded to survive.
      if (c == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
      // The blank is already in the output, so it is taken back and written again as =20 or =09.
      // With column 75 it drops to 74, and the three characters no longer fit, so put() breaks the
      // line first.
      if (!out.isEmpty() && column > 0 && (out.endsWith(' ') || out.endsWith('\t'))) {
        const char last = out.back();
        out.chop(1);
        --column;
        put(QByteArray("=") + hex[last >> 4] + hex[last & 15]);
      }
      out.append("\r\n");
      column = 0;
      continue;
    }
    const bool literal = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
    // A '.' or "From " at the start of a line is encoded so that no transport alters it.
    const bool lineStart = column == 0;
    if (literal && !(lineStart && (c == '.' || (c == 'F' && data.mid(i, 5) == "From "))))
      put(QByteArray(1, static_cast<char>(c)));
    else
      put(QByteArray("=") + hex[c >> 4] + hex[c & 15]);
  }
  // Data that ends in a blank gets a soft break, whose "=" keeps the blank from being the last
  // character on its line.
  if (column > 0 && (out.endsWith(' ') || out.endsWith('\t'))) softBreak();
  // Bytes end with a soft break, so that decoding adds no line break of its own.
  if (!out.endsWith("\r\n")) out.append(text ? "\r\n" : "=\r\n");
  return out;
}

QByteArray UUEncode(const QByteArray& data, const QString& fileName) {
  QByteArray name = fileName.toUtf8();
  // A line break in the name would end the "begin" line early and turn the rest of the name into
  // body text.
  name.replace('\r', ' ').replace('\n', ' ');
  if (name.trimmed().isEmpty()) name = "file";
  QByteArray out = "begin 644 " + name + "\r\n";
  const qsizetype n = data.size();
  for (qsizetype at = 0; at < n; at += 45) {
    const qsizetype len = qMin<qsizetype>(45, n - at);
    // The length character counts data bytes, not characters: a full line of 45 starts with "M"
    // (45 + 32 = 77) and carries 60 characters.
    out.append(UUChar(static_cast<unsigned>(len)));
    // Three bytes become four 6-bit values, with zeros filling a short last group. "Cat" (67, 97,
    // 116) gives 16, 54, 5, 52, so the line reads "#0V%T".
    for (qsizetype i = 0; i < len; i += 3) {
      const unsigned b0 = static_cast<unsigned char>(data[at + i]);
      const unsigned b1 = i + 1 < len ? static_cast<unsigned char>(data[at + i + 1]) : 0;
      const unsigned b2 = i + 2 < len ? static_cast<unsigned char>(data[at + i + 2]) : 0;
      out.append(UUChar(b0 >> 2));
      out.append(UUChar(((b0 << 4) | (b1 >> 4)) & 63));
      out.append(UUChar(((b1 << 2) | (b2 >> 6)) & 63));
      out.append(UUChar(b2 & 63));
    }
    out.append("\r\n");
  }
  out.append("`\r\nend\r\n");
  return out;
}

// Once the sink has refused a block, failed_ stays set and the sink is not called again.
bool UUDecoder::Flush() {
  if (out_.isEmpty() || failed_) return !failed_;
  failed_ = !sink_(out_.constData(), out_.size());
  out_.clear();
  return !failed_;
}

bool UUDecoder::Line(QByteArray line) {
  if (stage_ == Stage::Seeking) {
    const QByteArray begin = line.trimmed();
    if (!begin.startsWith("begin ")) return true;
    // "begin <mode> <name>"
    const qsizetype nameAt = begin.indexOf(' ', 6);
    fileName_ = nameAt > 0 ? QString::fromUtf8(begin.mid(nameAt + 1)) : QString();
    stage_ = Stage::Body;
    return true;
  }
  if (stage_ == Stage::Ended) return true;
  if (line.endsWith('\r')) line.chop(1);
  if (line.trimmed() == "end") {
    stage_ = Stage::Ended;
    return true;
  }
  if (line.isEmpty()) return true;
  // The mask keeps count within 0 to 63. Groups add three bytes at a time, so made also stops at
  // 63 and fits the buffer.
  const int count = (static_cast<unsigned char>(line[0]) - 32) & 63;
  char bytes[66];
  int made = 0;
  for (qsizetype at = 1; made < count && at < line.size(); at += 4) {
    unsigned v[4];
    // Characters missing at the end of a line count as 0, which restores blanks stripped on the
    // way.
    for (int k = 0; k < 4; ++k)
      v[k] = at + k < line.size() ? (static_cast<unsigned char>(line[at + k]) - 32) & 63 : 0;
    bytes[made++] = static_cast<char>(((v[0] << 2) | (v[1] >> 4)) & 0xFF);
    bytes[made++] = static_cast<char>(((v[1] << 4) | (v[2] >> 2)) & 0xFF);
    bytes[made++] = static_cast<char>(((v[2] << 6) | v[3]) & 0xFF);
  }
  // The last group may yield more bytes than the line declares, and a short line fewer, so the
  // smaller number is kept.
  out_.append(bytes, qMin(made, count));
  // Bytes are gathered to at least 64 KiB before they go to the sink; Finish() delivers the
  // remainder.
  return out_.size() < (1 << 16) || Flush();
}

bool UUDecoder::Feed(const char* text, qsizetype size) {
  qsizetype at = 0;
  // Line()'s result can be ignored below because a refusal shows in failed_. Text after the "end"
  // line is not read.
  while (at < size && !failed_ && stage_ != Stage::Ended) {
    const char* nl = static_cast<const char*>(std::memchr(text + at, '\n', size_t(size - at)));
    if (!nl) {
      partial_.append(text + at, size - at);
      break;
    }
    const qsizetype end = nl - text;
    // partial_ holds the start of a line cut between two Feed() calls, and is emptied before
    // Line() runs.
    if (partial_.isEmpty()) {
      Line(QByteArray(text + at, end - at));
    } else {
      partial_.append(text + at, end - at);
      Line(std::exchange(partial_, QByteArray()));
    }
    at = end + 1;
  }
  return !failed_;
}

bool UUDecoder::Finish() {
  // The text after the last line break is a line of its own.
  if (stage_ != Stage::Ended) Line(std::exchange(partial_, QByteArray()));
  // Only a missing "begin" line or a refusing sink fails here; a body that stops without "end"
  // still counts as decoded.
  return Flush() && stage_ != Stage::Seeking;
}

bool UUDecode(const QByteArray& text, QByteArray* out, QString* fileName) {
  out->clear();
  UUDecoder decoder([&](const char* data, qsizetype size) {
    out->append(data, size);
    return true;
  });
  decoder.Feed(text.constData(), text.size());
  // This sink accepts everything, so failure means that no "begin" line was found; *out is then
  // empty and *fileName untouched.
  if (!decoder.Finish()) return false;
  if (fileName) *fileName = decoder.FileName();
  return true;
}

bool Decode(const QByteArray& encoded, Encoding encoding, QByteArray* out, QString* error,
            QString* fileName) {
  switch (encoding) {
    case Encoding::Identity:
      *out = encoded;
      return true;
    case Encoding::Base64:
      *out = GMimeCode(encoded, GMIME_CONTENT_ENCODING_BASE64, false);
      return true;
    case Encoding::QuotedPrintable:
      *out = GMimeCode(encoded, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, false);
      return true;
    case Encoding::UUEncode:
      if (!UUDecode(encoded, out, fileName)) {
        if (error) *error = QStringLiteral("No uuencoded text was found.");
        return false;
      }
      return true;
    case Encoding::BinHex:
      return binhex::Decode(encoded, out, fileName, error);
  }
  return false;
}

QByteArray Encode(const QByteArray& data, Encoding encoding, bool text, const QString& fileName) {
  switch (encoding) {
    case Encoding::Identity: {
      QByteArray out = text ? ToCrlf(data) : data;
      if (!out.isEmpty() && !out.endsWith('\n')) out.append("\r\n");
      return out;
    }
    case Encoding::Base64: {
      // The text flag plays no part in base64: line breaks in the data are encoded as they stand,
      // and only those between the encoded lines are made CR LF.
      QByteArray out = ToCrlf(GMimeCode(data, GMIME_CONTENT_ENCODING_BASE64, true));
      if (!out.isEmpty() && !out.endsWith('\n')) out.append("\r\n");
      return out;
    }
    case Encoding::QuotedPrintable:
      return QuotedPrintableEncode(data, text);
    case Encoding::UUEncode:
      return UUEncode(data, fileName);
    case Encoding::BinHex:
      return binhex::Encode(data, fileName);
  }
  return data;
}

QString GuessToString(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  // Storing the result in a QString runs the conversion; hasError() has nothing to report before
  // that.
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return FromCp1252(bytes);
}

QString CharsetToString(const QByteArray& bytes, const QByteArray& charset) {
  const QByteArray cs = charset.trimmed().toLower();
  if (bytes.isEmpty()) return QString();
  // ASCII is a subset of UTF-8, so guessing reads true ASCII correctly and also copes with 8-bit
  // bytes under that label.
  if (cs.isEmpty() || cs == "us-ascii" || cs == "ascii" || cs == "utf-8" || cs == "utf8" ||
      cs == "unknown-8bit" || cs == "x-unknown" || cs == "default")
    return GuessToString(bytes);
  // Windows-1252 differs from ISO-8859-1 only in 0x80 to 0x9F, where the latter has control codes,
  // so one reading serves both.
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso8859-1" || cs == "windows-1252" ||
      cs == "cp1252")
    return FromCp1252(bytes);

  EnsureGMime();
  const char* iconvName = g_mime_charset_iconv_name(cs.constData());
  iconv_t cd = iconv_open("UTF-8", iconvName ? iconvName : cs.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return GuessToString(bytes);

  QByteArray out;
  out.reserve(bytes.size() * 2 + 16);
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
    if (rc == static_cast<size_t>(-1)) {
      // The buffer is full, but iconv has moved in and inLeft past what it converted, so the next
      // round carries on from there.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: mark it and go on after it.
      out.append("\xEF\xBF\xBD");
      ++in;
      --inLeft;
      // Puts the converter back in its initial shift state, so the bad bytes do not colour what
      // follows.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buffer.data();
  size_t outLeft = buffer.size();
  // A call without input writes out anything the converter still holds, so it must come before
  // iconv_close().
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
  iconv_close(cd);
  return QString::fromUtf8(out);
}

QString DecodeHeaderWords(const QString& raw) {
  if (!raw.contains(QLatin1String("=?"))) return raw;
  static const QRegularExpression fold(QStringLiteral("\\r?\\n(?=[ \\t])"));
  const QString stored = QString(raw).remove(fold);
  static const QRegularExpression word(
      QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
  QString out;
  QByteArray pending, pendingCharset;  // bytes of adjacent words in one character set
  auto flush = [&] {
    if (!pending.isEmpty()) out += CharsetToString(pending, pendingCharset);
    pending.clear();
  };
  qsizetype pos = 0;
  bool lastWasWord = false;
  auto it = word.globalMatch(stored);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString gap = stored.mid(pos, m.capturedStart() - pos);
    const bool adjacent = lastWasWord && gap.trimmed().isEmpty();
    // A language tag may follow the character set: "utf-8*en" is read as "utf-8".
    QByteArray charset = m.captured(1).section(QLatin1Char('*'), 0, 0).toLatin1().toLower();
    const QByteArray data = m.captured(3).toLatin1();
    QByteArray bytes;
    if (m.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
      bytes = QByteArray::fromBase64(data);
    } else {
      QByteArray q = data;
      // Underscores must become blanks before the escapes are decoded, or a real underscore sent
      // as "=5F" would turn into a blank too.
      q.replace('_', ' ');
      bytes = QByteArray::fromPercentEncoding(q, '=');
    }
    // Waiting bytes go out before the gap to keep the text in order. For "=?utf-8?Q?caf=C3?=
    // =?utf-8?Q?=A9?=" neither condition holds, so C3 and A9 meet in pending and give "café". A
    // change of character set between adjacent words flushes but still drops the blanks.
    if (!adjacent || charset != pendingCharset) {
      flush();
      if (!adjacent) out += gap;
    }
    pendingCharset = charset;
    pending += bytes;
    lastWasWord = true;
    pos = m.capturedEnd();
  }
  flush();
  out += stored.mid(pos);
  return out;
}

}  // namespace torvel::mime
