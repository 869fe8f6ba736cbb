#pragma once
#include <QByteArray>
#include <QString>

#include <functional>

// Transfer encodings and character sets of message bodies. Internal to the transport.
namespace torvel::mime {

// Makes sure GMime is set up (once per process); every GMime user calls it first.
void EnsureGMime();

enum class Encoding { Identity, Base64, QuotedPrintable, UUEncode, BinHex };

// The encoding a Content-Transfer-Encoding name stands for, without regard to
// letter case or surrounding blanks; unknown names (7bit, 8bit, binary, ...) are Identity.
Encoding EncodingFromName(const QString& name);

// Decodes body bytes. Decoding is lenient (stray characters are skipped), except for
// BinHex, whose CRCs must match: a damaged BinHex text returns false with *error set.
// *fileName receives the name that a uuencoded or BinHex text carries.
bool Decode(const QByteArray& encoded, Encoding encoding, QByteArray* out, QString* error = nullptr,
            QString* fileName = nullptr);

// Encodes bytes. text: the bytes are text whose CR LF pairs are line breaks
// (quoted-printable then keeps the line structure); otherwise every byte is kept,
// line ends included. fileName is the name written into uuencode and BinHex texts.
// Lines of the result end in CR LF, and the result ends with a line break.
QByteArray Encode(const QByteArray& data, Encoding encoding, bool text,
                  const QString& fileName = QString());

QByteArray QuotedPrintableEncode(const QByteArray& data, bool text);
QByteArray UUEncode(const QByteArray& data, const QString& fileName);
bool UUDecode(const QByteArray& text, QByteArray* out, QString* fileName);

// Uudecoding in pieces: the text is fed as it comes and the bytes go to the sink line
// by line, so that a large file is never held whole. UUDecode() is this decoder fed once.
class UUDecoder {
 public:
  using Sink = std::function<bool(const char* data, qsizetype size)>;
  explicit UUDecoder(Sink sink) : sink_(std::move(sink)) {}
  // False when the sink refused bytes.
  bool Feed(const char* text, qsizetype size);
  // The end of the text: false when there was no "begin" line or the sink refused bytes.
  bool Finish();
  QString FileName() const { return fileName_; }

 private:
  bool Line(QByteArray line);
  bool Flush();
  Sink sink_;
  enum class Stage { Seeking, Body, Ended } stage_ = Stage::Seeking;
  QByteArray partial_;  // a line not yet ended
  QByteArray out_;
  QString fileName_;
  bool failed_ = false;
};

// Converts text bytes in the named character set to a string. Unknown or missing
// names read the bytes as UTF-8 when they are valid UTF-8 and as Windows-1252
// otherwise; bytes that do not fit the character set become U+FFFD.
QString CharsetToString(const QByteArray& bytes, const QByteArray& charset);
// A header value with its RFC 2047 encoded words decoded: a folded value is unfolded
// first (CRLF or LF before blanks), blanks between two encoded words are dropped, and
// the bytes of adjacent words in one character set are joined before they are read,
// so a character split between two words (as mailers fold long subjects) stays whole.
// Text that only looks like an encoded word is left alone.
QString DecodeHeaderWords(const QString& raw);

// Bytes as text without a declared character set: UTF-8 when valid, else Windows-1252.
QString GuessToString(const QByteArray& bytes);

// Every line break (CR LF, lone LF, lone CR) made CR LF.
QByteArray ToCrlf(const QByteArray& bytes);

// True when every byte is below 0x80.
bool IsAscii(const QByteArray& bytes);

}  // namespace torvel::mime
