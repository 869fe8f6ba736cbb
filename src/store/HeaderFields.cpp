#include "store/HeaderFields.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include "core/UserPrompts.h"
#include "util/DateSerial.h"
#include "util/VbText.h"

namespace torvel {

// The first line that starts with the name (letter case ignored), blanks, then ':':
// the rest of that line up to a ';'. A plain scan: this runs for every field of every
// message retrieved.
QString HeaderFieldValue(const QString& headerText, const QString& name) {
  const qsizetype size = headerText.size();
  for (qsizetype line = 0; line < size;) {
    if (QStringView(headerText).mid(line).startsWith(name, Qt::CaseInsensitive)) {
      qsizetype at = line + name.size();
      while (at < size && (headerText[at] == QLatin1Char(' ') || headerText[at] == QLatin1Char('\t'))) ++at;
      if (at < size && headerText[at] == QLatin1Char(':')) {
        const qsizetype start = ++at;
        while (at < size && headerText[at] != QLatin1Char('\r') && headerText[at] != QLatin1Char('\n') &&
               headerText[at] != QLatin1Char(';'))
          ++at;
        return headerText.mid(start, at - start);
      }
    }
    const qsizetype nl = headerText.indexOf(QLatin1Char('\n'), line);
    if (nl < 0) break;
    line = nl + 1;
  }
  return QString();
}

// ---------------------------------------------------------------- dates

namespace {

const QStringList kMonths = {
    QStringLiteral("january"), QStringLiteral("february"), QStringLiteral("march"),
    QStringLiteral("april"),   QStringLiteral("may"),      QStringLiteral("june"),
    QStringLiteral("july"),    QStringLiteral("august"),   QStringLiteral("september"),
    QStringLiteral("october"), QStringLiteral("november"), QStringLiteral("december")};
const QStringList kDays = {QStringLiteral("monday"),   QStringLiteral("tuesday"),
                           QStringLiteral("wednesday"), QStringLiteral("thursday"),
                           QStringLiteral("friday"),   QStringLiteral("saturday"),
                           QStringLiteral("sunday")};

// "Jan", "jan.", "January", "Sept": 1..12, 0 when the word is no month.
int MonthOf(QString word) {
  word = word.toLower();
  if (word.endsWith(QLatin1Char('.'))) word.chop(1);
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (kMonths[i].startsWith(word)) return i + 1;
  return 0;
}

bool IsDayName(QString word) {
  word = word.toLower();
  if (word.endsWith(QLatin1Char('.'))) word.chop(1);
  if (word.size() < 3) return false;
  for (const QString& d : kDays)
    if (d.startsWith(word)) return true;
  return false;
}

bool AllDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!c.isDigit()) return false;
  return true;
}

bool AllLetters(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!(c.isLetter() && c.unicode() < 128)) return false;
  return true;
}

// A zone: +hhmm, -hhmm, +hh:mm, or a name (UT, GMT, UTC, Z, EST ... PDT, military
// letters, and the other short abbreviations mailers write: CET, BST, MEST, ...).
bool IsZone(const QString& token) {
  static const QRegularExpression numeric(QStringLiteral("^[+-]\\d{2}:?\\d{2}$"));
  if (numeric.match(token).hasMatch()) return true;
  return AllLetters(token) && token.size() <= 5 && MonthOf(token) == 0 && !IsDayName(token);
}

// Two- and three-digit years of the obsolete syntax: 00-49 are 2000-2049, 50-99 are
// 1950-1999, three digits count from 1900.
int FullYear(const QString& digits) {
  const int y = digits.toInt();
  if (digits.size() == 2) return y < 50 ? 2000 + y : 1900 + y;
  if (digits.size() == 3) return 1900 + y;
  return y;
}

struct TimeOfDay {
  int h = 0, m = 0, s = 0, ms = 0;
};

