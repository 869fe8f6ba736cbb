/*
 * Turns a draft into a message, sends it over SMTP and files the copy, and later sends what waits
 * in Queued. Send resolves the address boxes, builds the message and hands the same bytes to the
 * server and to the filed copy; when sending fails, it files a marked copy in Queued instead.
 * Queue files such a copy at once, with the addresses as typed. SendQueuedMail takes the files
 * that carry the mark from QueuedMarkValue, resolves their addresses again and moves each to Sent
 * once the server has it. Results are shown through LastStatus and the optional status panel.
 */
#include "compose/Sending.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "rules/Rules.h"
#include "core/AccessTokens.h"
#include "core/SettingsTable.h"
#include "core/ErrorLog.h"
#include "core/Session.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/HeaderFields.h"
#include "store/MailStore.h"
#include "store/MessageRecord.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"
#include "transport/OutgoingHeaders.h"
#include "transport/WireClient.h"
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
    // Only a value of exactly 32 characters counts, once blanks and line ends around it are gone.
    // With any other content a new value is made and written over the old, and messages queued
    // under the old mark then no longer match.
    if (value.size() == 32) return value;
  }
  // Four 32-bit numbers, each as 8 hex digits padded with zeros (255 becomes "000000ff"), make the
  // 32 characters asked for above.
  QString value;
  for (int i = 0; i < 4; ++i)
    value += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  // A mark that could not be saved is not used, as the next call could not find it again. The
  // empty result makes WithQueuedMark add no line and SendQueuedMail take no message as its own.
  if (!SafeWriteFile(path, value.toLatin1(), nullptr, true)) return QString();
  return value;
}

// The header text is what stands before the first blank line, without the line end in front of it:
// "A: 1\r\nB: 2\r\n\r\nHi" gives "A: 1\r\nB: 2". Bytes with no blank line count as headers
// throughout.
RecordHeaders HeadersOf(const OutgoingMessage& m, const QByteArray& bytes) {
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  return {m.Date, m.Subject, m.From, QString::fromUtf8(end < 0 ? bytes : bytes.left(end))};
}

}  // namespace

// Session, prompts and store are held by reference and must outlive the composer.
Composer::Composer(Session& session, UserPrompts& prompts, MailStore& store)
    : session_(session), prompts_(prompts), store_(store) {}

OutgoingMessage Composer::BuildMessage(const Draft& d, const QString& to, const QString& cc,
                                       const QString& bcc) const {
  const UserSettings& st = session_.Settings;
  QString signature = ReadTextFile(st.SignatureFile);
  // The signature gets plain "\n" line ends before it joins the body, so the wrapping does not
  // meet "\r\n" from the signature file.
  signature.replace(kCrlf, QStringLiteral("\n"));
  const QString body = WrapBody(d.Subject, d.Body + signature, st.LineWidth);

  OutgoingMessage m;
  m.Subject = d.Subject;
  m.To = to;
  m.Cc = cc;
  m.Bcc = bcc;
  // Name and address are joined without a space, as in "Ann<address>", and the same text serves as
  // From and Reply-To.
  const QString from = st.RealName + QLatin1Char('<') + st.ReplyAddress + QLatin1Char('>');
  m.ReplyTo = from;
  m.From = from;
  // No "Sender:" line: the record's Addressee belongs to the message before this one.
  m.ExtraHeaders << QStringLiteral("X-Mailer: TORVEL Ver ") + QLatin1String(kMailerVersion)
                 << QStringLiteral("Priority: ") + QString::number(d.Priority) << d.ThreadHeaders;
  m.Body = body;
  m.Attachments = d.Attachments;
  m.Boundary = d.Boundary;
  return m;
}

void ConnectSmtp(const Session& session, SmtpClient& client) {
  client.ServerHost = session.Settings.SMTP.trimmed();
  client.AccountName = session.CurrentUser;
  ConnectAsAccount(session, client);
}

