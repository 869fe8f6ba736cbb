#include "compose/Sending.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "store/HeaderFields.h"
#include "rules/Rules.h"
#include "core/SettingsTable.h"
#include "core/ErrorLog.h"
#include "core/Session.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"
#include "transport/MailError.h"
#include "transport/MailTransport.h"
#include "transport/OutgoingHeaders.h"
#include "util/DateSerial.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

const QString kCrlf = QStringLiteral("\r\n");

QString NoSubjectQuestion() {
  return QStringLiteral("No subject has been specified in this message.") + kCrlf +
         QStringLiteral("Do you want to sent this message without") + kCrlf + QStringLiteral("a subject?") + kCrlf;
}

const QString kQueued = QStringLiteral("Queued");

// The user's own queued mark: a random value kept in a private file of the user's mail
// directory, made the first time a message is queued. A message that came from
// elsewhere cannot carry it, whatever header lines its writer put in.
QString QueuedMarkValue(const Session& s) {
  const QString path = s.UserMailDir() + QStringLiteral("/queue.key");
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) {
    const QString value = QString::fromLatin1(f.read(64)).trimmed();
    if (value.size() == 32) return value;
  }
  QString value;
  for (int i = 0; i < 4; ++i)
    value += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  if (!SafeWriteFile(path, value.toLatin1(), nullptr, true)) return QString();
  return value;
}

}  // namespace

Composer::Composer(Session& session, UserPrompts& prompts, MailStore& store)
    : session_(session), prompts_(prompts), store_(store) {}

std::optional<QString> Composer::ResolveField(const QString& text, QString* unknown) {
  if (Resolve) return Resolve(text, unknown);
  return text.trimmed();
}

void Composer::BuildMessage(MailTransport& t, Draft& d, const QString& to, const QString& cc,
                            const QString& bcc) {
  const UserSettings& st = session_.Settings;
  if (!d.SignatureAdded) {
    QString signature = ReadTextFile(st.SignatureFile);
    signature.replace(kCrlf, QStringLiteral("\n"));
    d.Body += signature;
    d.SignatureAdded = true;
  }
  d.Body = WrapBody(d.Subject, d.Body, st.LineWidth);

  t.HeaderSubject = d.Subject;
  t.HeaderTo = to;
  t.HeaderCc = cc;
  t.HeaderBcc = bcc;
  const QString from = st.RealName + QLatin1Char('<') + st.ReplyAddress + QLatin1Char('>');
  t.HeaderReplyAddress = from;
  t.HeaderFrom = from;

  // The extra lines take the same places on every attempt. No "Sender:" line: the
  // record's Addressee belongs to the message before this one.
  if (d.ExtraBase < 0) d.ExtraBase = t.ExtraHeaderCount();
  t.SetExtraHeader(d.ExtraBase, QStringLiteral("X-Mailer: TORVEL Ver ") + QLatin1String(kMailerVersion));
  t.SetExtraHeader(d.ExtraBase + 1, QStringLiteral("Priority: ") + QString::number(d.Priority));
  for (int i = 0; i < d.ThreadHeaders.size(); ++i) t.SetExtraHeader(d.ExtraBase + 2 + i, d.ThreadHeaders[i]);

  QString body = d.Body;
  body.replace(QLatin1Char('\n'), kCrlf);
  if (d.BodyPart >= 0 || (t.PartCount() > 0 && !body.isEmpty())) {
    if (d.BodyPart < 0) {
      // The user's text comes first, before whatever is attached or forwarded.
      t.InsertPart(0);
      d.BodyPart = t.PartIndex;
    }
    t.PartIndex = d.BodyPart;
    t.OpenPart();
    t.PartDescription = QStringLiteral("Main message body");
    t.SetBodyLine(0, body);
    t.StorePart();
  } else {
    t.SetBodyLine(0, body);
  }
}

void ConnectSmtp(const Session& session, MailTransport& t) {
  t.ServerHost = session.Settings.SMTP.trimmed();
  t.ServerOption = true;
  t.Protocol = MailTransport::ProtocolKind::SMTP;
  t.AccountName = session.CurrentUser;
  t.AccountPassword = session.CurrentPassword;
  t.Connect();
}

bool Composer::SendCurrentMessage(MailTransport& t, Draft& d, const QString& to, const QString& cc,
                                  const QString& bcc, SendView* view, QString* error) {
  BuildMessage(t, d, to, cc, bcc);
  bool sent = true;
  if (view) view->ShowProgress(QStringLiteral("Sending Mail"));
  try {
    ConnectSmtp(session_, t);
    t.WriteMessage(MailTransport::Destination::Server);
  } catch (const MailError& e) {
    sent = false;
    if (error) *error = e.Text();
  }
  try {
    if (t.IsConnected()) t.Disconnect();
  } catch (const MailError&) {
    // the message is with the server or it is not; the goodbye changes nothing
  }
  if (view) view->HideProgress();
  return sent;
}

