#include "transport/BinHex.h"

#include <array>

namespace torvel::binhex {

namespace {

const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
const char kIntro[] = "(This file must be converted with BinHex 4.0)";
constexpr unsigned char kRunMark = 0x90;
constexpr int kLineWidth = 64;

std::array<qint8, 256> ReverseAlphabet() {
  std::array<qint8, 256> table;
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<qint8>(i);
  return table;
}

void AppendBig(QByteArray& out, quint32 value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

quint32 ReadBig(const QByteArray& in, qsizetype at, int bytes) {
  quint32 v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// Packs runs of three or more equal bytes as byte, 0x90, count; a literal 0x90
// becomes 0x90, 0.
QByteArray RunLengthPack(const QByteArray& in) {
  QByteArray out;
  out.reserve(in.size() + in.size() / 16 + 8);
  const qsizetype n = in.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == kRunMark) {
      out.append(static_cast<char>(kRunMark));
      out.append('\0');
      ++i;
      continue;
    }
    qsizetype run = 1;
    while (i + run < n && run < 255 && static_cast<unsigned char>(in[i + run]) == c) ++run;
    out.append(static_cast<char>(c));
    if (run >= 3) {
      out.append(static_cast<char>(kRunMark));
      out.append(static_cast<char>(run));
    } else if (run == 2) {
      out.append(static_cast<char>(c));
    }
    i += run;
  }
  return out;
}

bool RunLengthUnpack(const QByteArray& in, QByteArray* out, QString* error) {
  out->clear();
  out->reserve(in.size());
  const qsizetype n = in.size();
  bool havePrevious = false;
  char previous = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c != kRunMark) {
      out->append(static_cast<char>(c));
      previous = static_cast<char>(c);
      havePrevious = true;
      continue;
    }
    if (i + 1 >= n) break;  // a marker cut off at the very end: nothing follows
    const unsigned char count = static_cast<unsigned char>(in[++i]);
    if (count == 0) {
      out->append(static_cast<char>(kRunMark));
      previous = static_cast<char>(kRunMark);
      havePrevious = true;
    } else {
      if (!havePrevious) {
        if (error) *error = QStringLiteral("A repeat count comes before any byte.");
        return false;
      }
      out->append(QByteArray(count - 1, previous));
    }
  }
  return true;
}

}  // namespace

quint16 Crc(const QByteArray& bytes, quint16 crc) {
  for (char ch : bytes) {
    crc ^= static_cast<quint16>(static_cast<unsigned char>(ch)) << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
  }
  return crc;
}

QByteArray Encode(const QByteArray& data, const QString& name) {
  QByteArray macName = name.toUtf8();
  macName.replace(':', '-');  // the Mac file system's separator
  if (macName.isEmpty()) macName = "file";
  if (macName.size() > 63) macName.truncate(63);

  QByteArray header;
  header.append(static_cast<char>(macName.size()));
  header.append(macName);
  header.append('\0');          // version
  header.append("????");        // file type
  header.append("????");        // creator
  AppendBig(header, 0, 2);      // Finder flags
  AppendBig(header, static_cast<quint32>(data.size()), 4);
  AppendBig(header, 0, 4);      // resource fork length
  AppendBig(header, Crc(header), 2);

  QByteArray stream = header;
  stream.append(data);
  AppendBig(stream, Crc(data), 2);
  AppendBig(stream, Crc(QByteArray()), 2);  // the empty resource fork

  const QByteArray packed = RunLengthPack(stream);

  QByteArray sixBit;
  sixBit.reserve(packed.size() * 4 / 3 + 4);
  const qsizetype n = packed.size();
  for (qsizetype i = 0; i < n; i += 3) {
    const quint32 b0 = static_cast<unsigned char>(packed[i]);
    const quint32 b1 = i + 1 < n ? static_cast<unsigned char>(packed[i + 1]) : 0;
    const quint32 b2 = i + 2 < n ? static_cast<unsigned char>(packed[i + 2]) : 0;
    const quint32 v = (b0 << 16) | (b1 << 8) | b2;
    sixBit.append(kAlphabet[(v >> 18) & 63]);
    sixBit.append(kAlphabet[(v >> 12) & 63]);
    if (i + 1 < n) sixBit.append(kAlphabet[(v >> 6) & 63]);
    if (i + 2 < n) sixBit.append(kAlphabet[v & 63]);
  }

  QByteArray body = ":" + sixBit + ":";
  QByteArray out = QByteArray(kIntro) + "\r\n\r\n";
  out.reserve(out.size() + body.size() + body.size() / kLineWidth * 2 + 4);
  for (qsizetype at = 0; at < body.size(); at += kLineWidth) {
    out.append(body.mid(at, kLineWidth));
    out.append("\r\n");
  }
  return out;
}