void SendThroughSmtp(const Session& session, const Envelope& envelope, const QByteArray& bytes,
                     const std::function<void(SmtpClient&)>& prepare) {
  SmtpClient client;
  if (prepare) prepare(client);
  // A failure is held here instead of leaving at once, so that the connection is closed first. It
  // is thrown again at the end; a return without an exception means that SendMessage went through.
  std::optional<MailError> failed;
  try {
    ConnectSmtp(session, client);
    client.SendMessage(envelope, bytes);
  } catch (const MailError& e) {
    failed = e;
  }
  try {
    // The check matters when connecting itself failed and there is nothing to say goodbye to.
    if (client.IsConnected()) client.Disconnect();
  } catch (const MailError&) {
    // the message is with the server or it is not; the goodbye changes nothing
  }
  if (failed) throw *failed;
}

// Turns a MailError into false and a reason. Because the error is caught here, the progress window
// is hidden after a failure as well as after a success.
bool Composer::SendBytes(const OutgoingMessage& m, const QByteArray& bytes, SendView* view, QString* error) {
  bool sent = true;
  if (view) view->ShowProgress(QStringLiteral("Sending Mail"));
  try {
    // The lambda runs before the client connects, so its settings and the progress signal are in
    // place from the start. The client is the context object of the signal connection, which
    // therefore ends with it.
    SendThroughSmtp(session_, Envelope::Of(m.From, m.To, m.Cc, m.Bcc), bytes, [this, view](SmtpClient& c) {
      services().PrepareClient(c);
      if (view)
        QObject::connect(&c, &SmtpClient::Progress, &c,
                         [view](qint64 done, qint64 total) { view->SetProgress(done, total); });
    });
  } catch (const MailError& e) {
    sent = false;
    if (error) *error = e.Text();
  }
  if (view) view->HideProgress();
  return sent;
}

OutgoingMessage Composer::WithQueuedMark(const OutgoingMessage& m) const {
  // Works on a copy: m itself stays without the mark.
  OutgoingMessage marked = m;
  // A message Torvel queues carries the user's queued mark in its file, and only there.
  const QString value = QueuedMarkValue(session_);
  if (!value.isEmpty()) marked.ExtraHeaders << QLatin1String(kQueuedMarkField) + QStringLiteral(": ") + value;
  return marked;
}

std::optional<qint32> Composer::FileCopy(const OutgoingMessage& m, const QByteArray& bytes, const QString& folder,
                                         const QString& correspondent, QString* error) {
  // The record takes date, subject and sender from m but its header text from bytes, so bytes must
  // be what m built.
  const IndexRecord rec = SentCopyRecord(HeadersOf(m, bytes), correspondent, session_, prompts_);
  return store_.FileMessage(folder, bytes, rec, error);
}

QString Composer::search_for_send_rules(const OutgoingMessage& sent) {
  RuleHeaders headers;
  headers.From = sent.From;
  headers.To = sent.To;
  headers.Cc = sent.Cc;
  headers.Subject = sent.Subject;
  // The namespace has to be named: inside the class the plain name finds this member, which hides
  // the free function.
  return torvel::search_for_send_rules(session_, headers, Status);
}

void Composer::Finish(const QString& folder, const QString& status) {
  // An empty folder means that no folder changed, as when an address could not be resolved.
  if (!folder.isEmpty()) services().MarkFolderUnread(folder);
  LastStatus = status;
  if (Status) Status->ShowStatusText(status);
}

