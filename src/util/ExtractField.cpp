/*
 * Cuts one value out of header or parameter text by plain searching; for name="a.txt"; with key
 * name and separator "=" it yields a.txt.
 */
#include "util/ExtractField.h"

#include "util/VbText.h"

namespace torvel {

QString ExtractField(const QString& text, const QString& key, const QString& separator) {
  const QString t = text + CRLF;
  const qsizetype k = t.indexOf(key, 0, Qt::CaseInsensitive);
  if (k < 0) return QString();
  // The search starts at the key's first character, so a key such as "Subject:" may itself contain
  // the separator.
  const qsizetype s = t.indexOf(separator, k);
  if (s < 0) return QString();
  const qsizetype start = s + separator.size();
  qsizetype end = start;
  while (end < t.size() && t[end] != QLatin1Char('\r') && t[end] != QLatin1Char('\n') &&
         t[end] != QLatin1Char(';'))
    ++end;
  QString value = t.mid(start, end - start);
  if (value.startsWith(QLatin1Char('='))) value.remove(0, 1);
  if (value.startsWith(QLatin1Char('"'))) {
    value.remove(0, 1);
    if (value.endsWith(QLatin1Char('"'))) value.chop(1);
  }
  return value;
}

}  // namespace torvel
