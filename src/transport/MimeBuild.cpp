/*
 * Builds the bytes of a mail message from a Message and works out the envelope addresses from
 * address text. Build writes the top header fields, then either one body or a series of parts, and
 * Render turns each Entity into a header block and an encoded body. Unstructured, Addresses and
 * WithParams write single fields, and each one ends its field with CR LF. The envelope functions
 * and the header writer both go through ParseAddresses, so they read the same text in the same
 * way. The two GMime option objects are made on first use and shared by later calls.
 */
#include <gmime/gmime.h>

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <memory>

#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "transport/OutgoingHeaders.h"

namespace torvel::mime {

namespace {

const QByteArray kCrlf = "\r\n";

// GMime hands out strings allocated by GLib, which must be released with g_free and not with
// delete.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// Lives until the process ends, so callers must not free it. EnsureGMime has to run before any
// other GMime call. The DOS newline setting makes folded fields break with CR LF.
GMimeFormatOptions* Format() {
  static GMimeFormatOptions* format = [] {
    EnsureGMime();
    GMimeFormatOptions* f = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(f, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_format_options_set_param_encoding_method(f, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return f;
  }();
  return format;
}

// Shared and never freed, like Format. Loose mode lets typed addresses and parameters through that
// the strict grammar would refuse.
GMimeParserOptions* LooseOptions() {
  static GMimeParserOptions* options = [] {
    EnsureGMime();
    GMimeParserOptions* o = g_mime_parser_options_new();
    g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    return o;
  }();
  return options;
}

// A header value may never start a new header line: line breaks become blanks.
QString OneLine(const QString& value) {
  QString v = value;
  // The pair goes first, so that one CR LF becomes one blank and not two.
  v.replace(QLatin1String("\r\n"), QLatin1String(" "));
  v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // The value is later passed on as a C string, where a NUL would cut it short.
  v.replace(QChar(0), QLatin1Char(' '));
  return v;
}

// Drops all trailing line breaks and puts back exactly one: "a\n\n" becomes "a\r\n". For a header
// field this matters because an extra empty line would end the header block early.
QByteArray Crlf(QByteArray text) {
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  return ToCrlf(text) + kCrlf;
}

// "Name: value" for text without structure: RFC 2047 words where needed, folded.
QByteArray Unstructured(const QByteArray& name, const QString& value) {
  const QString v = OneLine(value);
  QByteArray encodedValue;
  // Plain ASCII is copied as it is; only other text goes through the RFC 2047 encoder.
  if (IsAscii(v.toUtf8())) {
    encodedValue = v.toUtf8();
  } else {
    GText enc(g_mime_utils_header_encode_text(Format(), v.toUtf8().constData(), "utf-8"));
    encodedValue = enc ? QByteArray(enc.get()) : v.toUtf8();
  }
  const QByteArray line = name + ": " + encodedValue;
  // The limit counts the field name and the ": " too, but not the line break. If folding yields
  // nothing, the long line is written unfolded.
  if (line.size() <= 78) return line + kCrlf;
  GText folded(g_mime_utils_unstructured_header_fold(LooseOptions(), Format(), line.constData()));
  return folded ? Crlf(QByteArray(folded.get())) : line + kCrlf;
}

// Turns ';' separators into ',' (a habit of some address books) unless the text
// uses group syntax, where ';' ends a group.
QString CommaSeparated(const QString& text) {
  QString out;
  bool quoted = false;
  int angle = 0;
  bool group = false;
  for (QChar c : text) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (!quoted && c == QLatin1Char(':') && angle == 0) group = true;
  }
  // A colon outside quotes is taken as the start of a group, and then the text stays untouched.
  if (group) return text;
  quoted = false;
  // Semicolons inside quotes or angle brackets are kept: "Doe; J"; Ann becomes "Doe; J", Ann.
  for (QChar c : text) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('<')) ++angle;
    if (!quoted && c == QLatin1Char('>') && angle > 0) --angle;
    out += (!quoted && angle == 0 && c == QLatin1Char(';')) ? QLatin1Char(',') : c;
  }
  return out;
}

// Returns null for blank text and may return null when no address is found. Any other result
// belongs to the caller, who releases it with g_object_unref.
InternetAddressList* ParseAddresses(const QString& text) {
  EnsureGMime();
  const QString v = CommaSeparated(OneLine(text)).trimmed();
  if (v.isEmpty()) return nullptr;
  return internet_address_list_parse(LooseOptions(), v.toUtf8().constData());
}

// Sets the charset used to encode display names. A group's members carry their own charset, so the
// function calls itself for them.
void SetUtf8Charset(InternetAddressList* list) {
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    internet_address_set_charset(ia, "utf-8");
    if (INTERNET_ADDRESS_IS_GROUP(ia))
      SetUtf8Charset(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)));
  }
}

