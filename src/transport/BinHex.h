#pragma once
#include <QByteArray>
#include <QString>

#include <functional>

namespace torvel::binhex {

// BinHex 4.0 (the "mac-binhex40" transfer encoding): the data fork of one file,
// with its name, run-length packed, CRC-checked and written in 64-character lines.

// Encodes data as a BinHex 4.0 text named name; lines end in CR LF.
QByteArray Encode(const QByteArray& data, const QString& name);

// Finds the BinHex text inside text (anything before the first line that begins
// with ':' is skipped) and returns the data fork. On any fault (no BinHex text,
// a character outside the alphabet, a length past the end, a CRC mismatch) it
// returns false and leaves a reason in *error.
bool Decode(const QByteArray& text, QByteArray* data, QString* name = nullptr,
            QString* error = nullptr);

// Decode in pieces: the text is fed as it comes, and the data fork goes to the sink
// in pieces of at most 64 KB, so that a large file is never held whole. Decode() is
// this decoder fed once. Data may reach the sink before a fault is found (a CRC is
// checked at the end of what it covers): the caller discards what it wrote then.
class Decoder {
 public:
  using Sink = std::function<bool(const char* data, qsizetype size)>;
  explicit Decoder(Sink sink);
  // False once a fault was found (*error says which) or the sink refused bytes
  // (*error empty).
  bool Feed(const char* text, qsizetype size, QString* error = nullptr);
  // The end of the text: false when the text is incomplete or damaged.
  bool Finish(QString* error = nullptr);
  QString Name() const { return name_; }

 private:
  enum class Stage { Seeking, Text, Closed, Failed };
  enum class Part { Header, Fork, ForkCrc, Resource, ResourceCrc, Done };
  bool Fail(QString* error, const QString& why);
  bool Unpacked(char c, QString* error);  // one byte after run-length unpacking
  bool Streamed(char c, QString* error);  // one byte of the file's stream
  bool Flush();

  Sink sink_;
  Stage stage_ = Stage::Seeking;
  char last_ = '\n';        // the character before the current one (a ':' opens a line)
  quint32 bits_ = 0;
  int bitCount_ = 0;
  bool marker_ = false;     // a 0x90 waits for its count
  bool havePrevious_ = false;
  char previous_ = 0;
  Part part_ = Part::Header;
  QByteArray header_;
  qsizetype headerLength_ = -1;
  quint32 forkLength_ = 0, resourceLength_ = 0;
  quint32 forkDone_ = 0, resourceDone_ = 0;
  quint16 crc_ = 0;
  QByteArray crcBytes_;
  QByteArray out_;
  QString name_;
  bool sinkFailed_ = false;
};

// CRC-16 as BinHex computes it (polynomial 0x1021, start value 0).
quint16 Crc(const QByteArray& bytes, quint16 crc = 0);

}  // namespace torvel::binhex
