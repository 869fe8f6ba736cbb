#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QFile;

// The message model behind the transport's messages: parsing received bytes and building the
// bytes of an outgoing message. Internal to the transport.
namespace torvel::mime {

// One body with its content fields: the message itself or one leaf part.
struct Entity {
  QString type, subtype, params, encoding, disposition, description;
  // Where the body comes from: Raw holds the body in its transfer encoding (as
  // received, or as EncodePart made it); Lines are the program's text lines; Data
  // holds plain bytes that the program gave.
  enum class Body { None, Raw, Lines, Data };
  Body body = Body::None;
  QByteArray bytes;      // Raw or Data
  QStringList lines;     // Lines, or the decoded text once it has been asked for
  bool linesReady = false;
  QByteArray charset;    // of a received text
  bool derived = false;  // a multipart's lines taken from its first text part
  // The message bytes that a received body points into (bytes is not a copy of its
  // own then); kept alive by every copy of the entity.
  std::shared_ptr<const void> keep;
};

struct Message {
  QByteArray source;       // the message as received (empty for one built here)
  QByteArray headerBlock;  // the header lines as stored
  QString date, from, replyTo, to, cc, bcc, subject;
  QString messageId;       // of a message built here
  QStringList extra;       // further header lines, "Name: value"
  Entity root;
  QVector<Entity> parts;   // leaf parts, depth first
  QString boundary;
  int firstTextPart = -1;  // index of the first text/plain leaf
  // The bytes source points into: a received message is held once, and its parts'
  // bodies are views of it. Whatever leaves the transport is copied out of it.
  std::shared_ptr<const void> keep;
};

// Parses message bytes. Never fails: what cannot be parsed becomes a single
// text/plain body holding the raw text.
Message Parse(const QByteArray& bytes);

// Parses the header block of message bytes alone (up to the empty line after it):
// the header fields come out as Parse gives them; the body is left unread.
Message ParseHeader(const QByteArray& bytes);

// Reads an open file whole and parses it, holding its bytes once. False, with *error,
// when the file cannot be read.
bool ParseFile(QFile& file, Message* out, QString* error);

// The header block of raw message bytes (the lines before the first empty line,
// without that line); *bodyStart is where the body begins.
QByteArray HeaderBlockOf(const QByteArray& bytes, qsizetype* bodyStart = nullptr);

// The decoded body of an entity: transfer decoding by its TransferEncoding name
// (or by the explicit encoding given). Returns false with *error on a damaged
// BinHex or missing uuencode text.
bool DecodedBytes(const Entity& e, QByteArray* out, QString* error = nullptr,
                  const QString* encodingOverride = nullptr);

// The same, piece by piece: sink gets each decoded piece in turn and returns false to
// stop (DecodeTo then returns false with *error untouched). Base64, quoted-printable
// and the identity encodings never hold the decoded body whole.
bool DecodeTo(const Entity& e, const std::function<bool(const char* data, qsizetype size)>& sink,
              QString* error = nullptr, const QString* encodingOverride = nullptr, bool* decodeFailed = nullptr);

// The text of an entity's body for display: decoded and converted from its character
// set, one trailing line break removed.
QString DisplayText(const QByteArray& decoded, const Entity& e);

// The body lines of an entity (decoded text in line 0 for received bodies).
const QStringList& Lines(Message& m, Entity& e);

// A parameter's value out of a parameter text such as `charset="utf-8"; name=x`.
QString ParamValue(const QString& params, const QString& name);

struct BuildResult {
  QByteArray bytes;
  QString boundary;  // the boundary used
};

// Builds the bytes of an outgoing message (CR LF line ends). withBcc: the Bcc header
// and the stored-only extra lines are written (copies kept in files); never for what
// goes to the server.
BuildResult Build(const Message& m, const QString& boundary, bool withBcc);

// Removes Bcc header lines and the lines Torvel adds when it stores a message
// (IsStoredHeaderField), folded continuations included, from raw message bytes.
QByteArray StripBcc(const QByteArray& bytes);

// The envelope: the address inside a From text, and every address of To, CC and BCC
// (groups flattened, each once). *ccAddresses receives those that came from CC.
QByteArray EnvelopeSender(const QString& from);
QList<QByteArray> EnvelopeRecipients(const QString& to, const QString& cc, const QString& bcc,
                                     QSet<QByteArray>* ccAddresses = nullptr);

// An RFC 5322 date text for now, in local time with its offset.
QString DateHeaderNow();
// A new Message-ID ("<...@domain>") for a message from the given From text.
QString NewMessageId(const QString& from);

}  // namespace torvel::mime