QByteArray Addresses(const QByteArray& name, const QString& value) {
  InternetAddressList* list = ParseAddresses(value);
  // Text that holds no address is still written, as an unstructured field, so that it isn't lost
  // from the header.
  if (!list || internet_address_list_length(list) == 0) {
    if (list) g_object_unref(list);
    return Unstructured(name, value);
  }
  SetUtf8Charset(list);
  // The field name is put in the buffer first, so that the encoder counts it when it folds the
  // first line.
  GString* s = g_string_new((name + ": ").constData());
  internet_address_list_encode(list, Format(), s);
  QByteArray line(s->str, static_cast<qsizetype>(s->len));
  g_string_free(s, TRUE);
  g_object_unref(list);
  return Crlf(line);
}

// Compares exactly, so the caller must pass the name in lower case. These fields go through
// Addresses, because encoding the whole value as free text could wrap the address itself in an
// encoded word.
bool IsAddressField(const QByteArray& lowerName) {
  static const QList<QByteArray> names = {"from", "to", "cc", "bcc", "reply-to", "sender",
                                          "return-receipt-to", "disposition-notification-to",
                                          "confirm-reading-to", "resent-from", "resent-to"};
  return names.contains(lowerName);
}

// Accepts the printable ASCII characters 33 to 126 except the colon: "X-Note" passes, "X Note" and
// an empty name don't.
bool IsFieldName(const QByteArray& name) {
  if (name.isEmpty()) return false;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 32 || c >= 127 || c == ':') return false;
  }
  return true;
}

// "Content-Type: type/subtype" followed by the parameters; a text that is not plain
// ASCII is parsed and written again with RFC 2231 encoding. set: parameters to put in
// (replacing any of the same name); drop: parameters to leave out.
QByteArray WithParams(const QByteArray& head, const QString& params,
                      const QList<QPair<QByteArray, QByteArray>>& set = {},
                      const QList<QByteArray>& drop = {}) {
  QString p = OneLine(params).trimmed();
  while (p.startsWith(QLatin1Char(';'))) p = p.mid(1).trimmed();
  // With nothing to change, ASCII parameters are copied just as written. A line over 78 characters
  // falls through to the list encoder, which can fold it.
  if (set.isEmpty() && drop.isEmpty() && IsAscii(p.toUtf8())) {
    const QByteArray line = p.isEmpty() ? head : head + "; " + p.toUtf8();
    if (line.size() <= 78 || p.isEmpty()) return line + kCrlf;
  }
  GMimeParamList* list = p.isEmpty() ? g_mime_param_list_new()
                                     : g_mime_param_list_parse(LooseOptions(), p.toUtf8().constData());
  // Parameters that can't be parsed are left out, but those in set are still written.
  if (!list) list = g_mime_param_list_new();
  // Dropping comes before setting, so a name given in both ends up with the new value.
  for (const QByteArray& name : drop) g_mime_param_list_remove(list, name.constData());
  for (const auto& [name, value] : set) g_mime_param_list_set_parameter(list, name.constData(), value.constData());
  const int n = g_mime_param_list_length(list);
  for (int i = 0; i < n; ++i) {
    GMimeParam* param = g_mime_param_list_get_parameter_at(list, i);
    const char* v = g_mime_param_get_value(param);
    // Names the charset that the RFC 2231 form will state; ASCII values don't need one.
    if (v && !IsAscii(QByteArray(v))) g_mime_param_set_charset(param, "utf-8");
  }
  GString* s = g_string_new(head.constData());
  g_mime_param_list_encode(list, Format(), TRUE, s);
  QByteArray line(s->str, static_cast<qsizetype>(s->len));
  g_string_free(s, TRUE);
  g_object_unref(list);
  return Crlf(line);
}