// "14:22", "14:22:33", "14:22:33.25", "2:22PM": the clock time, AM/PM applied.
std::optional<TimeOfDay> ParseTime(QString token, QString ampm) {
  static const QRegularExpression re(
      QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?([AaPp][Mm])?$"));
  const QRegularExpressionMatch m = re.match(token);
  if (!m.hasMatch()) return std::nullopt;
  if (!m.captured(5).isEmpty()) {
    if (!ampm.isEmpty()) return std::nullopt;
    ampm = m.captured(5);
  }
  TimeOfDay t;
  t.h = m.captured(1).toInt();
  t.m = m.captured(2).toInt();
  t.s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
  if (!m.captured(4).isEmpty()) t.ms = (m.captured(4) + QStringLiteral("00")).left(3).toInt();
  if (!ampm.isEmpty()) {
    if (t.h < 1 || t.h > 12) return std::nullopt;
    const bool pm = ampm.toLower() == QLatin1String("pm");
    if (t.h == 12) t.h = 0;
    if (pm) t.h += 12;
  }
  if (t.h > 23 || t.m > 59 || t.s > 60) return std::nullopt;
  if (t.s == 60) t.s = 59;  // a leap second keeps to its minute
  return t;
}

bool IsAmPm(const QString& w) {
  const QString l = w.toLower();
  return l == QLatin1String("am") || l == QLatin1String("pm");
}

// Comments (nested, with quoted pairs) become blanks; an unclosed one runs to the end.
QString WithoutComments(const QString& text) {
  QString out;
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (depth > 0) {
      if (c == QLatin1Char('\\')) ++i;
      else if (c == QLatin1Char('(')) ++depth;
      else if (c == QLatin1Char(')')) --depth;
      if (depth == 0) out += QLatin1Char(' ');
      continue;
    }
    if (c == QLatin1Char('(')) {
      depth = 1;
      continue;
    }
    out += c;
  }
  return out;
}

// The words of a date text: comments removed, commas as blanks, the blanks that the
// obsolete syntax allows around the colons of a time closed up, "2-Jan-2006" split.
QStringList DateWords(const QString& text) {
  QString t = WithoutComments(text);
  t.replace(QLatin1Char(','), QLatin1Char(' '));
  static const QRegularExpression colon(QStringLiteral("\\s*:\\s*"));
  t.replace(colon, QStringLiteral(":"));
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QStringList words;
  static const QRegularExpression dashed(QStringLiteral("^(\\d{1,2})-([A-Za-z]{3,9})-(\\d{2,4})$"));
  // "00:01+0000", "14:22:33Z": a zone written straight after the time is a word of its own.
  static const QRegularExpression zoned(
      QStringLiteral("^(\\d{1,2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?)([+-]\\d{2}:?\\d{2}|[Zz]|UTC?|GMT)$"));
  for (const QString& w : t.split(space, Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch m = dashed.match(w);
    const QRegularExpressionMatch z = zoned.match(w);
    if (m.hasMatch()) words << m.captured(1) << m.captured(2) << m.captured(3);
    else if (z.hasMatch()) words << z.captured(1) << z.captured(2);
    else words << w;
  }
  return words;
}

// A clock time as written, held without a zone (UTC stands for "none"), so that no
// local daylight-saving gap can shift it.
QDateTime ClockTime(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC); }

// Years run from 1 to 9999: a longer number is no year ("Dec 709966127").
std::optional<QDateTime> MakeDateTime(int y, int mo, int d, const TimeOfDay& t) {
  if (y < 1 || y > 9999) return std::nullopt;
  const QDate date(y, mo, d);
  if (!date.isValid()) return std::nullopt;
  return ClockTime(date, QTime(t.h, t.m, t.s, t.ms));
}

// Day first unless a four-digit number stands first: "2 Jan 2006", "Jan 2 2006",
// "2006 Jan 2".
bool DayAndYear(const QStringList& numbers, int* day, int* year) {
  if (numbers.size() != 2) return false;
  QString d = numbers[0], y = numbers[1];
  if (d.size() > 2 && y.size() <= 2) std::swap(d, y);
  if (d.size() > 2 || y.size() < 2 || y.size() > 4) return false;
  *day = d.toInt();
  *year = FullYear(y);
  return true;
}

