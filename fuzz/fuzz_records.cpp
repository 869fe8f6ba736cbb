// The index and rule records: any bytes decode; an index record read and written back
// unchanged keeps its bytes; a rule record, once written, reads back the same.
#include <cstdlib>

#include "rules/Rules.h"
#include "store/IndexRecord.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (in.size() >= kIndexRecordSize) {
    const QByteArray bytes = in.left(kIndexRecordSize);
    const IndexRecord rec = DecodeIndexRecord(bytes);
    if (EncodeIndexRecord(rec, bytes) != bytes) std::abort();
    if (EncodeIndexRecord(rec).size() != kIndexRecordSize) std::abort();
  }
  if (in.size() >= kRuleRecordSize) {
    const RuleRecord rule = DecodeRuleRecord(in.constData());
    const QByteArray once = EncodeRuleRecord(rule);
    if (once.size() != kRuleRecordSize) std::abort();
    if (EncodeRuleRecord(DecodeRuleRecord(once.constData())) != once) std::abort();
  }
  return 0;
}