bool Composer::FileMessageCopy(MailTransport& t, const QString& folder, const QString& correspondent,
                               QString* error, bool queuedMark) {
  QString why;
  const qint32 n = store_.NextMessageNumber(folder, &why);
  if (n < 0) {
    if (error) *error = why.isEmpty() ? QStringLiteral("No message number is left in %1.").arg(folder) : why;
    return false;
  }
  const QString path = store_.MessagePath(folder, n);
  // A message Torvel queues carries the user's queued mark in its file, and only there.
  int mark = -1;
  if (queuedMark) {
    const QString value = QueuedMarkValue(session_);
    if (!value.isEmpty()) {
      mark = t.ExtraHeaderCount();
      t.SetExtraHeader(mark, QLatin1String(kQueuedMarkField) + QStringLiteral(": ") + value);
    }
  }
  QByteArray bytes;
  try {
    bytes = t.MessageSource();
  } catch (const MailError& e) {
    if (mark >= 0) t.SetExtraHeader(mark, QString());
    if (error) *error = e.Text();
    return false;
  }
  if (mark >= 0) t.SetExtraHeader(mark, QString());
  IndexRecord rec;
  rec.MsgRead = -1;
  rec.MsgDate = ParseMessageDate(t.HeaderDate, prompts_);
  rec.Subject = t.HeaderSubject.left(127);
  rec.Status = QString();
  rec.ReplyAddress = session_.Settings.ReplyAddress;
  rec.Correspondent = correspondent.left(50);
  rec.Secure = IsYes(session_.Settings.Secure) ? -1 : 0;
  rec.ReadReceiptWanted = 0;
  rec.DeliveryReceiptWanted = 0;
  rec.MsgNumber = static_cast<qint16>(n);
  if (!store_.WriteMessageFile(path, bytes, rec, error)) return false;
  return store_.AppendIndexRecord(folder, rec, error);
}

QString Composer::search_for_send_rules(const MailTransport& t) {
  return torvel::search_for_send_rules(session_, RuleHeaders::Of(t), Status);
}

void Composer::Finish(const QString& folder, const QString& status) {
  if (MarkFolderUnread && !folder.isEmpty()) MarkFolderUnread(folder);
  LastStatus = status;
  if (Status) Status->ShowStatusText(status);
}

