/*
 * Converts one file's data to BinHex text and back. Encoding builds the whole stream of header,
 * data fork and checksums, packs its runs, turns three bytes into four characters and breaks the
 * result into lines. Decoding runs the other way one character at a time: Feed gathers six-bit
 * values into bytes, Unpacked expands runs, Streamed follows the parts of the stream and checks
 * their CRCs, and Flush passes data to the sink. The decoder keeps its position between calls, so
 * text may be split anywhere; Finish must follow the last Feed to deliver the remaining bytes and
 * detect a cut.
 */
#include "transport/BinHex.h"

#include <array>

namespace torvel::binhex {

namespace {

// A character's position, 0 to 63, is the six-bit value it stands for, so the order must not
// change.
const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
const char kIntro[] = "(This file must be converted with BinHex 4.0)";
constexpr unsigned char kRunMark = 0x90;
constexpr int kLineWidth = 64;

// Gives the value for each character code, or -1 for one outside the alphabet. The loop stops at
// 64 and so leaves out the string's terminating zero.
std::array<qint8, 256> ReverseAlphabet() {
  std::array<qint8, 256> table;
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<qint8>(i);
  return table;
}

// Writes the high byte first: the value 0x0102 in 2 bytes becomes 01 02.
void AppendBig(QByteArray& out, quint32 value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must make sure that bytes at to at + bytes - 1 exist; no bound is checked here.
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
    // The mark byte is escaped one at a time and does not take part in runs: two in a row become
    // 90 00 90 00.
    if (c == kRunMark) {
      out.append(static_cast<char>(kRunMark));
      out.append('\0');
      ++i;
      continue;
    }
    // The count has one byte, so a run ends at 255. Three hundred equal bytes become the byte, 90,
    // FF, and then the byte, 90, 2D for the other 45.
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

namespace {

// Works through the byte from its high bit. When the bit shifted out is set, the polynomial is
// folded in.
quint16 CrcByte(quint16 crc, unsigned char ch) {
  crc ^= static_cast<quint16>(ch) << 8;
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
  return crc;
}

}  // namespace

// The result can be passed back as crc to continue over further bytes. Empty input returns the
// start value, so an empty fork has the CRC 0.
quint16 Crc(const QByteArray& bytes, quint16 crc) {
  for (char ch : bytes) crc = CrcByte(crc, static_cast<unsigned char>(ch));
  return crc;
}

QByteArray Encode(const QByteArray& data, const QString& name) {
  QByteArray macName = name.toUtf8();
  macName.replace(':', '-');  // the Mac file system's separator
  if (macName.isEmpty()) macName = "file";
  // The name is measured in UTF-8 bytes, because its length goes into the single byte that opens
  // the header.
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
  // The argument is computed before the append, so the CRC covers the header without itself. For
  // the name "file" that is 24 bytes, and the header with its CRC takes 26.
  AppendBig(header, Crc(header), 2);

  QByteArray stream = header;
  stream.append(data);
  AppendBig(stream, Crc(data), 2);
  AppendBig(stream, Crc(QByteArray()), 2);  // the empty resource fork

  const QByteArray packed = RunLengthPack(stream);

  QByteArray sixBit;
  sixBit.reserve(packed.size() * 4 / 3 + 4);
  const qsizetype n = packed.size();
  // A short last group gets no padding: one byte left gives two characters and two give three.
  // Four packed bytes therefore become six characters.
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

  // The colons count towards the line width, so a full first line holds the opening colon and 63
  // characters of data.
  QByteArray body = ":" + sixBit + ":";
  QByteArray out = QByteArray(kIntro) + "\r\n\r\n";
  out.reserve(out.size() + body.size() + body.size() / kLineWidth * 2 + 4);
  for (qsizetype at = 0; at < body.size(); at += kLineWidth) {
    out.append(body.mid(at, kLineWidth));
    out.append("\r\n");
  }
  return out;
}

namespace {

constexpr qsizetype kPiece = 1 << 16;

}  // namespace

Decoder::Decoder(Sink sink) : sink_(std::move(sink)) {}

// Failure is final: Feed and Finish both return false from then on. Returning false here lets
// callers set the state and leave in one statement.
bool Decoder::Fail(QString* error, const QString& why) {
  stage_ = Stage::Failed;
  if (error) *error = why;
  return false;
}

// False means that the sink refused the bytes. sinkFailed_ records this so that Feed can report it
// with an empty error text, apart from damaged input.
bool Decoder::Flush() {
  if (out_.isEmpty()) return true;
  const bool ok = sink_(out_.constData(), out_.size());
  out_.clear();
  if (!ok) {
    sinkFailed_ = true;
    stage_ = Stage::Failed;
  }
  return ok;
}

// The file's stream: the header (name, type, creator, flags, fork lengths) and its CRC,
// the data fork and its CRC, the resource fork and its CRC (checked when it is there).
bool Decoder::Streamed(char c, QString* error) {
  const unsigned char u = static_cast<unsigned char>(c);
  switch (part_) {
    case Part::Header:
      header_.append(c);
      // The first byte is the name's length and fixes the header's size without its CRC. The sum
      // is the length byte, name, version, type, creator, flags and two fork lengths.
      if (headerLength_ < 0) headerLength_ = 1 + u + 1 + 4 + 4 + 2 + 4 + 4;
      if (header_.size() < headerLength_ + 2) return true;
      {
        const int nameLength = static_cast<unsigned char>(header_[0]);
        const quint32 stored = ReadBig(header_, headerLength_, 2);
        if (stored != Crc(header_.left(headerLength_)))
          return Fail(error, QStringLiteral("The BinHex header is damaged (CRC mismatch)."));
        // The lengths are used only after the CRC has matched. With a four-byte name the data
        // length starts at offset 16 and the resource length at 20.
        forkLength_ = ReadBig(header_, 1 + nameLength + 1 + 4 + 4 + 2, 4);
        resourceLength_ = ReadBig(header_, 1 + nameLength + 1 + 4 + 4 + 2 + 4, 4);
        name_ = QString::fromUtf8(header_.mid(1, nameLength));
      }
      // An empty fork goes straight to its CRC, since the Fork case consumes a byte before it
      // compares the count.
      part_ = forkLength_ > 0 ? Part::Fork : Part::ForkCrc;
      crc_ = 0;
      return true;
    case Part::Fork:
      crc_ = CrcByte(crc_, u);
      out_.append(c);
      if (out_.size() >= kPiece && !Flush()) return false;
      if (++forkDone_ == forkLength_) part_ = Part::ForkCrc;
      return true;
    case Part::ForkCrc:
      crcBytes_.append(c);
      if (crcBytes_.size() < 2) return true;
      if (ReadBig(crcBytes_, 0, 2) != crc_)
        return Fail(error, QStringLiteral("The BinHex data is damaged (CRC mismatch)."));
      // The CRC bytes and running value are reset here because the resource fork uses them again.
      crcBytes_.clear();
      crc_ = 0;
      part_ = resourceLength_ > 0 ? Part::Resource : Part::Done;
      return true;
    case Part::Resource:
      crc_ = CrcByte(crc_, u);
      if (++resourceDone_ == resourceLength_) part_ = Part::ResourceCrc;
      return true;
    case Part::ResourceCrc:
      crcBytes_.append(c);
      if (crcBytes_.size() < 2) return true;
      if (ReadBig(crcBytes_, 0, 2) != crc_)
        return Fail(error, QStringLiteral("The BinHex resource fork is damaged (CRC mismatch)."));
      part_ = Part::Done;
      return true;
    // Whatever follows the last expected part is ignored.
    case Part::Done:
      return true;
  }
  return true;
}

// Run-length unpacking: byte, 0x90, count repeats the byte; 0x90, 0 is a literal 0x90.
bool Decoder::Unpacked(char c, QString* error) {
  const unsigned char u = static_cast<unsigned char>(c);
  // The mark may have been the last byte of an earlier Feed call, so the wait for its count is
  // kept in a member.
  if (marker_) {
    marker_ = false;
    if (u == 0) {
      previous_ = static_cast<char>(kRunMark);
      havePrevious_ = true;
      return Streamed(previous_, error);
    }
    if (!havePrevious_) return Fail(error, QStringLiteral("A repeat count comes before any byte."));
    // The byte itself has already gone out once, so the loop starts at 1: a count of 5 adds four
    // more and a count of 1 adds none.
    for (int k = 1; k < u; ++k)
      if (!Streamed(previous_, error)) return false;
    return true;
  }
  if (u == kRunMark) {
    marker_ = true;
    return true;
  }
  previous_ = c;
  havePrevious_ = true;
  return Streamed(c, error);
}

bool Decoder::Feed(const char* text, qsizetype size, QString* error) {
  static const std::array<qint8, 256> reverse = ReverseAlphabet();
  for (qsizetype i = 0; i < size; ++i) {
    if (stage_ == Stage::Failed) break;
    if (stage_ == Stage::Closed) break;
    const char ch = text[i];
    // last_ starts as a line feed, so a colon that is the very first character also counts as
    // opening a line.
    if (stage_ == Stage::Seeking) {
      // The encoded text starts at the first ':' that opens a line.
      if (ch == ':' && (last_ == '\n' || last_ == '\r')) stage_ = Stage::Text;
      last_ = ch;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ':') {
      stage_ = Stage::Closed;
      break;
    }
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    const qint8 v = reverse[c];
    if (v < 0) return Fail(error, QStringLiteral("The BinHex text holds a character it cannot hold."));
    // Just the low bitCount_ bits are still pending; older ones shift out of the top harmlessly.
    // Four characters bring the count to 6, 12, 18 and 24 in total, which releases a byte at the
    // second, third and fourth.
    bits_ = (bits_ << 6) | static_cast<quint32>(v);
    bitCount_ += 6;
    if (bitCount_ >= 8) {
      bitCount_ -= 8;
      if (!Unpacked(static_cast<char>((bits_ >> bitCount_) & 0xFF), error)) break;
    }
  }
  // A false return from Unpacked has already set the Failed stage, so breaking out of the loop is
  // enough to arrive here.
  if (stage_ == Stage::Failed) {
    if (sinkFailed_ && error) error->clear();
    return false;
  }
  return true;
}

bool Decoder::Finish(QString* error) {
  if (stage_ == Stage::Failed) return false;
  if (stage_ == Stage::Seeking) return Fail(error, QStringLiteral("No BinHex 4.0 text was found."));
  // The opening colon was found but the closing one was not, so the text was cut even if the forks
  // look complete.
  if (stage_ != Stage::Closed) return Fail(error, QStringLiteral("The BinHex text has no end mark."));
  // A 0x90 cut off at the very end stands for nothing.
  if (part_ == Part::Header) {
    if (header_.isEmpty()) return Fail(error, QStringLiteral("The BinHex text is empty."));
    return Fail(error, QStringLiteral("The BinHex header is cut off."));
  }
  if (part_ == Part::Fork || part_ == Part::ForkCrc)
    return Fail(error, QStringLiteral("The BinHex data is cut off."));
  // A resource fork cut off is not checked: the data fork is whole.
  if (!Flush()) {
    if (error) error->clear();
    return false;
  }
  return true;
}

bool Decode(const QByteArray& text, QByteArray* data, QString* name, QString* error) {
  QByteArray out;
  Decoder decoder([&](const char* bytes, qsizetype size) {
    out.append(bytes, size);
    return true;
  });
  // Finish runs only if Feed succeeded. The outputs are assigned after both, so a failed decode
  // leaves *data and *name untouched.
  if (!decoder.Feed(text.constData(), text.size(), error) || !decoder.Finish(error)) return false;
  if (data) *data = out;
  if (name) *name = decoder.Name();
  return true;
}

}  // namespace torvel::binhex
