#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "store/RecordFile.h"

namespace torvel {

class Session;
class StatusPanel;
class MailMessage;

// One filter rule of mail.rules: 192 bytes, text fields in Windows-1252, left-justified
// and blank-padded to their widths, no header and no separator between records.
//
//   offset size field
//        0   20 RuleName     name in the list; the key the editor replaces by
//       20   20 RuleSubject  looked for in the Subject header
//       40   20 RuleTo       looked for in the To header
//       60   20 RuleCc       looked for in the CC header
//       80   20 RuleFrom     looked for in the From header
//      100   20 RuleBody     kept and shown, never matched
//      120   20 RuleFolder   destination folder path; empty means Inbox
//      140   50 RuleForward  address to forward a matching message to
//      190    2 RulePrint    signed 16-bit little-endian: -1 print, 0 not
//
// Decoded text fields are trimmed of blanks at both ends; encoding cuts and pads them.
struct RuleRecord {
  QString RuleName;
  QString RuleSubject;
  QString RuleTo;
  QString RuleCc;
  QString RuleFrom;
  QString RuleBody;
  QString RuleFolder;
  QString RuleForward;
  qint16 RulePrint = 0;

  bool operator==(const RuleRecord& o) const = default;
};

inline constexpr int kRuleRecordSize = 192;
inline constexpr int kRuleFieldWidth = 20;
inline constexpr int kRuleForwardWidth = 50;
inline const QString kRulesFileName = QStringLiteral("mail.rules");
inline const QString kRulesScratchName = QStringLiteral("mail.tmp");

QByteArray EncodeRuleRecord(const RuleRecord& rule);
// Decodes 192 bytes (data must hold at least kRuleRecordSize bytes).
RuleRecord DecodeRuleRecord(const char* data);

// The list's flag string: S T C F B F P, each "-" when its field is empty (P: when the
// rule does not print). "S-----P" is a rule on the subject that prints.
QString RuleFlags(const RuleRecord& rule);

// The path of mail.rules in the user's mail directory (letter case ignored).
QString RulesFilePath(const Session& session);

// Every whole record of mail.rules in file order. A missing file gives no rules; with
// error given, a file that is missing or cannot be read sets it ("" otherwise).
QList<RuleRecord> ReadRules(const Session& session, QString* error = nullptr);

// mail.rules as a record file (a rewrite goes through mail.tmp).
RecordFile RulesFile(const Session& session);

// Appends a rule at the end of mail.rules (created when missing; a partial record left
// at the end is cut first), synced.
bool AppendRule(const Session& session, const RuleRecord& rule, QString* error = nullptr);

// Saving an edited rule: every record whose trimmed name equals rule's name exactly is
// replaced by it; when none does it is appended. The file is written whole through
// mail.tmp and renamed over mail.rules.
bool SaveEditedRule(const Session& session, const RuleRecord& rule, QString* error = nullptr);

// Removes the record at index (0-based, file order) when its name is name.
bool DeleteRuleAt(const Session& session, int index, const QString& name, QString* error = nullptr);

// The header values the rules look at.
struct RuleHeaders {
  QString From, To, Cc, Subject;
  static RuleHeaders Of(const MailMessage& message);
};

// What the rules decided for one message.
struct RuleOutcome {
  QString Folder = QStringLiteral("Inbox");
  QString Forward;  // empty: no forwarding
  bool Print = false;
};

// The one matcher: the first rule with one criterion found in its header (From, To,
// CC, Subject, exact letter case; the criteria are alternatives; the body is never
// looked at). nullptr when none is.
const RuleRecord* FirstMatchingRule(const QList<RuleRecord>& rules, const RuleHeaders& headers);

// search_for_rules: the first matching rule gives the folder (Inbox when its folder is
// empty), the forward address and the print flag. When mail.rules cannot be read
// (missing, say) one line goes to Error.Log: the date "dd-mmm-yy hh:nn F", the error
// and "search_for_rules"; the message goes to the Inbox.
RuleOutcome search_for_rules(const Session& session, const RuleHeaders& headers,
                             StatusPanel* status = nullptr,
                             const QDateTime& now = QDateTime::currentDateTime());

// search_for_send_rules: the folder a message the user sent is filed in. The rules are
// read with From and To crosswise: a rule for mail from someone files the mail sent to
// him (its From criterion is looked for in sent.To, its To criterion in sent.From). The
// first matching rule's folder (Inbox when empty); "Inbox" when none matches. A
// mail.rules that cannot be read logs as search_for_rules does, with
// "search_for_send_rules".
QString search_for_send_rules(const Session& session, const RuleHeaders& sent, StatusPanel* status = nullptr,
                              const QDateTime& now = QDateTime::currentDateTime());

}  // namespace torvel