bool Decode(const QByteArray& text, QByteArray* data, QString* name, QString* error) {
  static const std::array<qint8, 256> reverse = ReverseAlphabet();
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };

  // The encoded text starts at the first ':' that opens a line.
  qsizetype start = -1;
  for (qsizetype at = text.indexOf(':'); at >= 0; at = text.indexOf(':', at + 1)) {
    if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') {
      start = at + 1;
      break;
    }
  }
  if (start < 0) return fail(QStringLiteral("No BinHex 4.0 text was found."));

  QByteArray packed;
  packed.reserve((text.size() - start) * 3 / 4 + 3);
  quint32 bits = 0;
  int bitCount = 0;
  bool closed = false;
  for (qsizetype i = start; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') {
      closed = true;
      break;
    }
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    const qint8 v = reverse[c];
    if (v < 0) return fail(QStringLiteral("The BinHex text holds a character it cannot hold."));
    bits = (bits << 6) | static_cast<quint32>(v);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      packed.append(static_cast<char>((bits >> bitCount) & 0xFF));
    }
  }
  if (!closed) return fail(QStringLiteral("The BinHex text has no end mark."));

  QByteArray stream;
  if (!RunLengthUnpack(packed, &stream, error)) return false;

  if (stream.isEmpty()) return fail(QStringLiteral("The BinHex text is empty."));
  const int nameLength = static_cast<unsigned char>(stream[0]);
  const qsizetype headerLength = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
  if (stream.size() < headerLength + 2) return fail(QStringLiteral("The BinHex header is cut off."));
  const quint32 dataLength = ReadBig(stream, 1 + nameLength + 1 + 4 + 4 + 2, 4);
  const quint32 resourceLength = ReadBig(stream, 1 + nameLength + 1 + 4 + 4 + 2 + 4, 4);
  if (ReadBig(stream, headerLength, 2) != Crc(stream.left(headerLength)))
    return fail(QStringLiteral("The BinHex header is damaged (CRC mismatch)."));

  const qsizetype dataStart = headerLength + 2;
  if (static_cast<quint64>(stream.size() - dataStart) < static_cast<quint64>(dataLength) + 2)
    return fail(QStringLiteral("The BinHex data is cut off."));
  const QByteArray fork = stream.mid(dataStart, dataLength);
  if (ReadBig(stream, dataStart + dataLength, 2) != Crc(fork))
    return fail(QStringLiteral("The BinHex data is damaged (CRC mismatch)."));
  const qsizetype resourceStart = dataStart + dataLength + 2;
  if (resourceLength > 0 &&
      static_cast<quint64>(stream.size() - resourceStart) >= static_cast<quint64>(resourceLength) + 2 &&
      ReadBig(stream, resourceStart + resourceLength, 2) != Crc(stream.mid(resourceStart, resourceLength)))
    return fail(QStringLiteral("The BinHex resource fork is damaged (CRC mismatch)."));

  if (data) *data = fork;
  if (name) *name = QString::fromUtf8(stream.mid(1, nameLength));
  return true;
}

}  // namespace torvel::binhex
