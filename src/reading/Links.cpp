/*
 * Cuts the clicked word out of a text, decides what a click on it leads to, and decodes form data
 * into lines. The three functions keep no state between calls. A word from ClickedWord suits
 * LinkActionsFor, which reports its choice in a LinkAction and opens nothing itself.
 */
#include "reading/Links.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "util/Cp1252.h"
#include "util/VbText.h"

namespace torvel {

namespace {
bool IsBlankOrBreak(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
         c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

int HexValue(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}
}  // namespace

QString ClickedWord(const QString& text, int pos) {
  const int n = static_cast<int>(text.size());
  if (pos < 0) pos = 0;
  if (pos > n) pos = n;
  int from = pos;
  while (from > 0 && !IsBlankOrBreak(text[from - 1])) --from;
  int to = pos;
  while (to < n && !IsBlankOrBreak(text[to])) ++to;
  return text.mid(from, to - from);
}

LinkAction LinkActionsFor(const QString& word) {
  LinkAction out;
  qsizetype first = -1;
  QString scheme;
  for (const QString& prefix : {QStringLiteral("http://"), QStringLiteral("https://"),
                                QStringLiteral("ftp://"), QStringLiteral("news://")}) {
    const qsizetype at = word.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at >= 0 && (first < 0 || at < first)) {
      first = at;
      scheme = prefix.left(prefix.size() - 3);
    }
  }
  if (first < 0) {
    if (word.contains(QLatin1Char('@'))) out.ComposeTo = word;
    return out;
  }
  // A link written in angle brackets or quotes ends before the closing one.
  QString link = word.mid(first);
  const qsizetype end = link.indexOf(QRegularExpression(QStringLiteral("[<>\"]")));
  if (end >= 0) link.truncate(end);
  // The scheme is the prefix found: a link that does not parse is not opened.
  const QUrl url(link, QUrl::StrictMode);
  // On failure both fields stay empty, even if the word holds an "@".
  if (url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0) out.Url = link;
  return out;
}

// Decoded bytes are not scanned again, so "%26" yields a plain "&", not a line break.
QString ConvertFormsData(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  auto escapeAt = [&](qsizetype i) {
    return text[i] == QLatin1Char('%') && i + 2 < n && HexValue(text[i + 1]) >= 0 &&
           HexValue(text[i + 2]) >= 0;
  };
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('&')) {
      out += CRLF;
    } else if (c == QLatin1Char('+')) {
      out += QLatin1Char(' ');
    } else if (escapeAt(i)) {
      // A run of escapes is one text: UTF-8 when it reads as UTF-8, else Windows-1252.
      QByteArray bytes;
      for (; i < n && escapeAt(i); i += 3)
        bytes += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Offsets the outer loop's ++i, which would otherwise skip the character after the run.
      --i;
      auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      // Decoding happens in this conversion to QString, so hasError() must come after it.
      // Stateless makes a sequence cut short an error: a lone "%E9" goes to FromCp1252.
      const QString utf8 = decoder.decode(bytes);
      out += decoder.hasError() ? FromCp1252(bytes) : utf8;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace torvel