// SMTP allows 998 characters in a line besides its CR LF. A CR before the LF is counted here as
// part of the line, and a last line without a break is checked too.
bool HasLongLine(const QByteArray& data) {
  qsizetype start = 0;
  for (;;) {
    const qsizetype nl = data.indexOf('\n', start);
    const qsizetype end = nl < 0 ? data.size() : nl;
    if (end - start > 998) return true;
    if (nl < 0) return false;
    start = nl + 1;
  }
}

// Only a NUL byte makes data binary here; other control characters and 8-bit bytes don't.
bool IsBinary(const QByteArray& data) { return data.contains('\0'); }

// The headers are complete lines without the empty line that ends them; Build adds that one.
struct Rendered {
  QByteArray headers;
  QByteArray body;  // ends with a line break unless empty
};

// Settles the type, then the transfer encoding and the body, and writes the headers last, because
// the body's bytes can change both the encoding name and the charset.
Rendered Render(const Entity& e) {
  Rendered r;
  QString type = e.type.trimmed().toLower();
  QString subtype = e.subtype.trimmed().toLower();
  if (type.isEmpty()) type = QStringLiteral("text");
  // A missing subtype depends on the type: "text" gives text/plain, while "image" gives
  // image/octet-stream.
  if (subtype.isEmpty()) subtype = type == QLatin1String("text") ? QStringLiteral("plain") : QStringLiteral("octet-stream");
  const bool isText = type == QLatin1String("text");
  const bool isMessage = type == QLatin1String("message");
  const QByteArray head = "Content-Type: " + OneLine(type).toUtf8() + "/" + OneLine(subtype).toUtf8();

  // cte is the name written in the header and enc is what Encode gets. Where one is changed the
  // other must follow, or the header would misstate the body.
  QString cte = OneLine(e.encoding).trimmed();
  QList<QPair<QByteArray, QByteArray>> set;
  Encoding enc = EncodingFromName(cte);
  const QString fileName = ParamValue(e.params, QStringLiteral("name"));

  if (e.body == Entity::Body::Raw) {
    // Encoded already (EncodePart): written as it stands, line ends made CR LF.
    r.body = e.bytes.isEmpty() ? QByteArray() : Crlf(e.bytes);
    // A label given with the encoded bytes is kept; only a missing one is filled in from the
    // bytes.
    if (cte.isEmpty()) cte = IsAscii(e.bytes) ? QStringLiteral("7bit") : QStringLiteral("8bit");
  } else {
    QByteArray data;
    if (e.body == Entity::Body::Lines) data = e.lines.join(QStringLiteral("\r\n")).toUtf8();
    if (e.body == Entity::Body::Data) data = e.bytes;
    const bool ascii = IsAscii(data);
    if (isMessage) {
      // A message/* body is never encoded; its bytes travel as they are.
      cte = ascii ? QStringLiteral("7bit") : QStringLiteral("8bit");
      r.body = ToCrlf(data);
    } else {
      // Lines were just converted to UTF-8, so that charset replaces any other in the parameters.
      // Exact bytes that aren't ASCII keep whatever charset they came with, since their real one
      // isn't known here.
      if (isText && !ascii && e.body == Entity::Body::Lines) set.append(qMakePair(QByteArray("charset"), QByteArray("UTF-8")));
      if (isText && ascii && ParamValue(e.params, QStringLiteral("charset")).isEmpty())
        set.append(qMakePair(QByteArray("charset"), QByteArray("us-ascii")));
      // An encoding that was asked for, such as base64, is left alone. Otherwise text with an
      // accented letter or an overlong line becomes quoted-printable, while text with a NUL, or
      // such data of another type, becomes base64.
      if (enc == Encoding::Identity && (!ascii || HasLongLine(data) || IsBinary(data))) {
        // 7bit or 8bit cannot carry this intact through every server.
        enc = isText && !IsBinary(data) ? Encoding::QuotedPrintable : Encoding::Base64;
        cte = enc == Encoding::QuotedPrintable ? QStringLiteral("quoted-printable") : QStringLiteral("base64");
      }
      if (cte.isEmpty()) cte = QStringLiteral("7bit");
      // BinHex and uuencode wrap even an empty file in their own frame, so these two are still run
      // on empty data.
      r.body = data.isEmpty() && enc != Encoding::BinHex && enc != Encoding::UUEncode
                   ? QByteArray()
                   : Encode(data, enc, isText && !IsBinary(data), fileName);
    }
  }

  r.headers = WithParams(head, e.params, set);
  r.headers += "Content-Transfer-Encoding: " + cte.toUtf8() + kCrlf;
  const QString disposition = OneLine(e.disposition).trimmed();
  if (!disposition.isEmpty()) {
    // Splits at the first semicolon: "attachment; filename=a.txt" gives the head
    // "Content-Disposition: attachment" and the parameter text "filename=a.txt", which WithParams
    // can then encode or fold.
    const qsizetype semi = disposition.indexOf(QLatin1Char(';'));
    const QByteArray dhead = "Content-Disposition: " + disposition.left(semi < 0 ? disposition.size() : semi).trimmed().toUtf8();
    r.headers += WithParams(dhead, semi < 0 ? QString() : disposition.mid(semi + 1));
  }
  if (!e.description.trimmed().isEmpty()) r.headers += Unstructured("Content-Description", e.description.trimmed());
  return r;
}

