#include "store/IndexRecord.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

#include "util/Cp1252.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

qint16 GetI16(const char* p) { return qFromLittleEndian<qint16>(p); }

double GetDouble(const char* p) {
  quint64 bits = qFromLittleEndian<quint64>(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void PutI16(char* p, qint16 v) { qToLittleEndian<qint16>(v, p); }

void PutDouble(char* p, double d) {
  quint64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  qToLittleEndian<quint64>(bits, p);
}

// Puts a text field unless the original record held the same value there.
void PutText(char* out, int offset, int width, const QString& text, const QByteArray& original) {
  if (original.size() >= kIndexRecordSize &&
      FromCp1252Field(original.constData() + offset, width) == text) {
    std::memcpy(out + offset, original.constData() + offset, width);
    return;
  }
  const QByteArray field = ToCp1252Field(text, width);
  std::memcpy(out + offset, field.constData(), width);
}

}  // namespace

QByteArray EncodeIndexRecord(const IndexRecord& rec, const QByteArray& original) {
  QByteArray out(kIndexRecordSize, '\0');
  const bool haveOriginal = original.size() >= kIndexRecordSize;
  if (haveOriginal) out = original.left(kIndexRecordSize);
  char* p = out.data();
  auto putI16 = [&](int offset, qint16 v) {
    if (!haveOriginal || GetI16(original.constData() + offset) != v) PutI16(p + offset, v);
  };
  putI16(kOffMsgRead, rec.MsgRead);
  // The date's bytes are kept unless the value really changed (NaN stays NaN).
  if (!haveOriginal) {
    PutDouble(p + kOffMsgDate, rec.MsgDate);
  } else {
    const double was = GetDouble(original.constData() + kOffMsgDate);
    const bool same = was == rec.MsgDate || (was != was && rec.MsgDate != rec.MsgDate);
    if (!same) PutDouble(p + kOffMsgDate, rec.MsgDate);
  }
  PutText(p, kOffSubject, kSubjectWidth, rec.Subject, original);
  PutText(p, kOffStatus, kStatusWidth, rec.Status, original);
  PutText(p, kOffReplyAddress, kAddressWidth, rec.ReplyAddress, original);
  PutText(p, kOffCorrespondent, kAddressWidth, rec.Correspondent, original);
  putI16(kOffSecure, rec.Secure);
  putI16(kOffReadReceiptWanted, rec.ReadReceiptWanted);
  putI16(kOffDeliveryReceiptWanted, rec.DeliveryReceiptWanted);
  putI16(kOffMsgNumber, rec.MsgNumber);
  return out;
}

IndexRecord DecodeIndexRecord(const char* d) {
  IndexRecord r;
  r.MsgRead = GetI16(d + kOffMsgRead);
  r.MsgDate = GetDouble(d + kOffMsgDate);
  r.Subject = FromCp1252Field(d + kOffSubject, kSubjectWidth);
  r.Status = FromCp1252Field(d + kOffStatus, kStatusWidth);
  r.ReplyAddress = FromCp1252Field(d + kOffReplyAddress, kAddressWidth);
  r.Correspondent = FromCp1252Field(d + kOffCorrespondent, kAddressWidth);
  r.Secure = GetI16(d + kOffSecure);
  r.ReadReceiptWanted = GetI16(d + kOffReadReceiptWanted);
  r.DeliveryReceiptWanted = GetI16(d + kOffDeliveryReceiptWanted);
  r.MsgNumber = GetI16(d + kOffMsgNumber);
  return r;
}

QString RawTextField(const QByteArray& record, int offset, int width) {
  return FromCp1252(record.mid(offset, width));
}

QString MessageFileName(qint32 number) {
  return QStringLiteral("MS%1.MSG").arg(number, 8, 10, QLatin1Char('0'));
}

QString RecordFileName(qint32 number) {
  return QStringLiteral("MS%1.CON").arg(number, 8, 10, QLatin1Char('0'));
}

std::optional<qint32> MessageFileNumber(const QString& fileName) {
  static const QRegularExpression re(QStringLiteral("^MS(\\d{8})\\.MSG$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(fileName);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).toInt();
}

QList<IndexRecord> ReadIndexFile(const QString& path) {
  QList<IndexRecord> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QByteArray all = f.readAll();
  for (qsizetype off = 0; off + kIndexRecordSize <= all.size(); off += kIndexRecordSize)
    out << DecodeIndexRecord(all.constData() + off);
  return out;
}

std::optional<IndexRecord> ReadRecordFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray b = f.read(kIndexRecordSize);
  if (b.size() < kIndexRecordSize) return std::nullopt;
  return DecodeIndexRecord(b);
}

bool WriteRecordFile(const QString& path, const IndexRecord& rec, QString* error) {
  return SafeWriteFile(path, EncodeIndexRecord(rec), error);
}

}  // namespace torvel
