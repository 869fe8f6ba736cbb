/*
 * Implements MailMessage, a value that keeps a parsed mime::Message in a private Impl and copies
 * of its header fields in public members. FromBytes, HeaderOf and FromFile parse into a new object
 * and then copy the headers out. From then on the two are separate: changing a public header field
 * alters neither Source() nor the parts. Part numbers are resolved in Impl::Body, where a negative
 * one means the message itself. Failed reads, decodes and writes leave as MailError.
 */
#include "transport/MailMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "transport/Errors.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "util/SafeFile.h"

namespace torvel {

using transport::Failure;

namespace {

// Opens a file to read, found without regard to the letter case of its name.
void OpenToRead(QFile& file, const QString& path) {
  QString name = path;
  // The exact name wins; the directory is searched for another spelling only when no such file
  // exists.
  if (!QFileInfo::exists(name)) {
    const QFileInfo fi(path);
    name = fi.dir().filePath(MatchNameNoCase(fi.path(), fi.fileName()));
  }
  file.setFileName(name);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    throw Failure(24, QStringLiteral("(%1 cannot be read.)").arg(path.isEmpty() ? QStringLiteral("No file") : path));
}

// Decodes a body into a file, piece by piece, through the safe whole-file write.
void DecodeEntityToFile(const mime::Entity& source, const QString* encoding, const QString& file) {
  if (file.isEmpty()) throw Failure(24, QStringLiteral("(No output file was named.)"));
  QString decodeError, writeError;
  // DecodeTo returns false both for bad encoded input and for a failed write. This flag tells them
  // apart, so that the first becomes error 9 and the second error 24.
  bool decodeFailed = false;
  const bool ok = SafeWriteFileWith(
      file,
      [&](QIODevice& out, QString* why) {
        const bool done = mime::DecodeTo(
            source, [&](const char* data, qsizetype size) { return out.write(data, size) == size; },
            &decodeError, encoding, &decodeFailed);
        if (!done && !decodeFailed) *why = QStringLiteral("Cannot write %1: %2").arg(file, out.errorString());
        return done;
      },
      &writeError);
  if (decodeFailed) throw Failure(9, QStringLiteral("(%1)").arg(decodeError));
  if (!ok) throw Failure(24, QStringLiteral("(%1)").arg(writeError));
}

}  // namespace

}  // namespace torvel

// ---------------------------------------------------------------- MailMessage

namespace torvel {

struct MailMessage::Impl {
  mime::Message msg;

