#pragma once
#include <QDateTime>
#include <QString>
#include <QList>
#include <QStringList>

#include "transport/OutgoingMessage.h"

namespace torvel {

class Session;
class UserPrompts;

// The program-wide record of the message being composed, sent, queued or forwarded.
// One for the whole run (held by the Composer); texts only.
struct CurrentMessageRecord {
  QString BodyText;
  QString Addressee;
  QString Recipients;
  QString SubjectText;
  QString CcText;
  QString PriorityText;
  QString AttachmentPath;
  QString AttachmentName;
  bool operator==(const CurrentMessageRecord&) const = default;
};

// What a compose window holds, as the send logic reads it. Body lines are separated
// by "\n". Every command builds its message from this afresh, so a second attempt on
// the same window (after a refused filing) adds nothing twice.
struct Draft {
  QString To, Cc, Bcc, Subject, Body;
  int Priority = 3;
  // Extra header lines of a reply ("In-Reply-To: ...", "References: ..."), so that
  // other programs thread it under the message it answers.
  QStringList ThreadHeaders;
  // What the window attached, in order, and the boundary set by the first of them.
  QList<OutgoingAttachment> Attachments;
  QString Boundary;
};

// The whole file as one text: its lines (ended by CR, LF or CR LF) joined by CR LF, no
// CR LF after the last. A missing or unreadable file gives what was read (often "").
QString ReadTextFile(const QString& path);

// Breaks every line longer than width at its last blank at or before the width (the
// blank stays at the end of the first piece). When the blank is exactly at the width
// the rest is trimmed of blanks; otherwise it is kept as it is. A line with no blank to
// break at stays unbroken from there on. Lines come back separated by "\n".
QString WrapText(const QString& text, int width);

// The body as it is sent: unchanged for a subject beginning "Re: " or "Fwd: " (exact
// case), else wrapped at width.
QString WrapBody(const QString& subject, const QString& body, int width);

// Asks for a file ("Mail Attachment") and attaches it to m; fills AttachmentPath and
// AttachmentName of rec. Returns the attachment list line, empty when nothing was
// attached (cancelled, or the file could not be read: the user is told why).
QString AddAttachment(OutgoingMessage& m, Session& s, UserPrompts& prompts,
                      CurrentMessageRecord& rec);

// The version in the X-Mailer line.
inline constexpr const char* kMailerVersion = "1.4.0";

}  // namespace torvel
