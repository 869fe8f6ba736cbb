/*
 * Keeps the user's filter rules as a file of fixed-size binary records and picks the rule that
 * applies to a message. Reading, editing and deleting work on the whole file's bytes, and records
 * are turned into RuleRecord values by one encode/decode pair that must agree on the layout. Edits
 * and deletions replace the file through a scratch copy, while a new rule is appended. Record
 * order matters: search_for_rules rereads the file on each call and stops at the first match, so
 * earlier rules win.
 */
#include "retrieval/Rules.h"

#include <QFile>
#include <QtEndian>

#include "core/ErrorLog.h"
#include "core/Session.h"
#include "store/FileOps.h"
#include "transport/MailMessage.h"
#include "util/Cp1252.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// Field offsets inside a record.
constexpr int kOffName = 0, kOffSubject = 20, kOffTo = 40, kOffCc = 60, kOffFrom = 80,
              kOffBody = 100, kOffFolder = 120, kOffForward = 140, kOffPrint = 190;

// An empty result can mean an empty, missing or unreadable file; only *error tells them apart.
// After a read error the bytes read so far are still returned, so a caller that writes back must
// check the error first.
QByteArray ReadRulesBytes(const Session& session, QString* error) {
  if (error) error->clear();
  QFile f(RulesFilePath(session));
  if (!f.open(QIODevice::ReadOnly)) {
    if (error)
      *error = f.exists() ? f.errorString() : QStringLiteral("File not found: ") + kRulesFileName;
    return QByteArray();
  }
  const QByteArray all = f.readAll();
  if (f.error() != QFileDevice::NoError && error) *error = f.errorString();
  return all;
}

// The new content goes to a scratch file in the same directory and then takes the rules file's
// place, so a failed write leaves the old rules as they were.
bool WriteRulesFile(const Session& session, const QByteArray& data, QString* error) {
  const QString dir = session.UserMailDir();
  const QString scratch = dir + QLatin1Char('/') + kRulesScratchName;
  if (!FileOps::Default().WriteScratch(scratch, data, error)) return false;
  if (!SafeReplaceFile(scratch, RulesFilePath(session), error)) {
    QFile::remove(scratch);
    return false;
  }
  return true;
}

}  // namespace

// Fields are appended in the order of the kOff offsets; changing the order or a width here without
// changing those makes existing files decode wrongly. The print flag takes the two bytes at 190,
// which ends the record at 192.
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
  qToLittleEndian<qint16>(r.RulePrint, print);
  b.append(print, 2);
  return b;
}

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

// Position matters, since F stands for both From (fourth) and Forward (sixth): a rule with only a
// subject and a forward address gives "S----F-".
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

QList<RuleRecord> ReadRules(const Session& session, QString* error) {
  const QByteArray all = ReadRulesBytes(session, error);
  QList<RuleRecord> rules;
  // Trailing bytes too short for a whole record are ignored.
  for (qsizetype off = 0; off + kRuleRecordSize <= all.size(); off += kRuleRecordSize)
    rules << DecodeRuleRecord(all.constData() + off);
  return rules;
}

bool AppendRule(const Session& session, const RuleRecord& rule, QString* error) {
  if (session.CurrentUser.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("No user is logged in.");
    return false;
  }
  return FileOps::Default().Append(RulesFilePath(session), EncodeRuleRecord(rule), kRuleRecordSize,
                                   error);
}

bool SaveEditedRule(const Session& session, const RuleRecord& rule, QString* error) {
  if (session.CurrentUser.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("No user is logged in.");
    return false;
  }
  QString readError;
  const QByteArray all = ReadRulesBytes(session, &readError);
  // A missing file is accepted here, and the rule becomes its first record.
  if (!readError.isEmpty() && QFile::exists(RulesFilePath(session))) {
    if (error) *error = readError;
    return false;  // never rewrite rules that could not be read
  }
  const QString name = rule.RuleName.trimmed();
  const QByteArray encoded = EncodeRuleRecord(rule);
  QByteArray out;
  bool replaced = false;
  for (qsizetype off = 0; off + kRuleRecordSize <= all.size(); off += kRuleRecordSize) {
    const QByteArray raw = all.mid(off, kRuleRecordSize);
    // Every record with this name is replaced in its place, which keeps its rank in the search;
    // other records are copied byte for byte.
    if (DecodeRuleRecord(raw.constData()).RuleName == name) {
      out += encoded;
      replaced = true;
    } else {
      out += raw;
    }
  }
  if (!replaced) out += encoded;
  return WriteRulesFile(session, out, error);
}

bool DeleteRuleAt(const Session& session, int index, const QString& name, QString* error) {
  QString readError;
  const QByteArray all = ReadRulesBytes(session, &readError);
  if (!readError.isEmpty()) {
    if (error) *error = readError;
    return false;
  }
  const qsizetype off = qsizetype(index) * kRuleRecordSize;
  // The name must match as well as the index, because the file may have changed since the caller's
  // list was read. The range tests come first so that the decode stays inside the data.
  if (index < 0 || off + kRuleRecordSize > all.size() ||
      DecodeRuleRecord(all.constData() + off).RuleName != name.trimmed()) {
    if (error) *error = QStringLiteral("The rule %1 is no longer in the list.").arg(name);
    return false;
  }
  // Cuts off an incomplete tail: 400 bytes hold two records of 192, so 384 are kept, and 192
  // remain after the removal.
  QByteArray out = all.left(all.size() / kRuleRecordSize * kRuleRecordSize);
  out.remove(off, kRuleRecordSize);
  return WriteRulesFile(session, out, error);
}

RuleHeaders RuleHeaders::Of(const MailMessage& m) {
  return RuleHeaders{m.HeaderFrom, m.HeaderTo, m.HeaderCc, m.HeaderSubject};
}

RuleOutcome search_for_rules(const Session& session, const RuleHeaders& h, StatusPanel* status,
                             const QDateTime& now) {
  RuleOutcome out;
  QString error;
  const QList<RuleRecord> rules = ReadRules(session, &error);
  for (const RuleRecord& r : rules) {
    auto found = [](const QString& criterion, const QString& header) {
      // An empty criterion must be ruled out first, since every string contains the empty string
      // and the rule would match all mail.
      return !criterion.isEmpty() && header.contains(criterion, Qt::CaseSensitive);
    };
    if (found(r.RuleFrom, h.From) || found(r.RuleTo, h.To) || found(r.RuleCc, h.Cc) ||
        found(r.RuleSubject, h.Subject)) {
      out.Folder = r.RuleFolder.isEmpty() ? QStringLiteral("Inbox") : r.RuleFolder;
      out.Forward = r.RuleForward;
      out.Print = r.RulePrint == -1;
      return out;
    }
  }
  // Reached only when no rule matched. A missing rules file counts as an error too, so it is
  // logged and the default outcome returned.
  if (!error.isEmpty())
    AppendErrorLogLine(PrintZones({ErrorLogDate(now) + QStringLiteral(" F"), error,
                                   QStringLiteral("search_for_rules")}),
                       status);
  return out;
}

}  // namespace torvel