// Gives two digits for each byte, padded with zero, so 8 bytes always make 16 characters.
QString RandomHex(int bytes) {
  QString out;
  for (int i = 0; i < bytes; ++i)
    out += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
  return out;
}

}  // namespace

// Uses the C locale because day and month names in a mail header must be English whatever the
// user's language.
QString DateHeaderNow() {
  const QDateTime now = QDateTime::currentDateTime();
  // The sign is written apart from the digits, so hours and minutes come from the absolute value:
  // -210 minutes gives 3 and 30, written as "-0330".
  const int offset = now.offsetFromUtc() / 60;
  const QString zone = QStringLiteral("%1%2%3")
                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                           .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
  return QLocale::c().toString(now, QStringLiteral("ddd, d MMM yyyy HH:mm:ss")) + QLatin1Char(' ') + zone;
}

// Joins the UTC time, 16 random hex digits and the domain of the sender's address, so two messages
// made in the same second still differ.
QString NewMessageId(const QString& from) {
  QString domain = QString::fromLatin1(EnvelopeSender(from));
  domain = domain.mid(domain.lastIndexOf(QLatin1Char('@')) + 1);
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9.-]+$"));
  // Covers a sender without a usable address and domains with other characters, such as a
  // bracketed IP address. The top-level name "invalid" is reserved and never belongs to a real
  // host.
  if (domain.isEmpty() || !valid.match(domain).hasMatch()) domain = QStringLiteral("torvel.invalid");
  return QStringLiteral("<%1.%2@%3>")
      .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")), RandomHex(8), domain);
}

