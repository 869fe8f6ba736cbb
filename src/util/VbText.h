#pragma once
#include <QString>

namespace torvel {

// Plain number-to-text conversion of the stored formats: a non-negative number
// gets one leading blank (" 80"), a negative one its minus sign ("-1").
QString StrNum(qint64 n);

// Tolerant number parse: skips leading blanks, reads an optional sign, digits and
// a decimal fraction, and stops at the first character that cannot continue the
// number. Text that is no number gives 0.
double Val(const QString& text);

// Val rounded to the nearest whole number, halves to the even neighbour.
qint64 ValRound(const QString& text);

// Rounds to the nearest whole number, halves to the even neighbour.
qint64 RoundEven(double v);

// The line break that joins the lines of every multi-line message.
inline const QString CRLF = QStringLiteral("\r\n");

}  // namespace torvel
