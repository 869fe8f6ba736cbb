#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace torvel {

class MailTransport;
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

// What a compose window holds, as the send logic reads and changes it. Body lines are
// separated by "\n".
struct Draft {
  QString To, Cc, Bcc, Subject, Body;
  int Priority = 3;
  // Extra header lines of a reply ("In-Reply-To: ...", "References: ..."), so that
  // other programs thread it under the message it answers.
  QStringList ThreadHeaders;
  // Bookkeeping so that a second attempt on the same window (after a refused filing)
  // does not add the signature, the body part or the extra header lines twice.
  bool SignatureAdded = false;
  int BodyPart = -1;
  int ExtraBase = -1;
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

// The 12-digit stamp of a boundary: day, hour, minutes, minutes, year, seconds.
QString BoundaryStamp(const QDateTime& now);

// Makes the transport's message multipart/mixed with the boundary stamp + "_boundary",
// unless it is multipart already (then the boundary stays).
void MakeMultipart(MailTransport& t, const QDateTime& now = QDateTime::currentDateTime());

// Adds the file as a part by its extension (from the first "." of its name, letter
// case ignored; where the table has no row, the file's type as the system's MIME
// database knows it, else application/octet-stream) and the "Attachment Encoding" setting (0 base64, 1 mac-binhex40,
// 2 quoted-printable, 3 x-uuencode, other: the transport's default). Headers carry the
// bare file name only. Returns the line for the attachment list (the file's name).
// Throws MailError when the file cannot be read.
QString AttachFile(MailTransport& t, const QString& path, int attachmentEncoding,
                   const QDateTime& now = QDateTime::currentDateTime());

// Adds a stored message file as a message/rfc822 part, whole but for its Bcc lines
// and the lines Torvel adds when it stores a message (X-UIDL, the queued mark). Returns the list line
// "Original Message". Throws MailError when the file cannot be read.
QString AttachForwardedMessage(MailTransport& t, const QString& messagePath);

// Asks for a file ("Mail Attachment") and attaches it; fills AttachmentPath and
// AttachmentName of rec. Returns the attachment list line, empty when nothing was
// attached (cancelled, or the file could not be read: the user is told why).
QString AddAttachment(MailTransport& t, Session& s, UserPrompts& prompts,
                      CurrentMessageRecord& rec);

// The version in the X-Mailer line.
inline constexpr const char* kMailerVersion = "1.4.0";

}  // namespace torvel
