#pragma once
// Rules made in one line, and mail.rules written with them.
#include <QtTest>

#include "common/TestFiles.h"
#include "rules/Rules.h"

namespace torvel::test {

inline RuleRecord Rule(const QString& name, const QString& from, const QString& to, const QString& cc,
                       const QString& subject, const QString& folder, const QString& forward = QString(),
                       qint16 print = 0, const QString& body = QString()) {
  RuleRecord r;
  r.RuleName = name;
  r.RuleFrom = from;
  r.RuleTo = to;
  r.RuleCc = cc;
  r.RuleSubject = subject;
  r.RuleFolder = folder;
  r.RuleForward = forward;
  r.RulePrint = print;
  r.RuleBody = body;
  return r;
}

// mail.rules in the user's mail directory holding exactly these rules.
inline void WriteRules(const QString& mailDir, const QList<RuleRecord>& rules) {
  QByteArray all;
  for (const RuleRecord& r : rules) all += EncodeRuleRecord(r);
  QVERIFY(WriteBytes(mailDir + QStringLiteral("/mail.rules"), all));
}

}  // namespace torvel::test