  // With two parts, -1 gives the root, 0 and 1 give the parts and 2 throws error 22. Const methods
  // can call this too, because the pointer d does not pass constness on.
  mime::Entity& Body(int part) {
    if (part < 0) return msg.root;
    if (part >= msg.parts.size())
      throw Failure(22, QStringLiteral("(The message has no part %1.)").arg(part));
    return msg.parts[part];
  }
  // What decoding works on: the part, else the message (of a multipart message, its
  // first text/plain part).
  const mime::Entity& DecodeSource(int part) {
    const mime::Entity& e = Body(part);
    // SetBodyLines clears derived, so once the message has been given lines of its own the root
    // itself is decoded and no longer its first text part.
    if (part < 0 && e.derived && msg.firstTextPart >= 0) return msg.parts[msg.firstTextPart];
    return e;
  }
};

// The message's fields are lowered but the arguments are not, so both must be passed in lower
// case: Is("Text", "plain") matches nothing.
bool MailMessage::Fields::Is(const char* type, const char* subtype) const {
  return ContentType.toLower() == QLatin1String(type) &&
         ContentSubtype.toLower() == QLatin1String(subtype);
}

MailMessage::MailMessage() : d(std::make_unique<Impl>()) {}
// The Impl is cloned because a unique_ptr cannot be copied. A new public field must be added to
// this list, or copies would silently lose it.
MailMessage::MailMessage(const MailMessage& o)
    : HeaderDate(o.HeaderDate), HeaderFrom(o.HeaderFrom), HeaderReplyAddress(o.HeaderReplyAddress),
      HeaderTo(o.HeaderTo), HeaderCc(o.HeaderCc), HeaderBcc(o.HeaderBcc),
      HeaderSubject(o.HeaderSubject), HeaderText(o.HeaderText), Boundary(o.Boundary),
      d(std::make_unique<Impl>(*o.d)) {}
MailMessage& MailMessage::operator=(const MailMessage& o) {
  if (this != &o) *this = MailMessage(o);
  return *this;
}
// Defaulted here, where Impl is complete. A message that was moved from has a null d and may only
// be assigned to or destroyed.
MailMessage::MailMessage(MailMessage&&) noexcept = default;
MailMessage& MailMessage::operator=(MailMessage&&) noexcept = default;
MailMessage::~MailMessage() = default;

namespace {
// The header fields of a parsed message, copied to the public members.
void TakeFields(MailMessage& m, const mime::Message& p) {
  m.HeaderDate = p.date;
  m.HeaderFrom = p.from;
  m.HeaderReplyAddress = p.replyTo;
  m.HeaderTo = p.to;
  m.HeaderCc = p.cc;
  m.HeaderBcc = p.bcc;
  m.HeaderSubject = p.subject;
  m.HeaderText = mime::GuessToString(p.headerBlock);
  m.Boundary = p.boundary;
}
}  // namespace

MailMessage MailMessage::FromBytes(const QByteArray& bytes) {
  MailMessage m;
  m.d->msg = mime::Parse(bytes);
  TakeFields(m, m.d->msg);
  return m;
}

MailMessage MailMessage::HeaderOf(const QByteArray& bytes) {
  MailMessage m;
  m.d->msg = mime::ParseHeader(bytes);
  TakeFields(m, m.d->msg);
  return m;
}

// Read whole once and parsed in place: the parts are views of those bytes, not copies.
MailMessage MailMessage::FromFile(const QString& path) {
  QFile file;
  OpenToRead(file, path);
  MailMessage m;
  QString error;
  if (!mime::ParseFile(file, &m.d->msg, &error)) throw Failure(24, QStringLiteral("(%1: %2)").arg(path, error));
  TakeFields(m, m.d->msg);
  return m;
}

QByteArray MailMessage::Source() const { return d->msg.source; }
QString MailMessage::SourceText() const { return mime::GuessToString(d->msg.source); }

int MailMessage::PartCount() const { return static_cast<int>(d->msg.parts.size()); }

MailMessage::Fields MailMessage::PartFields(int part) const {
  const mime::Entity& e = d->Body(part);
  return {e.type, e.subtype, e.params, e.encoding, e.disposition, e.description};
}

QStringList MailMessage::BodyLines(int part) const { return mime::Lines(d->msg, d->Body(part)); }

QString MailMessage::BodyText(int part, const QString& lineEnd) const {
  QString text;
  for (const QString& line : BodyLines(part)) text += line + lineEnd;
  return text;
}

void MailMessage::SetBodyLines(int part, const QStringList& lines) {
  mime::Entity& e = d->Body(part);
  e.body = mime::Entity::Body::Lines;
  e.bytes.clear();
  e.lines = lines;
  e.linesReady = true;
  e.derived = false;
}

void MailMessage::DecodeBodyAs(int part, const QString& encoding) {
  // For -1 on a multipart message this is the first text part, while SetBodyLines below still
  // writes to the message itself; the part keeps its content.
  const mime::Entity& source = d->DecodeSource(part);
  QByteArray decoded;
  QString error;
  const bool ok = encoding.isEmpty() ? mime::DecodedBytes(source, &decoded, &error)
                                     : mime::DecodedBytes(source, &decoded, &error, &encoding);
  if (!ok) throw Failure(9, QStringLiteral("(%1)").arg(error));
  const QString text = mime::DisplayText(decoded, source);
  SetBodyLines(part, text.isEmpty() ? QStringList() : QStringList{text});
}

void MailMessage::DecodeToFile(int part, const QString& path, const QString& encoding) const {
  DecodeEntityToFile(d->DecodeSource(part), encoding.isEmpty() ? nullptr : &encoding, path);
}

}  // namespace torvel
