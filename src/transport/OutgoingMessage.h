#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace torvel {

// One thing attached to an outgoing message: a file by its path, sent as a part of its
// own by its extension and the "Attachment Encoding" setting, or a stored message file
// forwarded whole as a message/rfc822 part.
struct OutgoingAttachment {
  enum class Kind { File, ForwardedMessage };
  Kind What = Kind::File;
  QString Path;
  // "Attachment Encoding": 0 base64, 1 mac-binhex40, 2 quoted-printable, 3 x-uuencode;
  // any other value leaves the choice to the builder (base64).
  int Encoding = 0;
  bool operator==(const OutgoingAttachment&) const = default;
};

// A message to send, as a value: the header fields, the extra header lines as the
// program writes them ("X-Mailer: ...", "Priority: 3", "In-Reply-To: ...", the queued
// mark), the body text and what is attached. Build() turns it into bytes once; the same
// bytes go to the SMTP server (which never sees the Bcc line) and into the Sent copy.
class OutgoingMessage {
 public:
  // Set by Build() when empty, and kept: a second Build() gives the same bytes.
  QString Date;
  QString MessageId;
  QString From, ReplyTo, To, Cc, Bcc, Subject;
  // Further header lines, "Name: value", in this order after the Message-ID line.
  QStringList ExtraHeaders;
  // The text, lines separated by CR LF (or "\n"). With attachments it is the first part,
  // described as "Main message body"; an empty text then makes no part.
  QString Body;
  // The multipart boundary: set by the first attachment from the time it was attached
  // (BoundaryStamp + "_boundary"); Build() changes it when a part holds it.
  QString Boundary;
  QList<OutgoingAttachment> Attachments;

  // Adds a file (its bare name in the headers). The file is read when the message is
  // built; here it is only opened, so that one that cannot be read adds nothing.
  // Returns the line for the attachment list (the file's name). Throws MailError when
  // the file cannot be read.
  QString AttachFile(const QString& path, int attachmentEncoding,
                     const QDateTime& now = QDateTime::currentDateTime());
  // Adds a stored message file as a message/rfc822 part, whole but for its Bcc lines
  // and the lines Torvel adds when it stores a message (X-UIDL, the queued mark).
  // Returns "Original Message". Throws MailError when the file cannot be read.
  QString AttachForwardedMessage(const QString& messagePath,
                                 const QDateTime& now = QDateTime::currentDateTime());

  // The message bytes (CR LF line ends), Bcc line included. Sets Date, MessageId and the
  // boundary actually used. Throws MailError when an attached file cannot be read.
  QByteArray Build();
};

// The 12-digit stamp of a boundary: day, hour, minutes, minutes, year, seconds.
QString BoundaryStamp(const QDateTime& now);

}  // namespace torvel