ComposeOutcome Composer::Send(MailTransport& t, Draft& d, SendView* view) {
  QString unknown;
  const std::optional<QString> to = ResolveField(d.To, &unknown);
  if (!to) {
    Finish(QString(), UnresolvedText ? UnresolvedText(unknown)
                                     : QStringLiteral("Message not sent: no address was given for %1").arg(unknown));
    return ComposeOutcome::Stay;
  }
  if (to->isEmpty()) return ComposeOutcome::Stay;
  const std::optional<QString> cc = ResolveField(d.Cc, &unknown);
  const std::optional<QString> bcc = cc ? ResolveField(d.Bcc, &unknown) : std::nullopt;
  if (!cc || !bcc) {
    Finish(QString(), UnresolvedText ? UnresolvedText(unknown)
                                     : QStringLiteral("Message not sent: no address was given for %1").arg(unknown));
    return ComposeOutcome::Stay;
  }
  if (d.Subject.isEmpty()) {
    if (prompts_.MsgBox(NoSubjectQuestion(), QStringLiteral("TORVEL Warning"), Buttons::YesNo, Icon::Question) !=
        Answer::Yes) {
      if (view) view->FocusSubject();
      return ComposeOutcome::Stay;
    }
    d.Subject = QStringLiteral("no subject");
  }

  QString reason;
  const bool sent = SendCurrentMessage(t, d, *to, *cc, *bcc, view, &reason);
  CurrentMessage.Recipients = *to;
  CurrentMessage.CcText = *cc;
  CurrentMessage.PriorityText = QString::number(d.Priority);
  CurrentMessage.BodyText = d.Body;
  CurrentMessage.SubjectText = d.Subject;
  CurrentMessage.Addressee = d.To.trimmed();

  QString error;
  if (sent) {
    QString folder = QStringLiteral("Sent");
    if (IsYes(session_.Settings.ApplySentRules)) {
      folder = search_for_send_rules(t);
      if (folder == QLatin1String("Inbox")) folder = QStringLiteral("Sent");
    }
    if (!FileMessageCopy(t, folder, d.To, &error))
      prompts_.MsgBox(QStringLiteral("The message has been sent, but its copy could not be filed in %1.").arg(folder) +
                          kCrlf + error,
                      QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    Finish(folder, QStringLiteral("Message has been sent"));
    return ComposeOutcome::Close;
  }
  if (!FileMessageCopy(t, kQueued, d.To, &error, true)) {
    prompts_.MsgBox(QStringLiteral("The message could not be sent, and it could not be queued either.") + kCrlf +
                        reason + kCrlf + error,
                    QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return ComposeOutcome::Stay;
  }
  Finish(QStringLiteral("Queued"), QStringLiteral("Message has been queued: ") + reason);
  return ComposeOutcome::Close;
}

ComposeOutcome Composer::Queue(MailTransport& t, Draft& d, SendView*) {
  BuildMessage(t, d, d.To, d.Cc, d.Bcc);
  const qsizetype comma = d.To.indexOf(QLatin1Char(','));
  if (comma >= 1) {
    CurrentMessage.Addressee = d.To.left(comma);
    CurrentMessage.Recipients = d.To.mid(comma + 2);
  } else {
    CurrentMessage.Addressee = d.To;
    CurrentMessage.Recipients.clear();
  }
  CurrentMessage.CcText = d.Cc;
  CurrentMessage.PriorityText = QString::number(d.Priority);
  CurrentMessage.BodyText = d.Body;
  CurrentMessage.SubjectText = d.Subject;
  QString error;
  if (!FileMessageCopy(t, kQueued, d.To, &error, true)) {
    prompts_.MsgBox(QStringLiteral("The message could not be queued.") + kCrlf + error, QStringLiteral("TORVEL Error"),
                    Buttons::OK, Icon::Exclamation);
    return ComposeOutcome::Stay;
  }
  Finish(QStringLiteral("Queued"), QStringLiteral("Message has been queued"));
  return ComposeOutcome::Close;
}

int Composer::SendQueuedMail() {
  const QString queued = kQueued;
  int sentCount = 0;
  QStringList failures, foreign;
  const QString mark = QueuedMarkValue(session_);
  for (const IndexRecord& rec : store_.ReadIndex(queued)) {
    MailTransport t;
    if (PrepareTransport) PrepareTransport(t);
    QString why;
    try {
      // A copy queued while "Secure" was on goes out in its plain form.
      const std::optional<QByteArray> bytes = store_.PlainMessageBytes(queued, rec.MsgNumber, &why);
      if (!bytes) throw MailError(24, why);
      t.MessageText = QString::fromUtf8(*bytes);
      t.ReadMessage(MailTransport::Source::Text);
      // Only what Torvel queued itself is sent: a message moved here by a rule or a
      // drag keeps its place and is named.
      if (mark.isEmpty() || HeaderFieldValue(t.HeaderText, QLatin1String(kQueuedMarkField)).trimmed() != mark) {
        foreign << rec.Subject;
        continue;
      }
      // A queued message holds its address boxes as typed: resolve them for the envelope.
      QString unknown;
      const std::optional<QString> to = ResolveField(t.HeaderTo, &unknown);
      const std::optional<QString> cc = to ? ResolveField(t.HeaderCc, &unknown) : std::nullopt;
      const std::optional<QString> bcc = cc ? ResolveField(t.HeaderBcc, &unknown) : std::nullopt;
      if (!bcc) throw MailError(0, QStringLiteral("no address was given for %1").arg(unknown));
      t.HeaderTo = *to;
      t.HeaderCc = *cc;
      t.HeaderBcc = *bcc;
      ConnectSmtp(session_, t);
      t.WriteMessage(MailTransport::Destination::Server);
      try {
        t.Disconnect();
      } catch (const MailError&) {
      }
    } catch (const MailError& e) {
      why = e.Text();
    }
    if (!why.isEmpty()) {
      failures << QStringLiteral("%1: %2").arg(rec.Subject, why);
      continue;
    }
    QString error;
    if (!store_.MoveMessage(QStringLiteral("Sent"), rec.MsgNumber, queued, &error))
      failures << QStringLiteral("%1: sent, but it could not be moved to Sent: %2").arg(rec.Subject, error);
    ++sentCount;
  }
  if (sentCount > 0 && MarkFolderUnread) MarkFolderUnread(QStringLiteral("Sent"));
  QString status = QStringLiteral("%1 queued message(s) sent").arg(sentCount);
  if (!failures.isEmpty()) status += QStringLiteral("; not sent: ") + failures.join(QStringLiteral("; "));
  if (!foreign.isEmpty())
    status += QStringLiteral("; left in Queued, not queued by TORVEL: ") + foreign.join(QStringLiteral("; "));
  LastStatus = status;
  if (Status) Status->ShowStatusText(status);
  return sentCount;
}

}  // namespace torvel