// Any part at all makes the message multipart, whatever the root's type says. withBcc also decides
// whether the stored header fields are kept. The result's boundary is set only for a multipart
// message and may differ from the requested one.
BuildResult Build(const Message& m, const QString& requestedBoundary, bool withBcc) {
  BuildResult result;
  QByteArray head;
  if (!m.date.isEmpty()) head += Unstructured("Date", m.date);
  if (!m.from.trimmed().isEmpty()) head += Addresses("From", m.from);
  if (!m.replyTo.trimmed().isEmpty()) head += Addresses("Reply-To", m.replyTo);
  if (!m.to.trimmed().isEmpty()) head += Addresses("To", m.to);
  if (!m.cc.trimmed().isEmpty()) head += Addresses("Cc", m.cc);
  if (withBcc && !m.bcc.trimmed().isEmpty()) head += Addresses("Bcc", m.bcc);
  // Subject is written even when empty, unlike the address and date fields around it.
  head += Unstructured("Subject", m.subject);
  if (!m.messageId.isEmpty()) head += "Message-ID: " + OneLine(m.messageId).toUtf8() + kCrlf;
  for (const QString& line : m.extra) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // Skips a line with no colon or with nothing before it, as it has no field name.
    if (colon <= 0) continue;
    const QByteArray name = OneLine(line.left(colon)).trimmed().toUtf8();
    if (!IsFieldName(name)) continue;
    if (!withBcc && IsStoredHeaderField(QString::fromLatin1(name))) continue;
    QString value = line.mid(colon + 1);
    // Takes off a single blank, because the field writers add their own after the colon.
    if (value.startsWith(QLatin1Char(' '))) value = value.mid(1);
    head += IsAddressField(name.toLower()) && !value.trimmed().isEmpty() ? Addresses(name, value)
                                                                          : Unstructured(name, value);
  }
  head += "MIME-Version: 1.0" + kCrlf;

  // Works on a copy, so that the text part put in front below doesn't change the caller's message.
  QVector<Entity> parts = m.parts;
  const bool multipart = !parts.isEmpty();
  if (!multipart) {
    const Rendered r = Render(m.root);
    result.bytes = head + r.headers + kCrlf + r.body;
    return result;
  }

  // Text the program put on the message itself comes first, as a part of its own.
  if (m.root.body == Entity::Body::Lines && !m.root.lines.join(QString()).isEmpty()) {
    Entity text;
    text.type = QStringLiteral("text");
    text.subtype = QStringLiteral("plain");
    text.body = Entity::Body::Lines;
    text.lines = m.root.lines;
    parts.prepend(text);
  }

  // Parts are rendered before the boundary is fixed, because the collision check needs the final
  // encoded bytes.
  QList<Rendered> rendered;
  for (const Entity& e : parts) rendered.append(Render(e));

  QString boundary = OneLine(requestedBoundary).trimmed();
  // "=_" can't occur in quoted-printable output and "_" isn't in the base64 alphabet, so bodies in
  // these encodings can't contain this boundary.
  if (boundary.isEmpty()) boundary = QStringLiteral("=_torvel_") + RandomHex(12);
  // Looks for the marker anywhere, which also catches a longer boundary that starts with this one:
  // "--abc1" in a forwarded message rules out "abc". Each collision adds "_" and 8 more hex
  // digits.
  auto collides = [&](const QString& b) {
    const QByteArray marker = "--" + b.toUtf8();
    for (const Rendered& r : rendered)
      if (r.body.contains(marker) || r.headers.contains(marker)) return true;
    return false;
  };
  while (collides(boundary)) boundary += QLatin1Char('_') + RandomHex(4);
  result.boundary = boundary;

  // Only a root that is already multipart keeps its subtype and parameters. For any other root
  // they describe a body of another type, so the message becomes multipart/mixed without them.
  const bool rootIsMultipart = m.root.type.trimmed().compare(QLatin1String("multipart"), Qt::CaseInsensitive) == 0;
  QString subtype = rootIsMultipart ? m.root.subtype.trimmed().toLower() : QString();
  if (subtype.isEmpty()) subtype = QStringLiteral("mixed");
  head += WithParams("Content-Type: multipart/" + OneLine(subtype).toUtf8(), rootIsMultipart ? m.root.params : QString(),
                     {{"boundary", boundary.toUtf8()}}, {"boundary"});
  // The first line break ends the header block. Mail readers that know MIME skip the sentence
  // before the first delimiter.
  QByteArray out = head + kCrlf + "This is a multi-part message in MIME format." + kCrlf;
  const QByteArray delimiter = "--" + boundary.toUtf8();
  for (const Rendered& r : rendered) {
    // The line break before each delimiter belongs to the delimiter, so a body keeps
    // its own last line break.
    out += kCrlf + delimiter + kCrlf + r.headers + kCrlf + r.body;
  }
  out += kCrlf + delimiter + "--" + kCrlf;
  result.bytes = out;
  return result;
}

// Copies the header block line by line without Bcc and the stored fields, and leaves the body as
// it is.
QByteArray StripBcc(const QByteArray& bytes) {
  qsizetype bodyStart = 0;
  const QByteArray block = HeaderBlockOf(bytes, &bodyStart);
  QByteArray out;
  bool skipping = false;
  qsizetype pos = 0;
  while (pos < block.size()) {
    qsizetype nl = block.indexOf('\n', pos);
    const qsizetype end = nl < 0 ? block.size() : nl + 1;
    const QByteArray line = block.mid(pos, end - pos);
    // A folded line shares the fate of the field it continues, so skipping keeps its value: of
    // "Bcc: a," then " b" then "To: c", only the last line stays.
    const bool continuation = line.startsWith(' ') || line.startsWith('\t');
    if (!continuation) {
      const qsizetype colon = line.indexOf(':');
      const QString name = colon < 0 ? QString() : QString::fromLatin1(line.left(colon)).trimmed();
      skipping = name.compare(QLatin1String("bcc"), Qt::CaseInsensitive) == 0 || IsStoredHeaderField(name);
    }
    if (!skipping) out += line;
    pos = end;
  }
  // Relies on the block being an unchanged prefix of bytes, so that its size marks where the rest
  // begins.
  return out + bytes.mid(block.size());
}

