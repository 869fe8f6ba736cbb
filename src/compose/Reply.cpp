/*
 * Works out what a compose window starts with when the user replies to, forwards or reopens a
 * stored message. PrepareReplyContent checks the number and action, reads the message from the
 * store, passes it to BuildReply and then records the action's status letter. BuildReply picks
 * addresses and subject by action, adds the readable text and, for replies, the thread headers.
 * The text comes from TextOf, which reaches itself again through InnerText for messages inside
 * messages. BuildReply touches neither store nor settings: what it needs of them arrives as
 * arguments.
 */
#include "compose/Reply.h"

#include "core/Session.h"
#include "core/SettingsTable.h"
#include "reading/HtmlText.h"
#include "store/HeaderFields.h"
#include "store/MailStore.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"
#include "transport/OutgoingHeaders.h"

namespace torvel {

namespace {

// The decoded text of a body, lines separated by "\n".
QString BodyOf(const MailMessage& m, int part) {
  QString text = m.BodyLines(part).join(QLatin1Char('\n'));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

// Puts b under a with a line break between them. An a that already ends in "\n" gets no second
// one, so "x\n" and "y" give "x\ny". An empty side adds nothing, not even a blank line.
QString Joined(const QString& a, const QString& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  QString out = a;
  if (!out.endsWith(QLatin1Char('\n'))) out += QLatin1Char('\n');
  return out + b;
}

// Declared early because TextOf and InnerText call each other.
QString InnerText(const QString& source, int depth);

// The readable text of a message.
QString TextOf(const MailMessage& m, int depth) {
  // A message without parts is read as a single body, under the index -1.
  if (m.PartCount() == 0) {
    const MailMessage::Fields f = m.PartFields(-1);
    if (f.Is("text", "html")) return HtmlToText(BodyOf(m, -1));
    if (f.Is("message", "rfc822")) return InnerText(BodyOf(m, -1), depth + 1);
    // A body with no type counts as plain text, and a type of "text" is taken whatever its
    // subtype, html being dealt with above. Other kinds, such as an image, give an empty string.
    if (f.ContentType.isEmpty() || f.ContentType.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0)
      return BodyOf(m, -1);
    return QString();
  }
  QString plain, forwarded, html;
  for (int i = 0; i < m.PartCount(); ++i) {
    MailMessage::Fields f;
    // A part whose fields cannot be read is passed over, so that the others still give their text.
    try {
      f = m.PartFields(i);
    } catch (const MailError&) {
      continue;
    }
    // Plain parts and forwarded messages add up in order, while HTML stops at the first part that
    // yields text.
    if (f.Is("text", "plain")) plain = Joined(plain, BodyOf(m, i));
    else if (f.Is("message", "rfc822")) forwarded = Joined(forwarded, InnerText(BodyOf(m, i), depth + 1));
    else if (html.isEmpty() && f.Is("text", "html")) html = HtmlToText(BodyOf(m, i));
  }
  // Plain text wins, then forwarded text, then HTML, so the HTML twin of a plain part does not
  // repeat the text.
  if (!plain.isEmpty()) return plain;
  return forwarded.isEmpty() ? html : forwarded;
}

QString InnerText(const QString& source, int depth) {
  // Stops endless nesting. ReadableText starts at 0 and each enclosed message adds 1, so eight
  // levels inside are read and a ninth gives an empty string.
  if (depth > 8) return QString();
  try {
    return TextOf(MailMessage::FromBytes(source.toUtf8()), depth);
  } catch (const MailError&) {
    return QString();
  }
}

// A header field with its folded continuation lines, unfolded and trimmed.
QString UnfoldedField(const QString& headerText, const QString& name) {
  const QStringList lines = QString(headerText).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
  QString value;
  bool in = false;
  for (const QString& line : lines) {
    // Once the field is found, lines that start with a space or tab still belong to it, and the
    // first other line ends the search. "References: <a>" followed by "\t<b>" gives "<a> <b>". A
    // second field of the same name is not read.
    if (in) {
      if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) {
        value += QLatin1Char(' ') + line.trimmed();
        continue;
      }
      break;
    }
    const int colon = line.indexOf(QLatin1Char(':'));
    // The whole name before the colon has to match, in either case of letters, and a line that
    // starts with a colon is no field.
    if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
      value = line.mid(colon + 1).trimmed();
      in = true;
    }
  }
  return value.simplified();
}

}  // namespace

