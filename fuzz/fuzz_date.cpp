// Dates: a valid date or none, never an invalid value; the stored serial is a finite
// number that reads back as a date of years 1 to 9999.
#include <cmath>
#include <cstdlib>

#include "retrieval/HeaderFields.h"
#include "core/UserPrompts.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {
// Answers every question with Cancel.
class CancelPrompts : public UserPrompts {
 public:
  Answer MsgBox(const QString&, const QString&, Buttons, Icon) override { return Answer::Cancel; }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ChooseFile(const FileRequest&) override { return std::nullopt; }
};

void CheckDate(const std::optional<QDateTime>& d) {
  if (d && (!d->isValid() || d->date().year() < 1 || d->date().year() > 9999)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckDate(ParseRfc5322Date(text));
  CheckDate(ConvertDateText(text));
  CancelPrompts prompts;
  const QDateTime retrieved(QDate(2024, 5, 6), QTime(7, 8, 9));
  const double serial = ParseMessageDate(text, prompts, retrieved);
  if (!std::isfinite(serial)) std::abort();
  const QDateTime back = FromDateSerial(serial);
  if (!back.isValid() || back.date().year() < 1 || back.date().year() > 9999) std::abort();
  return 0;
}
