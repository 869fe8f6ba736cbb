/*
 * Turns plain text into an escaped rich-text paragraph; CRLF pairs are replaced first, so each
 * becomes one line break, not two.
 */
#include "util/PlainText.h"

namespace torvel {

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return QString();
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return QLatin1String("<p style=\"white-space:pre-wrap\">") + t.toHtmlEscaped() +
         QLatin1String("</p>");
}

}  // namespace torvel
