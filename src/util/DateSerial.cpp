#include "util/DateSerial.h"

#include <cmath>

namespace torvel {

namespace {
const QDate kEpoch(1899, 12, 30);
}

double ToDateSerial(const QDateTime& dt) {
  double days = static_cast<double>(kEpoch.daysTo(dt.date()));
  double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
  // Before the epoch the fraction counts away from zero, as the stored form does.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime FromDateSerial(double serial) {
  // A damaged record can hold any double: one that is no number, or lies beyond any
  // date a calendar holds (a million years), reads as the epoch.
  if (!std::isfinite(serial) || std::fabs(serial) > 365.25e6) return QDateTime(kEpoch, QTime(0, 0));
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  qint64 ms = std::llround(frac * 86400000.0);
  QDate date = kEpoch.addDays(static_cast<qint64>(whole));
  if (ms >= 86400000) {
    ms -= 86400000;
    date = date.addDays(1);
  }
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

}  // namespace torvel
