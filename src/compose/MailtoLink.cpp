#include "compose/MailtoLink.h"

#include <QByteArray>

namespace torvel {

namespace {

const QLatin1String kScheme("mailto:");

// %XX sequences to bytes, read as UTF-8. A '%' not followed by two hex digits stays
// as it is; '+' is a plus sign, not a blank.
QString PercentDecode(QStringView text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// Without line breaks or other control characters: one line of a header.
QString OneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (c.category() != QChar::Other_Control) out += c;
  return out.trimmed();
}

void AddAddresses(QStringList& list, QStringView raw) {
  for (QStringView part : raw.split(QLatin1Char(','))) {
    const QString address = OneLine(PercentDecode(part));
    if (!address.isEmpty()) list << address;
  }
}

// Every line break (CRLF, CR or LF) as "\n"; other control characters but the tab go.
QString BodyText(const QString& text) {
  QString s = text;
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QString out;
  out.reserve(s.size());
  for (QChar c : s)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || c.category() != QChar::Other_Control)
      out += c;
  return out;
}

}  // namespace

bool IsMailtoLink(const QString& text) { return text.startsWith(kScheme, Qt::CaseInsensitive); }

std::optional<MailtoLink> ParseMailtoLink(const QString& text) {
  if (!IsMailtoLink(text)) return std::nullopt;
  QStringView rest = QStringView(text).mid(kScheme.size());
  // A fragment is no part of a mailto: link.
  if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) rest = rest.left(hash);
  MailtoLink link;
  const qsizetype question = rest.indexOf(QLatin1Char('?'));
  AddAddresses(link.To, question < 0 ? rest : rest.left(question));
  if (question < 0) return link;
  bool haveSubject = false, haveBody = false;
  for (QStringView field : rest.mid(question + 1).split(QLatin1Char('&'))) {
    const qsizetype eq = field.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString name = PercentDecode(field.left(eq)).trimmed().toLower();
    const QStringView value = field.mid(eq + 1);
    if (name == QLatin1String("to")) {
      AddAddresses(link.To, value);
    } else if (name == QLatin1String("cc")) {
      AddAddresses(link.Cc, value);
    } else if (name == QLatin1String("bcc")) {
      AddAddresses(link.Bcc, value);
    } else if (name == QLatin1String("subject") && !haveSubject) {
      link.Subject = OneLine(PercentDecode(value));
      haveSubject = true;
    } else if (name == QLatin1String("body") && !haveBody) {
      link.Body = BodyText(PercentDecode(value));
      haveBody = true;
    }
  }
  return link;
}

}  // namespace torvel
