/*
 * Converts between numbers and the text of the stored formats; ValRound chains Val and RoundEven.
 */
#include "util/VbText.h"

#include <cmath>

namespace torvel {

QString StrNum(qint64 n) {
  return n < 0 ? QString::number(n) : QStringLiteral(" ") + QString::number(n);
}

double Val(const QString& text) {
  int i = 0;
  const int n = text.size();
  auto skipBlanks = [&] {
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) ++i;
  };
  skipBlanks();
  bool neg = false;
  if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
    neg = text.at(i) == QLatin1Char('-');
    ++i;
  }
  double v = 0;
  bool any = false;
  // isDigit also accepts digits of other scripts, for which subtracting '0' would give nonsense,
  // hence the ASCII limit.
  while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
    v = v * 10 + (text.at(i).unicode() - '0');
    ++i;
    any = true;
  }
  if (i < n && text.at(i) == QLatin1Char('.')) {
    ++i;
    double scale = 0.1;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
      v += (text.at(i).unicode() - '0') * scale;
      scale /= 10;
      ++i;
      any = true;
    }
  }
  // A lone sign or point, as in "-" or ".", has no digit and gives 0.
  if (!any) return 0;
  return neg ? -v : v;
}

// nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives 4.
qint64 RoundEven(double v) { return static_cast<qint64>(std::nearbyint(v)); }

qint64 ValRound(const QString& text) { return RoundEven(Val(text)); }

}  // namespace torvel
