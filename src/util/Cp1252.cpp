/*
 * Converts text between QString and single-byte Windows-1252, and to and from fixed-width,
 * blank-padded fields. Bytes 0x80 to 0x9F go through one table in both directions, and the rest
 * map to the code point of the same value.
 */
#include "util/Cp1252.h"

#include <array>

namespace torvel {

namespace {
// Code points of bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined
// (they read as the C1 control of the same value).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

QString FromCp1252(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    // Byte 0x85 takes entry 5 and becomes U+2026.
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
      out.append(QChar(kHigh[b - 0x80]));
    else
      out.append(QChar(b));
  }
  return out;
}

QByteArray ToCp1252(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    char16_t u = text.at(i).unicode();
    // A surrogate pair is one character, so it gives one '?' and both halves are skipped.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out.append('?');
      ++i;
      continue;
    }
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.append(static_cast<char>(u));
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] == u && u != 0) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    if (mapped == '?' && u >= 0x80 && u <= 0x9F && kHigh[u - 0x80] == 0)
      mapped = static_cast<char>(u);  // undefined bytes round-trip as themselves
    out.append(mapped);
  }
  return out;
}

QByteArray ToCp1252Field(const QString& text, int width) {
  // The cut comes after conversion, when each character is one byte: width 5 turns "abcdefg" into
  // "abcde" and "abc" into "abc" with two blanks.
  QByteArray b = ToCp1252(text).left(width);
  if (b.size() < width) b.append(QByteArray(width - b.size(), ' '));
  return b;
}

QString FromCp1252Field(const char* data, int width) {
  // Takes exactly width bytes, so the field needs no terminator; one of blanks only gives an empty
  // string.
  QByteArray b(data, width);
  int start = 0, end = b.size();
  while (start < end && b.at(start) == ' ') ++start;
  while (end > start && b.at(end - 1) == ' ') --end;
  return FromCp1252(b.mid(start, end - start));
}

}  // namespace torvel
