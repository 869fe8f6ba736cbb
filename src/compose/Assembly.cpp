/*
 * Prepares text and attachments for a message that is being composed. File bytes are decoded and
 * line breaks brought to one form, so that ReadTextFile can join the lines with CR LF and WrapText
 * can measure and break them one at a time. WrapBody decides whether the wrapping runs at all.
 * Nothing is kept between calls; AddAttachment writes into the message and the record its caller
 * passes in.
 */
#include "compose/Assembly.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "transport/MailError.h"
#include "util/Cp1252.h"

namespace torvel {

namespace {

QString Decode(const QByteArray& bytes) {
  // One invalid UTF-8 sequence sends the whole text through Windows-1252, not just the bad bytes:
  // E9 followed by a blank is no UTF-8, so it is read as "é" and a blank.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(bytes);
  return utf8.hasError() ? FromCp1252(bytes) : text;
}

QStringList SplitLines(const QString& text) {
  QString t = text;
  // CR LF goes first; replacing the lone CR first would turn each pair into two breaks, and
  // "a\r\nb" into three lines.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t.split(QLatin1Char('\n'));
}

QString TrimBlanks(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && s.at(a) == QLatin1Char(' ')) ++a;
  while (b > a && s.at(b - 1) == QLatin1Char(' ')) --b;
  return s.mid(a, b - a);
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
      // Width 5, "abcd  ef": position 4 is blank, so "abcd " goes out and " ef" is trimmed to
      // "ef".
      if (line.at(width - 1) == QLatin1Char(' ')) {
        out << line.left(width);
        line = TrimBlanks(line.mid(width));
        continue;
      }
      // Width 5, "ab cdef": the search from position 3 back finds the blank at 2, giving "ab " and
      // "cdef". Below width 2 the start would be negative, which lastIndexOf counts from the end
      // of the line, hence the guard.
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

QString AddAttachment(OutgoingMessage& m, Session& s, UserPrompts& prompts, CurrentMessageRecord& rec) {
  FileRequest req;
  req.kind = FileRequest::Open;
  req.title = QStringLiteral("Mail Attachment");
  req.filter = QStringLiteral("All (*)");
  const std::optional<QString> chosen = prompts.ChooseFile(req);
  // A cancelled choice and an empty path both end here, before rec or m is touched.
  if (!chosen || chosen->isEmpty()) return QString();
  rec.AttachmentPath = *chosen;
  rec.AttachmentName = QFileInfo(*chosen).fileName();
  try {
    return m.AttachFile(*chosen, s.Settings.AttachmentEncoding);
  } catch (const MailError& e) {
    prompts.MsgBox(e.Text(), QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return QString();
  }
}

}  // namespace torvel