// Takes the first mailbox that has an address, with its domain in ASCII form. Groups are passed
// over, and the result is empty when nothing fits.
QByteArray EnvelopeSender(const QString& from) {
  InternetAddressList* list = ParseAddresses(from);
  QByteArray addr;
  if (list) {
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n && addr.isEmpty(); ++i) {
      InternetAddress* ia = internet_address_list_get_address(list, i);
      if (INTERNET_ADDRESS_IS_MAILBOX(ia))
        addr = QByteArray(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(ia)));
    }
    g_object_unref(list);
  }
  return addr.trimmed();
}

namespace {
// Adds the mailboxes in the order found, going down into groups, and accepts a null list. The
// comparison is exact, so addresses that differ in case both stay.
void Flatten(InternetAddressList* list, QList<QByteArray>& out, QSet<QByteArray>* set) {
  const int n = list ? internet_address_list_length(list) : 0;
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      Flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, set);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      const QByteArray a = QByteArray(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(ia))).trimmed();
      if (a.isEmpty()) continue;
      if (!out.contains(a)) out.append(a);
      // Done even when the address is already in out, so a Cc address that also stands in To is
      // still recorded as Cc.
      if (set) set->insert(a);
    }
  }
}
}  // namespace

// Goes through To, Cc and Bcc in that order and lists each address once: To "a" with Cc "a, b"
// gives a, b, and ccAddresses receives both. That set may be null and isn't emptied first.
QList<QByteArray> EnvelopeRecipients(const QString& to, const QString& cc, const QString& bcc,
                                     QSet<QByteArray>* ccAddresses) {
  QList<QByteArray> out;
  for (int k = 0; k < 3; ++k) {
    const QString& text = k == 0 ? to : k == 1 ? cc : bcc;
    InternetAddressList* list = ParseAddresses(text);
    Flatten(list, out, k == 1 ? ccAddresses : nullptr);
    if (list) g_object_unref(list);
  }
  return out;
}

}  // namespace torvel::mime

namespace torvel {

// Names the fields that belong to the stored copy only; Build without Bcc and StripBcc both leave
// them out. Case and outer blanks don't matter.
bool IsStoredHeaderField(const QString& name) {
  const QString n = name.trimmed();
  return n.compare(QLatin1String("X-UIDL"), Qt::CaseInsensitive) == 0 ||
         n.compare(QLatin1String(kQueuedMarkField), Qt::CaseInsensitive) == 0;
}

// Removes the Bcc field as well, since StripBcc handles both in one pass.
QByteArray StripStoredHeaderLines(const QByteArray& bytes) { return mime::StripBcc(bytes); }

// Passes the text as To alone, which gives the addresses without names, groups or repeats.
QStringList AddressesOf(const QString& addressText) {
  QStringList out;
  for (const QByteArray& a : mime::EnvelopeRecipients(addressText, QString(), QString()))
    out << QString::fromUtf8(a);
  return out;
}

// Removes the listed addresses, also inside groups, comparing without regard to case. When nothing
// is removed the text comes back exactly as given, not rewritten by GMime.
QString WithoutAddresses(const QString& addressText, const QStringList& addresses) {
  auto listed = [&](const char* addr) {
    const QString a = QString::fromUtf8(addr).trimmed();
    for (const QString& x : addresses)
      if (!x.trimmed().isEmpty() && a.compare(x.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  InternetAddressList* list = mime::ParseAddresses(addressText);
  if (!list) return addressText;
  bool removed = false;
  // Runs from the end, so that a removal doesn't shift the entries still to be visited; the group
  // loop does the same.
  for (int i = internet_address_list_length(list) - 1; i >= 0; --i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(ia) && listed(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(ia)))) {
      internet_address_list_remove_at(list, i);
      removed = true;
    } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia));
      for (int k = internet_address_list_length(members) - 1; k >= 0; --k) {
        InternetAddress* m = internet_address_list_get_address(members, k);
        if (INTERNET_ADDRESS_IS_MAILBOX(m) && listed(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(m)))) {
          internet_address_list_remove_at(members, k);
          removed = true;
        }
      }
    }
  }
  QString out = addressText;
  if (removed) {
    // FALSE asks for readable text and not encoded words. The result is null once no address is
    // left, which gives an empty string.
    char* text = internet_address_list_to_string(list, nullptr, FALSE);
    out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
  }
  g_object_unref(list);
  return out;
}

}  // namespace torvel
