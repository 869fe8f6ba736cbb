#include "transport/OutgoingMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <optional>
#include <utility>

#include "transport/MailError.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "transport/OutgoingHeaders.h"

namespace torvel {

namespace {

// A parameter value in quotation marks (a quotation mark or backslash in the name is
// escaped, so the name cannot end the value early).
QString Quoted(const QString& value) {
  QString v = value;
  v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

QByteArray ReadFileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw MailError(24, QStringLiteral("(%1 cannot be read.)").arg(path));
  const QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) throw MailError(24, QStringLiteral("(%1: %2)").arg(path, f.errorString()));
  return data;
}

void CheckReadable(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || QFileInfo(path).isDir())
    throw MailError(24, QStringLiteral("(%1 cannot be read.)").arg(path));
}

// The file's type as the system knows it by its name, for a file the extension table
// has no row for; nullopt when the system knows nothing better than bytes.
std::optional<std::pair<QString, QString>> SystemType(const QString& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  const QString name = type.isValid() ? type.name() : QString();
  const qsizetype slash = name.indexOf(QLatin1Char('/'));
  if (slash <= 0 || name == QLatin1String("application/octet-stream") ||
      name == QLatin1String("application/x-zerosize") || name.startsWith(QLatin1String("inode/")))
    return std::nullopt;
  return std::make_pair(name.left(slash), name.mid(slash + 1));
}

// A file attached by its extension (from the first "." of its name, letter case
// ignored; where the table has no row, the system's type, else application/octet-stream)
// and the encoding setting. Headers carry the bare file name only.
mime::Entity FilePart(const OutgoingAttachment& a) {
  const QString name = QFileInfo(a.Path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
  const QByteArray data = ReadFileBytes(a.Path);

  mime::Entity e;
  static const char* const encodings[] = {"base64", "mac-binhex40", "quoted-printable", "x-uuencode"};
  if (a.Encoding >= 0 && a.Encoding <= 3) e.encoding = QString::fromLatin1(encodings[a.Encoding]);

  if (ext == QLatin1String(".zip")) {
    e.type = QStringLiteral("application");
    e.subtype = QStringLiteral("x-zip-compressed");
    e.params = QStringLiteral("name=") + Quoted(name);
    e.disposition = QStringLiteral("attachment; filename=") + Quoted(name);
  } else if (ext == QLatin1String(".txt")) {
    e.type = QStringLiteral("text");
    e.subtype = QStringLiteral("plain");
    e.params = QStringLiteral("charset=us-ascii");
    e.encoding = QStringLiteral("7bit");
    e.disposition = QStringLiteral("inline; filename=") + Quoted(name);
  } else if (ext == QLatin1String(".gif") || ext == QLatin1String(".bmp") || ext == QLatin1String(".jpg")) {
    e.type = QStringLiteral("image");
    e.subtype = ext.mid(1);
    e.disposition = QStringLiteral("inline; filename=") + Quoted(name);
  } else {
    const auto type = SystemType(a.Path);
    e.type = type ? type->first : QStringLiteral("application");
    e.subtype = type ? type->second : QStringLiteral("octet-stream");
    e.params = QStringLiteral("name=") + Quoted(name);
    e.disposition = QStringLiteral("attachment; filename=") + Quoted(name);
  }

  if (ext == QLatin1String(".txt")) {
    // A text file goes as it is written.
    e.body = mime::Entity::Body::Data;
    e.bytes = data;
    return e;
  }
  mime::Encoding encoding = mime::EncodingFromName(e.encoding);
  if (e.encoding.trimmed().isEmpty()) {
    e.encoding = QStringLiteral("base64");
    encoding = mime::Encoding::Base64;
  }
  e.body = mime::Entity::Body::Raw;
  e.bytes = mime::Encode(data, encoding, false, name);
  return e;
}

mime::Entity ForwardedPart(const OutgoingAttachment& a) {
  // The stored file is the user's record: its Bcc and the lines Torvel added when it
  // stored it stay at home.
  mime::Entity e;
  e.type = QStringLiteral("message");
  e.subtype = QStringLiteral("rfc822");
  e.body = mime::Entity::Body::Data;
  e.bytes = StripStoredHeaderLines(ReadFileBytes(a.Path));
  return e;
}

}  // namespace

QString BoundaryStamp(const QDateTime& now) {
  const QString mm = now.toString(QStringLiteral("mm"));
  return now.toString(QStringLiteral("ddHH")) + mm + mm + now.toString(QStringLiteral("yyss"));
}

QString OutgoingMessage::AttachFile(const QString& path, int attachmentEncoding, const QDateTime& now) {
  CheckReadable(path);
  if (Boundary.isEmpty()) Boundary = BoundaryStamp(now) + QStringLiteral("_boundary");
  Attachments.append({OutgoingAttachment::Kind::File, path, attachmentEncoding});
  return QFileInfo(path).fileName();
}

QString OutgoingMessage::AttachForwardedMessage(const QString& messagePath, const QDateTime& now) {
  CheckReadable(messagePath);
  if (Boundary.isEmpty()) Boundary = BoundaryStamp(now) + QStringLiteral("_boundary");
  Attachments.append({OutgoingAttachment::Kind::ForwardedMessage, messagePath, 0});
  return QStringLiteral("Original Message");
}

QByteArray OutgoingMessage::Build() {
  if (Date.trimmed().isEmpty()) Date = mime::DateHeaderNow();
  if (MessageId.isEmpty()) MessageId = mime::NewMessageId(From);
  mime::Message m;
  m.date = Date;
  m.from = From;
  m.replyTo = ReplyTo;
  m.to = To;
  m.cc = Cc;
  m.bcc = Bcc;
  m.subject = Subject;
  m.messageId = MessageId;
  m.extra = ExtraHeaders;
  QString body = Body;
  body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));

  if (Attachments.isEmpty()) {
    m.root.body = mime::Entity::Body::Lines;
    m.root.lines = QStringList{body};
    return mime::Build(m, QString(), true).bytes;
  }

  if (Boundary.isEmpty()) Boundary = BoundaryStamp(QDateTime::currentDateTime()) + QStringLiteral("_boundary");
  m.root.type = QStringLiteral("multipart");
  m.root.subtype = QStringLiteral("mixed");
  m.root.params = QStringLiteral("boundary=") + Boundary;
  if (!body.isEmpty()) {
    // The user's text comes first, before whatever is attached or forwarded.
    mime::Entity text;
    text.description = QStringLiteral("Main message body");
    text.body = mime::Entity::Body::Lines;
    text.lines = QStringList{body};
    m.parts.append(text);
  }
  for (const OutgoingAttachment& a : Attachments)
    m.parts.append(a.What == OutgoingAttachment::Kind::ForwardedMessage ? ForwardedPart(a) : FilePart(a));
  const mime::BuildResult built = mime::Build(m, Boundary, true);
  if (!built.boundary.isEmpty()) Boundary = built.boundary;
  return built.bytes;
}

}  // namespace torvel