// Which order the system's short date form puts day, month and year in: "DMY",
// "MDY" or "YMD".
QString LocaleDateOrder() {
  const QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
  const qsizetype d = f.indexOf(QLatin1Char('d')), m = f.indexOf(QLatin1Char('M')),
                  y = f.indexOf(QLatin1Char('y'));
  if (d < 0 || m < 0 || y < 0) return QStringLiteral("MDY");
  if (y < m && m < d) return QStringLiteral("YMD");
  return d < m ? QStringLiteral("DMY") : QStringLiteral("MDY");
}

}  // namespace

std::optional<QDateTime> ParseRfc5322Date(const QString& text) {
  const QStringList words = DateWords(text);
  int month = 0;
  QStringList numbers;
  QString time, ampm;
  bool zone = false;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& w = words[i];
    if (i == 0 && IsDayName(w)) continue;
    if (AllDigits(w)) {
      if (!time.isEmpty() && numbers.size() == 2) return std::nullopt;  // a zone needs its sign
      numbers << w;
    } else if (int mo = MonthOf(w); mo && AllLetters(QString(w).remove(QLatin1Char('.')))) {
      if (month) return std::nullopt;
      month = mo;
    } else if (w.contains(QLatin1Char(':')) && !w.startsWith(QLatin1Char('+')) &&
               !w.startsWith(QLatin1Char('-'))) {
      if (!time.isEmpty()) return std::nullopt;
      time = w;
    } else if (IsAmPm(w) && !time.isEmpty() && ampm.isEmpty()) {
      ampm = w;
    } else if (!time.isEmpty() && !zone && IsZone(w)) {
      zone = true;  // read, not applied: the date stays the one written
    } else {
      return std::nullopt;
    }
  }
  if (!month || time.isEmpty()) return std::nullopt;
  int day = 0, year = 0;
  if (!DayAndYear(numbers, &day, &year)) return std::nullopt;
  const std::optional<TimeOfDay> t = ParseTime(time, ampm);
  if (!t) return std::nullopt;
  return MakeDateTime(year, month, day, *t);
}

namespace {

// ConvertDateText; with timeAlone false a text holding only a time is no date.
std::optional<QDateTime> ConvertDate(const QString& text, bool timeAlone) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (auto r = ParseRfc5322Date(trimmed)) return r;

  // ISO 8601: "1996-12-10", "1996-12-10T14:22:33", with or without a zone.
  static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([T ].*)?$"));
  if (iso.match(trimmed).hasMatch()) {
    QString t = trimmed;
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (dt.isValid()) return ClockTime(dt.date(), dt.time());
  }

