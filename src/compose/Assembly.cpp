#include "compose/Assembly.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <optional>
#include <utility>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "transport/MailError.h"
#include "transport/MailTransport.h"
#include "transport/OutgoingHeaders.h"
#include "util/Cp1252.h"

namespace torvel {

namespace {

QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(bytes);
  return utf8.hasError() ? FromCp1252(bytes) : text;
}

QStringList SplitLines(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t.split(QLatin1Char('\n'));
}

QString TrimBlanks(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && s.at(a) == QLatin1Char(' ')) ++a;
  while (b > a && s.at(b - 1) == QLatin1Char(' ')) --b;
  return s.mid(a, b - a);
}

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

}  // namespace

QString ReadTextFile(const QString& path) {
  if (path.isEmpty()) return QString();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QByteArray data = f.readAll();  // a read error leaves what was read
  QStringList lines = SplitLines(Decode(data));
  // A last line break ends the last line; it does not start another.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines.join(QStringLiteral("\r\n"));
}

QString WrapText(const QString& text, int width) {
  const QStringList lines = SplitLines(text);
  if (width <= 0) return lines.join(QLatin1Char('\n'));
  QStringList out;
  for (QString line : lines) {
    while (line.size() > width) {
      if (line.at(width - 1) == QLatin1Char(' ')) {
        out << line.left(width);
        line = TrimBlanks(line.mid(width));
        continue;
      }
      const qsizetype i = width >= 2 ? line.lastIndexOf(QLatin1Char(' '), width - 2) : -1;
      if (i < 0) break;  // no blank to break at: the rest stays as it is
      out << line.left(i + 1);
      line = line.mid(i + 1);
    }
    out << line;
  }
  return out.join(QLatin1Char('\n'));
}

QString WrapBody(const QString& subject, const QString& body, int width) {
  if (subject.startsWith(QLatin1String("Re: ")) || subject.startsWith(QLatin1String("Fwd: ")))
    return body;
  return WrapText(body, width);
}

QString BoundaryStamp(const QDateTime& now) {
  const QString mm = now.toString(QStringLiteral("mm"));
  return now.toString(QStringLiteral("ddHH")) + mm + mm + now.toString(QStringLiteral("yyss"));
}

void MakeMultipart(MailTransport& t, const QDateTime& now) {
  if (t.ContentType.compare(QLatin1String("multipart"), Qt::CaseInsensitive) == 0) return;
  const QString boundary = BoundaryStamp(now) + QStringLiteral("_boundary");
  t.ContentType = QStringLiteral("multipart");
  t.ContentSubtype = QStringLiteral("mixed");
  t.ContentParameters = QStringLiteral("boundary=") + boundary;
  t.Boundary = boundary;
  t.StorePart();
}

QString AttachFile(MailTransport& t, const QString& path, int attachmentEncoding, const QDateTime& now) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
  // A .txt file is read before anything changes, so an unreadable one adds no part.
  const QByteArray text = ReadFileBytes(path);

  MakeMultipart(t, now);
  t.AddPart();
  t.OpenPart();
  static const char* const encodings[] = {"base64", "mac-binhex40", "quoted-printable", "x-uuencode"};
  if (attachmentEncoding >= 0 && attachmentEncoding <= 3)
    t.TransferEncoding = QString::fromLatin1(encodings[attachmentEncoding]);

  if (ext == QLatin1String(".zip")) {
    t.ContentType = QStringLiteral("application");
    t.ContentSubtype = QStringLiteral("x-zip-compressed");
    t.ContentParameters = QStringLiteral("name=") + Quoted(name);
    t.PartDisposition = QStringLiteral("attachment; filename=") + Quoted(name);
  } else if (ext == QLatin1String(".txt")) {
    t.ContentType = QStringLiteral("text");
    t.ContentSubtype = QStringLiteral("plain");
    t.ContentParameters = QStringLiteral("charset=us-ascii");
    t.TransferEncoding = QStringLiteral("7bit");
    t.PartDisposition = QStringLiteral("inline; filename=") + Quoted(name);
  } else if (ext == QLatin1String(".gif") || ext == QLatin1String(".bmp") || ext == QLatin1String(".jpg")) {
    t.ContentType = QStringLiteral("image");
    t.ContentSubtype = ext.mid(1);
    t.ContentParameters.clear();
    t.PartDisposition = QStringLiteral("inline; filename=") + Quoted(name);
  } else {
    const auto type = SystemType(path);
    t.ContentType = type ? type->first : QStringLiteral("application");
    t.ContentSubtype = type ? type->second : QStringLiteral("octet-stream");
    t.ContentParameters = QStringLiteral("name=") + Quoted(name);
    t.PartDisposition = QStringLiteral("attachment; filename=") + Quoted(name);
  }

  try {
    if (ext == QLatin1String(".txt")) {
      t.SetBodyData(text);
    } else {
      t.InputFile = path;
      t.EncodePart();
    }
  } catch (...) {
    t.StorePart();
    throw;
  }
  t.StorePart();
  return name;
}

QString AttachForwardedMessage(MailTransport& t, const QString& messagePath) {
  // The stored file is the user's record: its Bcc and the lines Torvel added when it
  // stored it stay at home.
  const QByteArray data = StripStoredHeaderLines(ReadFileBytes(messagePath));
  MakeMultipart(t);
  t.AddPart();
  t.OpenPart();
  t.ContentType = QStringLiteral("message");
  t.ContentSubtype = QStringLiteral("rfc822");
  t.ContentParameters.clear();
  t.SetBodyData(data);
  t.StorePart();
  return QStringLiteral("Original Message");
}

QString AddAttachment(MailTransport& t, Session& s, UserPrompts& prompts, CurrentMessageRecord& rec) {
  FileRequest req;
  req.kind = FileRequest::Open;
  req.title = QStringLiteral("Mail Attachment");
  req.filter = QStringLiteral("All (*)");
  const std::optional<QString> chosen = prompts.ChooseFile(req);
  if (!chosen || chosen->isEmpty()) return QString();
  rec.AttachmentPath = *chosen;
  rec.AttachmentName = QFileInfo(*chosen).fileName();
  try {
    return AttachFile(t, *chosen, s.Settings.AttachmentEncoding);
  } catch (const MailError& e) {
    prompts.MsgBox(e.Text(), QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return QString();
  }
}

}  // namespace torvel
