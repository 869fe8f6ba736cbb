#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace torvel {

// One record of a folder's contents.tbl (and the whole content of a .CON record
// file): 248 bytes, little-endian integers, text fields in Windows-1252, left-justified
// and blank-padded to their widths.
//
//   offset size field
//        0    2 MsgRead                signed 16-bit, 0 unread, any other value read (-1)
//        2    8 MsgDate                IEEE-754 double, days since 30 Dec 1899
//       10  127 Subject                text
//      137    3 Status                 text, letters R A F Q
//      140   50 ReplyAddress           text
//      190   50 Correspondent          text
//      240    2 Secure                 signed 16-bit, -1 or 0
//      242    2 ReadReceiptWanted      signed 16-bit, -1 or 0
//      244    2 DeliveryReceiptWanted  signed 16-bit, -1 or 0
//      246    2 MsgNumber              signed 16-bit, the digits of MS########.MSG
//
// Decoded text fields are trimmed of blanks at both ends, as every reader uses them.
// Writers set plain texts; encoding cuts and pads them. A text field Windows-1252
// cannot hold (Cyrillic, Greek, Japanese...) is stored as RFC 2047 encoded words, plain
// ASCII, and decoded again when the record is read (EncodeIndexField, DecodeIndexField).
struct IndexRecord {
  qint16 MsgRead = 0;
  double MsgDate = 0.0;
  QString Subject;
  QString Status;  // "" encodes as three blanks, the state of a freshly filed message
  QString ReplyAddress;
  QString Correspondent;
  qint16 Secure = 0;
  qint16 ReadReceiptWanted = 0;
  qint16 DeliveryReceiptWanted = 0;
  qint16 MsgNumber = 0;

  bool IsRead() const { return MsgRead != 0; }
  bool operator==(const IndexRecord& o) const = default;
};

inline constexpr int kIndexRecordSize = 248;
inline constexpr int kSubjectWidth = 127;
inline constexpr int kStatusWidth = 3;
inline constexpr int kAddressWidth = 50;
// Field offsets inside a record.
inline constexpr int kOffMsgRead = 0, kOffMsgDate = 2, kOffSubject = 10, kOffStatus = 137,
                     kOffReplyAddress = 140, kOffCorrespondent = 190, kOffSecure = 240,
                     kOffReadReceiptWanted = 242, kOffDeliveryReceiptWanted = 244,
                     kOffMsgNumber = 246;
// The largest message number a record can hold.
inline constexpr qint32 kMaxMessageNumber = 32767;

// A text field's stored bytes, exactly width long: the text in Windows-1252, cut and
// blank-padded, when Windows-1252 holds every character of it; otherwise its RFC 2047
// form ("=?UTF-8?B?...?=" words for the runs that need them, each run one word as long
// as the field allows, the other words as they are), cut only between whole characters
// so that it fits. A sender ("name <address>") too long for the field keeps its
// address whole and its name only whole: otherwise the address stands alone.
QByteArray EncodeIndexField(const QString& text, int width);
// A stored field's text (already converted from Windows-1252) with its RFC 2047
// encoded words decoded; blanks between two encoded words are dropped.
QString DecodeIndexField(const QString& stored);

// The 248 bytes of rec. When original holds the 248 bytes rec was decoded from, every
// field whose value is unchanged keeps its original bytes (so a rewrite never alters
// what it did not mean to change, leading blanks and odd padding included).
QByteArray EncodeIndexRecord(const IndexRecord& rec, const QByteArray& original = QByteArray());
// Decodes 248 bytes (data must hold at least kIndexRecordSize bytes).
IndexRecord DecodeIndexRecord(const char* data);
inline IndexRecord DecodeIndexRecord(const QByteArray& bytes) {
  return DecodeIndexRecord(bytes.constData());
}
// A text field exactly as stored, converted but not trimmed (ReplyAddress for a read
// receipt is used with its trailing blanks).
QString RawTextField(const QByteArray& record, int offset, int width);

// "MS" + the number as 8 digits with leading zeros + ".MSG" (12 gives MS00000012.MSG).
QString MessageFileName(qint32 number);
// The same name with the extension .CON: the record file beside a message file.
QString RecordFileName(qint32 number);
// The number of a message file name (the 8 characters after "MS"); nullopt when the
// name is not of the form MS########.MSG (letter case ignored).
std::optional<qint32> MessageFileNumber(const QString& fileName);

// Reads every whole record of an index file in order; a missing file reads as empty and
// a partial record at the end is ignored.
QList<IndexRecord> ReadIndexFile(const QString& path);
// Reads a .CON record file; nullopt when it is missing or shorter than one record.
std::optional<IndexRecord> ReadRecordFile(const QString& path);
// Writes a .CON record file (the record as its whole content), safely.
bool WriteRecordFile(const QString& path, const IndexRecord& rec, QString* error = nullptr);

}  // namespace torvel