  QString t = trimmed;
  t.replace(QLatin1Char(','), QLatin1Char(' '));
  static const QRegularExpression space(QStringLiteral("\\s+"));
  static const QRegularExpression separators(QStringLiteral("[/.-]"));
  int month = 0;
  QStringList numbers;
  QString time, ampm;
  for (const QString& w : t.split(space, Qt::SkipEmptyParts)) {
    if (w.contains(QLatin1Char(':'))) {
      if (!time.isEmpty()) return std::nullopt;
      time = w;
      continue;
    }
    if (IsAmPm(w)) {
      if (!ampm.isEmpty()) return std::nullopt;
      ampm = w;
      continue;
    }
    if (IsDayName(w) && !MonthOf(w)) continue;
    for (const QString& part : w.split(separators, Qt::SkipEmptyParts)) {
      if (AllDigits(part)) {
        numbers << part;
      } else if (int mo = MonthOf(part); mo && AllLetters(part)) {
        if (month) return std::nullopt;
        month = mo;
      } else {
        return std::nullopt;
      }
    }
  }
  if (!ampm.isEmpty() && time.isEmpty()) return std::nullopt;
  TimeOfDay tod;
  if (!time.isEmpty()) {
    const std::optional<TimeOfDay> parsed = ParseTime(time, ampm);
    if (!parsed) return std::nullopt;
    tod = *parsed;
  }
  const int thisYear = QDate::currentDate().year();
  if (month) {
    int day = 1, year = thisYear;
    if (numbers.size() == 2) {
      if (!DayAndYear(numbers, &day, &year)) return std::nullopt;
    } else if (numbers.size() == 1) {
      if (numbers[0].size() > 2) year = FullYear(numbers[0]);  // "Dec 1996"
      else day = numbers[0].toInt();                             // "10 Dec"
    } else {
      return std::nullopt;
    }
    return MakeDateTime(year, month, day, tod);
  }
  if (numbers.isEmpty()) {
    if (time.isEmpty() || !timeAlone) return std::nullopt;
    return ClockTime(QDate(1899, 12, 30), QTime(tod.h, tod.m, tod.s, tod.ms));
  }
  for (const QString& n : numbers)
    if (n.size() > 4) return std::nullopt;
  QString order = LocaleDateOrder();
  if (numbers.size() == 3) {
    if (numbers[0].size() > 2) order = QStringLiteral("YMD");
    int y = 0, mo = 0, d = 0;
    for (int i = 0; i < 3; ++i) {
      const QChar c = order[i];
      if (c == QLatin1Char('Y')) y = FullYear(numbers[i]);
      else if (c == QLatin1Char('M')) mo = numbers[i].toInt();
      else d = numbers[i].toInt();
    }
    if (numbers[order.indexOf(QLatin1Char('Y'))].size() == 1) return std::nullopt;
    return MakeDateTime(y, mo, d, tod);
  }
  if (numbers.size() == 2 && numbers[0].size() <= 2 && numbers[1].size() <= 2) {
    const bool dayFirst = order == QLatin1String("DMY");
    const int d = numbers[dayFirst ? 0 : 1].toInt(), mo = numbers[dayFirst ? 1 : 0].toInt();
    return MakeDateTime(thisYear, mo, d, tod);
  }
  return std::nullopt;
}

// A date with its day, month and year, as written; none when the text holds no date.
std::optional<QDateTime> MessageDateOf(const QString& text) {
  if (auto r = ParseRfc5322Date(text)) return r;
  return ConvertDate(text, false);
}

// A word that is no part of a date or time: a zone ("-0500", "EST", "(EST)") or a
// stray word. Numbers, month names and times are never taken off a date.
bool IsDroppable(const QString& word) {
  return !AllDigits(word) && !MonthOf(word) && !word.contains(QLatin1Char(':'));
}

}  // namespace

std::optional<QDateTime> ConvertDateText(const QString& text) { return ConvertDate(text, true); }

double ParseMessageDate(const QString& header, UserPrompts& prompts, const QDateTime& retrievedAt) {
  const QDateTime fallback = retrievedAt.toLocalTime();
  const auto serial = [](const QDateTime& dt) { return ToDateSerial(dt); };
  if (header.trimmed().isEmpty()) return serial(fallback);  // nothing to correct
  if (auto r = MessageDateOf(header)) return serial(*r);

  // At most two trailing words that belong to no date (the zone and its name) are
  // taken off; the day name is skipped by the readers themselves.
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QStringList words = header.split(space, Qt::SkipEmptyParts);
  for (int dropped = 0; dropped < 2 && words.size() > 1 && IsDroppable(words.last()); ++dropped) {
    words.removeLast();
    if (auto r = MessageDateOf(words.join(QLatin1Char(' ')))) return serial(*r);
  }

  const std::optional<QString> answer =
      prompts.InputBox(QStringLiteral("Enter Correct Date"), QStringLiteral("TORVEL Date Error"), header);
  if (!IsCancelAnswer(answer))
    if (auto r = MessageDateOf(*answer)) return serial(*r);
  return serial(fallback);
}

}  // namespace torvel

namespace torvel {

bool IsAutoSubmitted(const QString& headerText) {
  QString value = HeaderFieldValue(headerText, QStringLiteral("Auto-Submitted"));
  const int comment = value.indexOf(QLatin1Char('('));
  if (comment >= 0) value = value.left(comment);
  value = value.trimmed();
  return !value.isEmpty() && value.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0;
}

}  // namespace torvel
