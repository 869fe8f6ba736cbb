/*
 * Stores the filter rules as fixed-size records in mail.rules and finds the rule that applies to a
 * message. EncodeRuleRecord and DecodeRuleRecord translate between a RuleRecord and its bytes,
 * while RecordFile reads, splits and writes the file. Adding appends one record; editing and
 * deleting read the whole file, change it in memory and rewrite it. Both searches read the file
 * anew each time and take the first match in file order, so the order of the records is their
 * priority.
 */
#include "rules/Rules.h"

#include <QtEndian>

#include "core/ErrorLog.h"
#include "core/Session.h"
#include "transport/MailMessage.h"
#include "util/Cp1252.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// Field offsets inside a record.
constexpr int kOffName = 0, kOffSubject = 20, kOffTo = 40, kOffCc = 60, kOffFrom = 80,
              kOffBody = 100, kOffFolder = 120, kOffForward = 140, kOffPrint = 190;

// The whole records of mail.rules. A missing file reads as empty with the error
// "File not found: mail.rules", which only the rule search logs.
QByteArray ReadRulesBytes(const Session& session, QString* error) {
  if (error) error->clear();
  QByteArray all;
  bool exists = true;
  // Read also succeeds when the file is missing and reports that through exists, so an absent file
  // has to be turned into an error text here.
  if (RulesFile(session).Read(&all, error, &exists) && !exists && error)
    *error = QStringLiteral("File not found: ") + kRulesFileName;
  return all;
}

// The first matching rule, or nullopt; a mail.rules that cannot be read is logged
// under the caller's name.
std::optional<RuleRecord> MatchRules(const Session& session, const RuleHeaders& h, StatusPanel* status,
                                     const QDateTime& now, const QString& caller) {
  QString error;
  const QList<RuleRecord> rules = ReadRules(session, &error);
  // The match points into the local list, so it is returned as a copy. Errors are logged only when
  // nothing matched, and a missing file counts as one.
  if (const RuleRecord* r = FirstMatchingRule(rules, h)) return *r;
  if (!error.isEmpty())
    AppendErrorLogLine(PrintZones({ErrorLogDate(now) + QStringLiteral(" F"), error, caller}), status);
  return std::nullopt;
}

// A rule saved without a folder files into the Inbox.
QString FolderOf(const RuleRecord& r) { return r.RuleFolder.isEmpty() ? QStringLiteral("Inbox") : r.RuleFolder; }

}  // namespace

// Fields are appended in the order of the kOff offsets, which decoding relies on: seven fields of
// 20 bytes reach 140, the forward address reaches 190 and two bytes for print make 192. A field
// added or moved here must be changed there too, and existing files would no longer fit.
QByteArray EncodeRuleRecord(const RuleRecord& r) {
  QByteArray b;
  b.reserve(kRuleRecordSize);
  b += ToCp1252Field(r.RuleName, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleSubject, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleTo, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleCc, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleFrom, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleBody, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleFolder, kRuleFieldWidth);
  b += ToCp1252Field(r.RuleForward, kRuleForwardWidth);
  char print[2];
  // Written low byte first on every machine; -1, which means print, becomes two bytes of FF.
  qToLittleEndian<qint16>(r.RulePrint, print);
  b.append(print, 2);
  return b;
}

// Reads a whole record from d without a length check, so the caller must pass the start of a
// complete one.
RuleRecord DecodeRuleRecord(const char* d) {
  RuleRecord r;
  r.RuleName = FromCp1252Field(d + kOffName, kRuleFieldWidth);
  r.RuleSubject = FromCp1252Field(d + kOffSubject, kRuleFieldWidth);
  r.RuleTo = FromCp1252Field(d + kOffTo, kRuleFieldWidth);
  r.RuleCc = FromCp1252Field(d + kOffCc, kRuleFieldWidth);
  r.RuleFrom = FromCp1252Field(d + kOffFrom, kRuleFieldWidth);
  r.RuleBody = FromCp1252Field(d + kOffBody, kRuleFieldWidth);
  r.RuleFolder = FromCp1252Field(d + kOffFolder, kRuleFieldWidth);
  r.RuleForward = FromCp1252Field(d + kOffForward, kRuleForwardWidth);
  r.RulePrint = qFromLittleEndian<qint16>(d + kOffPrint);
  return r;
}

// Each flag has a fixed place, which tells the two F apart: the fourth is From, the sixth is
// Forward. A rule with a subject that also prints shows as "S-----P". The folder has no flag.
QString RuleFlags(const RuleRecord& r) {
  auto flag = [](const QString& field, char letter) {
    return field.trimmed().isEmpty() ? QLatin1Char('-') : QLatin1Char(letter);
  };
  QString s;
  s += flag(r.RuleSubject, 'S');
  s += flag(r.RuleTo, 'T');
  s += flag(r.RuleCc, 'C');
  s += flag(r.RuleFrom, 'F');
  s += flag(r.RuleBody, 'B');
  s += flag(r.RuleForward, 'F');
  s += r.RulePrint == -1 ? QLatin1Char('P') : QLatin1Char('-');
  return s;
}

