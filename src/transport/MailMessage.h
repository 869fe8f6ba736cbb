#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace torvel {

// A message read by value: parsed once by the transport's parser, then read field by
// field and part by part without any connection or shared state. A retrieved message
// is parsed into one of these from the bytes the POP3 client brought; a stored message
// is read into one (MailStore::ReadStoredMessage). Failures throw MailError.
class MailMessage {
 public:
  // The content fields of one body: the message itself or one of its parts.
  struct Fields {
    QString ContentType, ContentSubtype, ContentParameters, TransferEncoding, PartDisposition,
        PartDescription;
    // Type and subtype, letter case ignored.
    bool Is(const char* type, const char* subtype) const;
  };

  MailMessage();
  MailMessage(const MailMessage& other);
  MailMessage& operator=(const MailMessage& other);
  MailMessage(MailMessage&&) noexcept;
  MailMessage& operator=(MailMessage&&) noexcept;
  ~MailMessage();

  // Parses message bytes (never fails: what cannot be parsed is one text body).
  static MailMessage FromBytes(const QByteArray& bytes);
  // The header fields of message bytes alone, read as FromBytes reads them; the body is
  // not parsed (no parts, no text). For filing, which needs no more.
  static MailMessage HeaderOf(const QByteArray& bytes);
  // Reads and parses a message file (the file name's letter case may differ).
  static MailMessage FromFile(const QString& path);

  // The header fields, decoded.
  QString HeaderDate, HeaderFrom, HeaderReplyAddress, HeaderTo, HeaderCc, HeaderBcc,
      HeaderSubject;
  QString HeaderText;  // the whole header block as stored
  QString Boundary;

  // The bytes as read.
  QByteArray Source() const;
  // The same as text (UTF-8, else Windows-1252), as the transport gives it.
  QString SourceText() const;

  // 0 for a single-part message.
  int PartCount() const;
  // In what follows, part is a 0-based part index, or -1 for the message itself (whose
  // text, for a multipart message, is that of its first text/plain part). A part that
  // does not exist throws MailError.
  Fields PartFields(int part) const;
  // The body lines: the whole body decoded and converted from its character set in
  // line 0 (one trailing line break removed), or the lines set below.
  QStringList BodyLines(int part) const;
  // The lines joined, each followed by lineEnd.
  QString BodyText(int part, const QString& lineEnd = QStringLiteral("\n")) const;
  void SetBodyLines(int part, const QStringList& lines);
  // Decodes the body by the encoding named ("quoted-printable", "base64", "x-uuencode",
  // "mac-binhex40"; empty: its own TransferEncoding) into its body lines.
  void DecodeBodyAs(int part, const QString& encoding);
  // Writes the decoded body to a file (through SafeWriteFile), decoded by its own
  // TransferEncoding or by the encoding named.
  void DecodeToFile(int part, const QString& path, const QString& encoding = QString()) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace torvel