ComposeOutcome Composer::Send(const Draft& draft, SendView* view) {
  ComposeServices& services = this->services();
  QString unknown;
  const std::optional<QString> to = services.Resolve(draft.To, &unknown);
  // No value means a name that could not be resolved, which is reported. An empty list is a
  // different case: the window just stays open, with no status text.
  if (!to) {
    Finish(QString(), services.UnresolvedText(unknown));
    return ComposeOutcome::Stay;
  }
  if (to->isEmpty()) return ComposeOutcome::Stay;
  const std::optional<QString> cc = services.Resolve(draft.Cc, &unknown);
  // Bcc is tried only after Cc resolved, so that unknown still holds the name that failed when the
  // status text is made.
  const std::optional<QString> bcc = cc ? services.Resolve(draft.Bcc, &unknown) : std::nullopt;
  if (!cc || !bcc) {
    Finish(QString(), services.UnresolvedText(unknown));
    return ComposeOutcome::Stay;
  }
  Draft d = draft;
  if (d.Subject.isEmpty()) {
    if (prompts_.MsgBox(NoSubjectQuestion(), QStringLiteral("TORVEL Warning"), Buttons::YesNo, Icon::Question) !=
        Answer::Yes) {
      if (view) view->FocusSubject();
      return ComposeOutcome::Stay;
    }
    d.Subject = QStringLiteral("no subject");
  }

  // The message is made once: the bytes that go to the server are the bytes filed.
  OutgoingMessage m = BuildMessage(d, *to, *cc, *bcc);
  QByteArray bytes;
  QString reason;
  bool sent = false;
  // Building can fail as well as sending. Either way sent stays false and reason says why, and the
  // code goes on to the queueing below.
  try {
    bytes = m.Build();
    sent = SendBytes(m, bytes, view, &reason);
  } catch (const MailError& e) {
    reason = e.Text();
  }
  // Filled in whether or not the message was sent, from the resolved lists and the wrapped body.
  CurrentMessage.Recipients = *to;
  CurrentMessage.CcText = *cc;
  CurrentMessage.PriorityText = QString::number(d.Priority);
  CurrentMessage.BodyText = m.Body;
  CurrentMessage.BodyText.replace(kCrlf, QStringLiteral("\n"));
  CurrentMessage.SubjectText = d.Subject;
  CurrentMessage.Addressee = d.To.trimmed();

  QString error;
  if (sent) {
    QString folder = QStringLiteral("Sent");
    if (IsYes(session_.Settings.ApplySentRules)) {
      folder = search_for_send_rules(m);
      // The rules answer "Inbox" when none applies, and a sent copy then belongs in Sent.
      if (folder == QLatin1String("Inbox")) folder = QStringLiteral("Sent");
    }
    // The message is already out at this point, so a copy that cannot be filed is only reported.
    // The window still closes, since staying open would invite sending it twice.
    if (!FileCopy(m, bytes, folder, d.To, &error))
      prompts_.MsgBox(QStringLiteral("The message has been sent, but its copy could not be filed in %1.").arg(folder) +
                          kCrlf + error,
                      QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    Finish(folder, QStringLiteral("Message has been sent"));
    return ComposeOutcome::Close;
  }
  // Not sent: the same message, with the queued mark, waits in Queued.
  std::optional<qint32> filed;
  try {
    // Built a second time because the mark is one more header line. This copy holds the resolved
    // address lists, unlike one made by Queue.
    OutgoingMessage queued = WithQueuedMark(m);
    filed = FileCopy(queued, queued.Build(), kQueued, d.To, &error);
  } catch (const MailError& e) {
    error = e.Text();
  }
  if (!filed) {
    prompts_.MsgBox(QStringLiteral("The message could not be sent, and it could not be queued either.") + kCrlf +
                        reason + kCrlf + error,
                    QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    // Nothing was stored anywhere, so the open window keeps the only copy of the text.
    return ComposeOutcome::Stay;
  }
  Finish(QStringLiteral("Queued"), QStringLiteral("Message has been queued: ") + reason);
  return ComposeOutcome::Close;
}

ComposeOutcome Composer::Queue(const Draft& d, SendView*) {
  // The address boxes go in unresolved and an empty subject raises no question; SendQueuedMail
  // resolves the lists when the message goes out.
  OutgoingMessage m = WithQueuedMark(BuildMessage(d, d.To, d.Cc, d.Bcc));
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
  CurrentMessage.BodyText = m.Body;
  CurrentMessage.SubjectText = d.Subject;
  QString error;
  std::optional<qint32> filed;
  try {
    filed = FileCopy(m, m.Build(), kQueued, d.To, &error);
  } catch (const MailError& e) {
    error = e.Text();
  }
  if (!filed) {
    prompts_.MsgBox(QStringLiteral("The message could not be queued.") + kCrlf + error, QStringLiteral("TORVEL Error"),
                    Buttons::OK, Icon::Exclamation);
    return ComposeOutcome::Stay;
  }
  Finish(QStringLiteral("Queued"), QStringLiteral("Message has been queued"));
  return ComposeOutcome::Close;
}

int Composer::SendQueuedMail() {
  ComposeServices& services = this->services();
  const QString queued = kQueued;
  int sentCount = 0;
  QStringList failures, foreign;
  // Read once for the whole run. If no mark existed yet, one is made here, and no message already
  // in the folder can carry it.
  const QString mark = QueuedMarkValue(session_);
  for (const IndexRecord& rec : store_.ReadIndex(queued)) {
    // Both the reason and the sign of failure: the catch below fills it, and if it is still empty
    // after the try block the message counts as sent.
    QString why;
    try {
      // A copy queued while "Secure" was on goes out in its plain form.
      const std::optional<QByteArray> bytes = store_.PlainMessageBytes(queued, rec.MsgNumber, &why);
      if (!bytes) throw MailError(24, why);
      const MailMessage message = MailMessage::FromBytes(*bytes);
      // Only what Torvel queued itself is sent: a message moved here by a rule or a
      // drag keeps its place and is named.
      if (mark.isEmpty() ||
          HeaderFieldValue(message.HeaderText, QLatin1String(kQueuedMarkField)).trimmed() != mark) {
        foreign << rec.Subject;
        // Leaves the loop step from inside the try block, so the message is neither sent nor
        // listed as a failure.
        continue;
      }
      // A queued message holds its address boxes as typed: resolve them for the envelope.
      QString unknown;
      // Each list is resolved only if the one before it was, so the single test of bcc covers all
      // three and unknown names the first that failed.
      const std::optional<QString> to = services.Resolve(message.HeaderTo, &unknown);
      const std::optional<QString> cc = to ? services.Resolve(message.HeaderCc, &unknown) : std::nullopt;
      const std::optional<QString> bcc = cc ? services.Resolve(message.HeaderBcc, &unknown) : std::nullopt;
      if (!bcc) throw MailError(0, QStringLiteral("no address was given for %1").arg(unknown));
      // The bytes as queued; the client leaves the Bcc line and the queued mark at home.
      SendThroughSmtp(session_, Envelope::Of(message.HeaderFrom, *to, *cc, *bcc), *bytes,
                      [&services](SmtpClient& c) { services.PrepareClient(c); });
    } catch (const MailError& e) {
      why = e.Text();
    }
    if (!why.isEmpty()) {
      failures << QStringLiteral("%1: %2").arg(rec.Subject, why);
      // The message stays in Queued for the next run, and the loop goes on with the others.
      continue;
    }
    QString error;
    if (!store_.MoveMessage(QStringLiteral("Sent"), rec.MsgNumber, queued, &error))
      failures << QStringLiteral("%1: sent, but it could not be moved to Sent: %2").arg(rec.Subject, error);
    ++sentCount;
  }
  if (sentCount > 0) services.MarkFolderUnread(QStringLiteral("Sent"));
  // The parts are added only when there is something to name. Two sent and "Lunch" failing for
  // "timeout" give "2 queued message(s) sent; not sent: Lunch: timeout".
  QString status = QStringLiteral("%1 queued message(s) sent").arg(sentCount);
  if (!failures.isEmpty()) status += QStringLiteral("; not sent: ") + failures.join(QStringLiteral("; "));
  if (!foreign.isEmpty())
    status += QStringLiteral("; left in Queued, not queued by TORVEL: ") + foreign.join(QStringLiteral("; "));
  LastStatus = status;
  if (Status) Status->ShowStatusText(status);
  return sentCount;
}

}  // namespace torvel
