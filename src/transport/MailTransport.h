#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "transport/MailError.h"

namespace torvel {

// The mail transport: one POP3 or SMTP connection and one current message.
// Every later part of the program talks to mail only through this class.
// All operations are synchronous for the caller; network work runs on a worker
// thread while the caller waits in a local event loop, so windows keep painting.
// Signals arrive on the thread that owns the object. Failures throw MailError.
class MailTransport : public QObject {
  Q_OBJECT
 public:
  enum class ProtocolKind { POP3, SMTP };
  // Where ReadMessage takes the message from, and where WriteMessage / DecodePart
  // put it.
  enum class Source { Server, File, Text };
  enum class Destination { Text, File, Server, BodyLines };

  explicit MailTransport(QObject* parent = nullptr);
  ~MailTransport() override;

  // ---- connection ----
  // Server text forms: "host" or "host:port" (STARTTLS required, ports 110 / 587),
  // "pop3s://host[:port]" and "smtps://host[:port]" (implicit TLS, 995 / 465),
  // "plain://host[:port]" (no encryption: only when the user writes exactly that).
  QString ServerHost;
  QString AccountName;
  QString AccountPassword;
  bool ServerOption = false;
  ProtocolKind Protocol = ProtocolKind::POP3;
  bool TraceEnabled = false;
  int TimeoutSeconds = 30;  // every network step gives up after this long
  // ...and a transfer that brings fewer bytes than this within TimeoutSeconds gives up
  // too, so a server that trickles cannot hold a message for ever.
  qint64 MinimumBytesPerTimeout = 1024;
  // While true, user input reaches the windows during network steps (the progress
  // window's Stop); otherwise only painting and timers run.
  bool AcceptInput = false;

  void Connect();      // POP3: connect and log on; SMTP: connect (and AUTH when offered)
  void Disconnect();   // POP3: QUIT, so deletions take effect now
  bool IsConnected() const;
  int MessageCount();  // messages waiting on the POP3 server
  int ServerMessageNumber = 1;  // 1-based
  void DeleteServerMessage();   // marks ServerMessageNumber deleted
  // Marks each number deleted, in one go; returns the numbers the server refused.
  QList<int> DeleteServerMessages(const QList<int>& numbers);
  // The server's unique id (UIDL) of each waiting message, asked once per connection.
  // *supported is false, and the map empty, when the server has no UIDL command.
  QHash<int, QString> ServerMessageIds(bool* supported = nullptr);
  // Gives up the network step in progress (and every later one) and drops the
  // connection without QUIT, so nothing marked for deletion goes. For the user's Stop.
  void Abort();

  // ---- the current message ----
  // ReadMessage(Source::Server) puts the server's own id in front of the message as an
  // "X-UIDL:" line; an id the message carries itself is never taken for it.
  QString InputFile;
  QString OutputFile;
  QString MessageText;  // the text buffer

  void ReadMessage(Source from);
  void WriteMessage(Destination to);  // Text, File or Server
  void SendMessage();                 // the same as WriteMessage(Server)
  // The bytes WriteMessage(File) writes.
  QByteArray MessageSource();
  void NewMessage();                  // empties the message

  // Header fields, decoded for reading and set by the program for sending.
  QString HeaderDate, HeaderFrom, HeaderReplyAddress, HeaderTo, HeaderCc, HeaderBcc,
      HeaderSubject;
  QString HeaderText;  // the whole header block as stored

  // Extra header lines ("Name: value"); the program appends at index ExtraHeaderCount().
  int ExtraHeaderCount() const;
  QString ExtraHeader(int index) const;
  void SetExtraHeader(int index, const QString& line);

  // Body lines of the message or of the open part (0-based); the program sets line 0
  // to the whole body.
  // A message read from the server, a file or the text buffer has its whole body,
  // transfer-decoded and converted from its character set, in line 0 (one trailing
  // line break removed); a multipart message without an open part shows the text of
  // its first text/plain part there. Lines the program sets are joined by CR LF.
  int BodyLineCount() const;
  QString BodyLine(int index) const;
  void SetBodyLine(int index, const QString& text);
  // Sets the body of the open part (or of the message) to exact bytes, written as
  // they are: for a file attached whole, such as a forwarded message file.
  void SetBodyData(const QByteArray& bytes);

  // ---- parts ----
  int PartCount() const;  // 0 for a single-part message
  int PartIndex = 0;      // 0-based
  void OpenPart();        // loads the fields below from part PartIndex
  void StorePart();       // writes them back
  void AddPart();         // appends an empty part and sets PartIndex to it
  // Puts an empty part before part index (the parts from there move up one) and sets
  // PartIndex to it. An open part is stored first.
  void InsertPart(int index);
  // Fields of the open part; of the message itself while no part is open.
  QString ContentType, ContentSubtype, ContentParameters, TransferEncoding, PartDisposition,
      PartDescription;
  QString Boundary;

  // Decodes the open part (or the single-part body) by its TransferEncoding into the
  // text buffer (MessageText, converted from the part's charset), OutputFile (bytes)
  // or the body lines.
  void DecodePart(Destination to);
  // Decodes with an explicit encoding name: "quoted-printable", "base64",
  // "x-uuencode", "mac-binhex40".
  void DecodeAs(const QString& encoding, Destination to, const QString& file = QString());
  // Encodes InputFile into the open part's body by its TransferEncoding.
  void EncodePart();

 Q_SIGNALS:
  void TraceLine(const QString& text);
  void StatusText(const QString& text);
  void Progress(qint64 done, qint64 total);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace torvel
