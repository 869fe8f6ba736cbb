#pragma once
#include <QDateTime>

namespace torvel {

// The stored date: days since 30 December 1899 as the whole part, the time of day
// as the fraction (local time, no zone).
double ToDateSerial(const QDateTime& dt);
QDateTime FromDateSerial(double serial);

}  // namespace torvel
