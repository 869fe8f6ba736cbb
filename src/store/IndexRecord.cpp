#include "store/IndexRecord.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

#include "store/RecordFile.h"
#include "transport/MimeCodec.h"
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

QString TextField(const char* data, int width) {
  return DecodeIndexField(FromCp1252Field(data, width));
}

// Puts a text field unless the original record held the same value there.
void PutText(char* out, int offset, int width, const QString& text, const QByteArray& original) {
  if (original.size() >= kIndexRecordSize && TextField(original.constData() + offset, width) == text) {
    std::memcpy(out + offset, original.constData() + offset, width);
    return;
  }
  const QByteArray field = EncodeIndexField(text, width);
  std::memcpy(out + offset, field.constData(), width);
}

bool FitsCp1252(const QString& text) { return FromCp1252(ToCp1252(text)) == text; }

// A word that can stand in an encoded field as it is: printable ASCII that does not
// look like the start of an encoded word.
bool IsPlainWord(const QString& word) {
  for (QChar c : word)
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  return !word.contains(QLatin1String("=?"));
}

// An encoded word costs 12 characters besides its base64. Mail keeps a word to 75
// characters; the index field is read only by this program, and one word as long as
// the field allows holds the most text (a Japanese subject of 28 characters fits the
// 127 of Subject whole, where words of 75 held 24).
constexpr int kWordOverhead = 12;

QByteArray Base64Word(const QByteArray& utf8) {
  return QByteArrayLiteral("=?UTF-8?B?") + utf8.toBase64() + QByteArrayLiteral("?=");
}

// Words into encoded form within width; *cut is set when not all of them fit.
QByteArray EncodeWords(const QStringList& words, int width, bool* cut) {
  // Runs of words that need encoding become encoded words (the blanks inside a run are
  // encoded with it, as blanks between encoded words do not count); other words stay.
  QByteArray out;
  bool full = false;
  auto separator = [&out] { return out.isEmpty() ? QByteArray() : QByteArrayLiteral(" "); };
  for (qsizetype i = 0; i < words.size() && !full;) {
    if (IsPlainWord(words[i])) {
      const QByteArray w = separator() + words[i].toLatin1();
      if (out.size() + w.size() > width) {
        if (out.isEmpty()) out = w.left(width);
        full = true;
      } else {
        out += w;
      }
      ++i;
      continue;
    }
    QString run = words[i++];
    while (i < words.size() && !IsPlainWord(words[i])) run += QLatin1Char(' ') + words[i++];
    // Whole characters into each word, as many as the word and the field hold.
    qsizetype at = 0;
    while (at < run.size()) {
      const QByteArray sep = separator();
      const int room = width - int(out.size() + sep.size()) - kWordOverhead;
      const int capacity = room / 4 * 3;
      QByteArray bytes;
      qsizetype end = at;
      while (end < run.size()) {
        const qsizetype len = run[end].isHighSurrogate() && end + 1 < run.size() ? 2 : 1;
        const QByteArray next = run.mid(end, len).toUtf8();
        if (bytes.size() + next.size() > capacity) break;
        bytes += next;
        end += len;
      }
      if (bytes.isEmpty()) {
        full = true;
        break;
      }
      out += sep + Base64Word(bytes);
      at = end;
    }
  }
  *cut = full;
  return out;
}

}  // namespace

QByteArray EncodeIndexField(const QString& text, int width) {
  const bool plain = FitsCp1252(text);
  const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  bool cut = false;
  QByteArray out;
  if (plain) {
    cut = ToCp1252(text).size() > width;
    out = ToCp1252Field(text, width);
  } else {
    out = EncodeWords(words, width, &cut);
  }
  // A sender's address in angle brackets is kept whole. The name before it is kept
  // only whole: a name cut short ("Иван Пет", or "田中" of "田中 健") reads as
  // somebody else, so when it does not fit beside the address the address stands alone.
  const QString last = words.isEmpty() ? QString() : words.last();
  if (cut && words.size() > 1 && IsPlainWord(last) && last.startsWith(QLatin1Char('<')) &&
      last.endsWith(QLatin1Char('>')) && last.contains(QLatin1Char('@')) && last.size() - 2 <= width)
    out = last.mid(1, last.size() - 2).toLatin1();
  return out.leftJustified(width, ' ', true);
}

QString DecodeIndexField(const QString& stored) {
  if (!stored.contains(QLatin1String("=?"))) return stored;
  return mime::DecodeHeaderWords(stored);
}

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
  r.Subject = TextField(d + kOffSubject, kSubjectWidth);
  r.Status = FromCp1252Field(d + kOffStatus, kStatusWidth);
  r.ReplyAddress = TextField(d + kOffReplyAddress, kAddressWidth);
  r.Correspondent = TextField(d + kOffCorrespondent, kAddressWidth);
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
  const RecordFile file(path, kIndexRecordSize);
  QByteArray all;
  file.Read(&all);
  return file.Decode<IndexRecord>(all, &DecodeIndexRecord);
}

std::optional<IndexRecord> ReadRecordFile(const QString& path) {
  std::optional<IndexRecord> rec;
  RecordFile(path, kIndexRecordSize).Scan([&](const char* raw) {
    rec = DecodeIndexRecord(raw);
    return false;
  });
  return rec;
}

bool WriteRecordFile(const QString& path, const IndexRecord& rec, QString* error) {
  return RecordFile(path, kIndexRecordSize).Rewrite(EncodeIndexRecord(rec), error);
}

}  // namespace torvel
