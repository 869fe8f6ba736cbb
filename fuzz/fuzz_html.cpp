// HTML bodies to text: any input converts, with a text whose size stays in step with
// the input's and whose lines carry no trailing blanks.
#include <cstdlib>

#include "reading/HtmlText.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = HtmlToText(html);
  // A line's markers are bounded, so even "<hr>" or "<br>" at the deepest nesting
  // gives a few dozen characters.
  if (text.size() > 40 * html.size() + 64) std::abort();
  if (text.endsWith(QLatin1Char('\n'))) std::abort();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool lineEnd = i + 1 == text.size() || text[i + 1] == QLatin1Char('\n');
    if (lineEnd && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) std::abort();
  }
  return 0;
}