QString ReadableText(const MailMessage& m) { return TextOf(m, 0); }

ReplyAction ReplyActionOf(const QString& word) {
  if (word == QLatin1String("reply")) return ReplyAction::Reply;
  if (word == QLatin1String("replyall")) return ReplyAction::ReplyAll;
  if (word == QLatin1String("forward")) return ReplyAction::Forward;
  if (word == QLatin1String("queued")) return ReplyAction::Queued;
  return ReplyAction::None;
}

QString StatusLetterOf(ReplyAction action) {
  switch (action) {
    case ReplyAction::Reply: return QStringLiteral("R");
    case ReplyAction::ReplyAll: return QStringLiteral("A");
    case ReplyAction::Forward: return QStringLiteral("F");
    case ReplyAction::Queued: return QStringLiteral("Q");
    case ReplyAction::None: break;
  }
  return QString();
}

// With no own addresses known, the list passes through untouched.
static QString WithoutOwnAddresses(const QString& text, const QStringList& own) {
  return own.isEmpty() ? text : WithoutAddresses(text, own);
}

ReplyContent BuildReply(const MailMessage& m, ReplyAction action, bool asAttachment,
                        const QString& messagePath, const ReplyOptions& options) {
  ReplyContent c;
  // Reply-To by its own field name: "In-Reply-To:" is no answer address.
  QString answer = HeaderFieldValue(m.HeaderText, QStringLiteral("Reply-To")).trimmed();
  if (answer.isEmpty()) answer = m.HeaderFrom;
  const QString subject = m.HeaderSubject.trimmed();
  QString recipients;
  switch (action) {
    case ReplyAction::Reply:
      c.To = answer;
      c.Subject = QStringLiteral("Re: ") + subject;
      recipients = QStringLiteral("Original Recipients:\n\n");
      break;
    case ReplyAction::ReplyAll: {
      // The user does not write to himself; the sender stays when no one else is left.
      QString answerTo = WithoutOwnAddresses(answer, options.OwnAddresses).trimmed();
      const QString others = WithoutOwnAddresses(m.HeaderTo, options.OwnAddresses).trimmed();
      if (answerTo.isEmpty() && others.isEmpty()) answerTo = answer;
      // Joins only the lists that are left, so no comma stands alone: "ann" and "bob,cy" give
      // "ann,bob,cy", while an empty answerTo, as when the user answers his own mail, leaves
      // "bob,cy".
      c.To = others.isEmpty() ? answerTo : answerTo.isEmpty() ? others : answerTo + QLatin1Char(',') + others;
      c.Cc = WithoutOwnAddresses(m.HeaderCc, options.OwnAddresses).trimmed();
      // A Bcc line is the user's own record of his own mail; one that came with a
      // received message is the sender's wish, never the user's.
      if (options.OwnMessage) c.Bcc = m.HeaderBcc;
      c.Subject = QStringLiteral("Re: ") + subject;
      break;
    }
    case ReplyAction::Forward: {
      // PrepareReply leaves the address boxes alone on this flag, so To, Cc and Bcc stay empty
      // here.
      c.KeepAddresses = true;
      c.Subject = QStringLiteral("Fwd: ") + subject;
      // The original's recipients, each list apart from the next.
      QStringList others;
      // Bcc recipients are nobody else's business.
      for (const QString& s : {m.HeaderTo, m.HeaderCc})
        if (!s.trimmed().isEmpty()) others << s.trimmed();
      recipients = QStringLiteral("Original Recipients:\n") + answer + QLatin1Char(',') +
                   others.join(QStringLiteral(", ")) + QLatin1Char('\n');
      break;
    }
    // The addresses come back as stored, Bcc included whatever OwnMessage says, and the subject
    // gets no prefix.
    case ReplyAction::Queued:
      c.To = m.HeaderTo;
      c.Cc = m.HeaderCc;
      c.Bcc = m.HeaderBcc;
      c.Subject = subject;
      break;
    // Leaves everything empty, without even the introduction line.
    case ReplyAction::None:
      return c;
  }
  c.Text = QStringLiteral("On ") + m.HeaderDate + QStringLiteral(" you penned the following: \n\n") +
           recipients;
  // An attached original leaves Text with just the introduction and the recipients. AttachPath is
  // set in this case alone, so a non-empty path tells PrepareReply to attach the file.
  if (action == ReplyAction::Forward && asAttachment) c.AttachPath = messagePath;
  else c.Text += ReadableText(m);

  // Both thread headers need the original's Message-ID. The new References line is the original's
  // own chain with that ID at the end: "<a> <b>" and the ID "<c>" give "<a> <b> <c>". Without a
  // chain, In-Reply-To stands in for it, and failing that the ID stands alone.
  if (action == ReplyAction::Reply || action == ReplyAction::ReplyAll) {
    const QString id = UnfoldedField(m.HeaderText, QStringLiteral("Message-ID"));
    if (!id.isEmpty()) {
      QString refs = UnfoldedField(m.HeaderText, QStringLiteral("References"));
      if (refs.isEmpty()) refs = UnfoldedField(m.HeaderText, QStringLiteral("In-Reply-To"));
      c.ThreadHeaders << QStringLiteral("In-Reply-To: ") + id
                      << QStringLiteral("References: ") + (refs.isEmpty() ? id : refs + QLatin1Char(' ') + id);
    }
  }
  return c;
}