QString RulesFilePath(const Session& session) {
  const QString dir = session.UserMailDir();
  return dir + QLatin1Char('/') + MatchNameNoCase(dir, kRulesFileName);
}

RecordFile RulesFile(const Session& session) {
  return RecordFile(RulesFilePath(session), kRuleRecordSize, kRulesScratchName);
}

QList<RuleRecord> ReadRules(const Session& session, QString* error) {
  return RulesFile(session).Decode<RuleRecord>(ReadRulesBytes(session, error), &DecodeRuleRecord);
}

bool AppendRule(const Session& session, const RuleRecord& rule, QString* error) {
  if (session.CurrentUser.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("No user is logged in.");
    return false;
  }
  return RulesFile(session).Append(EncodeRuleRecord(rule), error);
}

// Each record with this exact name is replaced, so two rules of one name both become the edited
// one. The others are copied as raw bytes, without decoding. If no record has the name, or there
// is no file yet, the rule goes at the end.
bool SaveEditedRule(const Session& session, const RuleRecord& rule, QString* error) {
  if (session.CurrentUser.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("No user is logged in.");
    return false;
  }
  const RecordFile file = RulesFile(session);
  QByteArray all;
  if (!file.Read(&all, error)) return false;  // never rewrite rules that could not be read
  const QString name = rule.RuleName.trimmed();
  const QByteArray encoded = EncodeRuleRecord(rule);
  QByteArray out;
  bool replaced = false;
  for (qsizetype i = 0; i < file.Count(all); ++i) {
    if (DecodeRuleRecord(file.At(all, i)).RuleName == name) {
      out += encoded;
      replaced = true;
    } else {
      out += file.Record(all, i);
    }
  }
  if (!replaced) out += encoded;
  return file.Rewrite(out, error);
}

// The index alone could point at another rule if the file has changed since it was listed, so the
// name at that place must agree as well.
bool DeleteRuleAt(const Session& session, int index, const QString& name, QString* error) {
  const RecordFile file = RulesFile(session);
  QByteArray all;
  bool exists = true;
  if (!file.Read(&all, error, &exists)) return false;
  if (!exists) {
    if (error) *error = QStringLiteral("File not found: ") + kRulesFileName;
    return false;
  }
  if (index < 0 || index >= file.Count(all) || DecodeRuleRecord(file.At(all, index)).RuleName != name.trimmed()) {
    if (error) *error = QStringLiteral("The rule %1 is no longer in the list.").arg(name);
    return false;
  }
  // With records of 192 bytes, index 2 removes bytes 384 to 575 and the later records move up.
  all.remove(qsizetype(index) * kRuleRecordSize, kRuleRecordSize);
  return file.Rewrite(all, error);
}

RuleHeaders RuleHeaders::Of(const MailMessage& m) {
  return RuleHeaders{m.HeaderFrom, m.HeaderTo, m.HeaderCc, m.HeaderSubject};
}

// One matching criterion is enough, and letter case counts: "News" is not found in "news". Empty
// criteria are skipped because every text contains the empty string, and the rule would match all
// mail. The result points into rules and is good only while that list is unchanged.
const RuleRecord* FirstMatchingRule(const QList<RuleRecord>& rules, const RuleHeaders& h) {
  auto found = [](const QString& criterion, const QString& header) {
    return !criterion.isEmpty() && header.contains(criterion, Qt::CaseSensitive);
  };
  for (const RuleRecord& r : rules)
    if (found(r.RuleFrom, h.From) || found(r.RuleTo, h.To) || found(r.RuleCc, h.Cc) ||
        found(r.RuleSubject, h.Subject))
      return &r;
  return nullptr;
}

RuleOutcome search_for_rules(const Session& session, const RuleHeaders& h, StatusPanel* status,
                             const QDateTime& now) {
  RuleOutcome out;
  // Without a match the outcome keeps the values RuleOutcome starts with.
  if (const auto r = MatchRules(session, h, status, now, QStringLiteral("search_for_rules"))) {
    out.Folder = FolderOf(*r);
    out.Forward = r->RuleForward;
    out.Print = r->RulePrint == -1;
  }
  return out;
}

QString search_for_send_rules(const Session& session, const RuleHeaders& sent, StatusPanel* status,
                              const QDateTime& now) {
  // From and To crosswise: a rule for mail from someone files the mail sent to him.
  const RuleHeaders crossed{sent.To, sent.From, sent.Cc, sent.Subject};
  // A rule with "sales" as its From criterion matches a sent message whose To contains "sales".
  // Only the folder is used here; the rule's forward address and print flag have no effect on sent
  // mail.
  const auto r = MatchRules(session, crossed, status, now, QStringLiteral("search_for_send_rules"));
  return r ? FolderOf(*r) : QStringLiteral("Inbox");
}

}  // namespace torvel