QStringList OwnAddresses(const Session& s) {
  QStringList own;
  // The account name counts only if it has an "@". The reply address comes first, and a repeat
  // that differs only in case is dropped.
  for (const QString& text : {s.Settings.ReplyAddress, s.CurrentUser})
    for (const QString& a : AddressesOf(text))
      if (a.contains(QLatin1Char('@')) && !own.contains(a, Qt::CaseInsensitive)) own << a;
  return own;
}

std::optional<ReplyContent> PrepareReplyContent(MailStore& store, const QString& folder,
                                                const QString& number, const QString& action,
                                                QString* error) {
  const ReplyAction a = ReplyActionOf(action);
  bool ok = false;
  const qint32 n = number.trimmed().toInt(&ok);
  // These refusals leave *error alone, which is how PrepareReply knows to show no message box.
  // Zero passes as a number.
  if (number.trimmed().isEmpty() || !ok || n < 0 || a == ReplyAction::None) return std::nullopt;
  // The message in its plain form (decoded when it is stored secured), read by value.
  QString why;
  const std::optional<QByteArray> bytes = store.PlainMessageBytes(folder, n, &why);
  if (!bytes) {
    if (error) *error = why;
    return std::nullopt;
  }
  const MailMessage message = MailMessage::FromBytes(*bytes);
  const Session& s = store.session();
  const bool asAttachment = IsYes(s.Settings.ReplyAsAttachment);
  ReplyOptions options;
  // This matters to ReplyAll alone, since Queued copies the Bcc in any case.
  options.OwnMessage = folder.compare(QLatin1String("Sent"), Qt::CaseInsensitive) == 0 ||
                       folder.compare(QLatin1String("Queued"), Qt::CaseInsensitive) == 0;
  options.OwnAddresses = OwnAddresses(s);
  ReplyContent c = BuildReply(message, a, asAttachment, store.MessagePath(folder, n), options);
  // Comes after the reading, so a message that could not be read gets no letter.
  store.AddStatusLetter(folder, n, StatusLetterOf(a));
  return c;
}

}  // namespace torvel
