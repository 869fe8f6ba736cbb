/*
 * Turns the bytes of a received message into a Message by way of GMime, and later decodes its
 * bodies on demand. Parse, ParseHeader and ParseFile all end in ParseBuffer, which splits off the
 * header block itself, lets GMime read the shared byte array, then copies the header fields out
 * and collects the leaf bodies through EntityOf. Those bodies are mostly views of the array, so
 * the keep pointers must travel with them. Decoding starts from EncodedBody, which picks the bytes
 * and the encoding for DecodedBytes and DecodeTo; Lines and DisplayText turn the result into text.
 */
#include <gmime/gmime.h>

#include <QFile>
#include <cstring>
#include <memory>
#include <vector>

#include "transport/BinHex.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"

namespace torvel::mime {

namespace {

// Strings that GLib allocates must go back through g_free, not delete.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString8 = std::unique_ptr<char, GFree>;

// A null pointer gives a null QString, so a GMime getter that finds nothing can be passed straight
// in.
QString Utf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// The bytes of a received message, held once; the parser reads them in place and the
// parts' bodies are views of them.
using Buffer = std::shared_ptr<GByteArray>;

// The length is set at once so that callers can write straight into data; the bytes are
// uninitialised until they do.
Buffer NewBuffer(qsizetype size) {
  GByteArray* a = g_byte_array_sized_new(static_cast<guint>(size));
  g_byte_array_set_size(a, static_cast<guint>(size));
  // The deleter gives back the reference taken at creation, so the array lives until the last
  // message, entity or local that shares the pointer is gone.
  return Buffer(a, [](GByteArray* p) { g_byte_array_unref(p); });
}

// Nothing is copied: the result is valid only while the buffer lives, so whoever stores it must
// store the buffer beside it.
QByteArray View(const Buffer& b, qsizetype start, qsizetype size) {
  if (size <= 0) return QByteArray();
  return QByteArray::fromRawData(reinterpret_cast<const char*>(b->data) + start, size);
}

// The buffer the message being parsed is read from (bodies found in it are views).
thread_local const Buffer* parsing = nullptr;

GMimeParserOptions* ParserOptions() {
  // Built once on first use and shared by every later parse; EnsureGMime runs first because the
  // options are GMime's own objects.
  static GMimeParserOptions* options = [] {
    EnsureGMime();
    GMimeParserOptions* o = g_mime_parser_options_new();
    // Tried in order for header bytes that name no character set. UTF-8 comes first because it
    // rejects what does not fit: a lone E9 before an ASCII letter is not valid UTF-8 and is then
    // read as windows-1252 "é".
    static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(o, fallback);
    g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    return o;
  }();
  return options;
}

// A header line: a field name of printable characters without blanks, then ':'.
bool IsHeaderLine(const QByteArray& line) {
  const qsizetype colon = line.indexOf(':');
  // Covers both a missing colon (-1) and an empty field name (0).
  if (colon <= 0) return false;
  for (qsizetype i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c <= 32 || c >= 127) return false;
  }
  return true;
}

bool NeedsQuotes(const QString& v) {
  // An empty value has to be written as "" because a bare "name=" carries no value at all.
  if (v.isEmpty()) return true;
  for (QChar c : v)
    if (c.unicode() <= 32 || QStringLiteral("()<>@,;:\\\"/[]?=").contains(c)) return true;
  return false;
}

QString QuoteValue(const QString& v) {
  if (!NeedsQuotes(v)) return v;
  QString q = v;
  // Backslashes are doubled before the quotation marks are escaped; the other way round, the
  // backslashes just added would be doubled too. The value a"b becomes "a\"b".
  q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

// Writes the parsed parameters back in a form that ParamValue can read again: a name of my
// file.txt comes out as name="my file.txt". A null list gives an empty text.
QString ParamText(GMimeParamList* list) {
  QStringList out;
  const int n = list ? g_mime_param_list_length(list) : 0;
  for (int i = 0; i < n; ++i) {
    GMimeParam* p = g_mime_param_list_get_parameter_at(list, i);
    out << Utf8(g_mime_param_get_name(p)) + QLatin1Char('=') + QuoteValue(Utf8(g_mime_param_get_value(p)));
  }
  return out.join(QStringLiteral("; "));
}

QString HeaderValue(GMimeObject* o, const char* name) {
  return Utf8(g_mime_object_get_header(o, name)).trimmed();
}

// A header value that holds encoded words, decoded by the program's own reader: GMime
// reads each encoded word on its own, and a character that a mailer split between two
// words of a folded subject comes out as "?" with the rest of the subject lost. Null
// when the value has no encoded words or is not plain ASCII (GMime's reading stands).
QString EncodedWordsValue(GMimeObject* o, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(o);
  GMimeHeader* h = list ? g_mime_header_list_get_header(list, name) : nullptr;
  const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
  if (!raw || !std::strstr(raw, "=?")) return QString();
  // Bytes above ASCII would turn into wrong characters through fromLatin1 below, so such a value
  // is left to GMime and its fallback character sets.
  for (const char* c = raw; *c; ++c)
    if (static_cast<unsigned char>(*c) > 0x7E) return QString();
  return DecodeHeaderWords(QString::fromLatin1(raw)).trimmed();
}

QByteArray StreamBytes(GMimeStream* s) {
  QByteArray out;
  if (!s) return out;
  // The stream may have been read before, so it is rewound first; it is borrowed from its owner
  // and not released here.
  g_mime_stream_reset(s);
  char buffer[8192];
  for (;;) {
    const ssize_t n = g_mime_stream_read(s, buffer, sizeof buffer);
    // End of stream and a read error both stop the loop, and what was read until then is returned.
    if (n <= 0) break;
    out.append(buffer, static_cast<qsizetype>(n));
  }
  return out;
}

QByteArray ObjectBytes(GMimeObject* o) {
  GMimeStream* mem = g_mime_stream_mem_new();
  GMimeFormatOptions* format = g_mime_format_options_new();
  // Line ends are written as CR LF whatever the received message used, so the result need not
  // match the source byte for byte.
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  g_mime_object_write_to_stream(o, format, mem);
  g_mime_format_options_free(format);
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  // The array belongs to the memory stream, so its bytes are copied before the stream is released.
  QByteArray out(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
  g_object_unref(mem);
  return out;
}

Entity EntityOf(GMimeObject* o) {
  Entity e;
  if (GMimeContentType* ct = g_mime_object_get_content_type(o)) {
    e.type = Utf8(g_mime_content_type_get_media_type(ct));
    e.subtype = Utf8(g_mime_content_type_get_media_subtype(ct));
    // "Content-Type: text" with no subtype is plain text (the MIME library takes a type
    // without its subtype for none at all).
    const QString written = HeaderValue(o, "Content-Type").section(QLatin1Char(';'), 0, 0).trimmed();
    if (written.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0 ||
        (e.subtype.isEmpty() && e.type.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0)) {
      e.type = QStringLiteral("text");
      e.subtype = QStringLiteral("plain");
    }
    e.params = ParamText(g_mime_content_type_get_parameters(ct));
    // A missing parameter leaves charset null; DisplayText then looks for it in params.
    e.charset = QByteArray(g_mime_content_type_get_parameter(ct, "charset"));
  }
  e.encoding = HeaderValue(o, "Content-Transfer-Encoding");
  if (GMimeContentDisposition* cd = g_mime_object_get_content_disposition(o)) {
    QString text = Utf8(g_mime_content_disposition_get_disposition(cd));
    const QString params = ParamText(g_mime_content_disposition_get_parameters(cd));
    if (!params.isEmpty()) text += QStringLiteral("; ") + params;
    e.disposition = text;
  }
  e.description = HeaderValue(o, "Content-Description");
  // Set for every kind of object; ParseBuffer changes it to None for a multipart root, whose
  // content lies in its parts.
  e.body = Entity::Body::Raw;
  if (GMIME_IS_PART(o)) {
    if (GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(o))) {
      GMimeStream* s = g_mime_data_wrapper_get_stream(w);
      // The parser leaves a body where it found it: a stretch of the message bytes.
      if (parsing && s && GMIME_IS_STREAM_MEM(s) && GMIME_STREAM_MEM(s)->buffer == parsing->get()) {
        // The stream's bounds are offsets into the whole buffer, and a negative end means "up to
        // the end". They are clamped so that the view cannot leave the buffer or get a negative
        // size: with length 1000, bounds 200 and -1 give 800 bytes from offset 200.
        const qint64 length = static_cast<qint64>((*parsing)->len);
        const qint64 start = qBound(qint64(0), qint64(s->bound_start), length);
        const qint64 end = s->bound_end < 0 ? length : qBound(start, qint64(s->bound_end), length);
        e.bytes = View(*parsing, start, end - start);
        // This may be the buffer with the added empty line rather than the one the message keeps,
        // so the entity holds its own reference.
        e.keep = *parsing;
      } else {
        // A stream over other memory is read into a copy, which needs no keep.
        e.bytes = StreamBytes(s);
      }
    }
  } else if (GMIME_IS_MESSAGE_PART(o)) {
    // An attached message stays one leaf: its body is the whole inner message written out again,
    // and its own parts are not collected.
    if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o)))
      e.bytes = ObjectBytes(GMIME_OBJECT(inner));
  }
  return e;
}

void CollectLeaves(GMimeObject* o, QVector<Entity>& out, int depth) {
  // The limit bounds the recursion on deeply nested input; what lies deeper is left out of the
  // list.
  if (!o || depth > 100) return;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    const int n = g_mime_multipart_get_count(mp);
    // Multiparts add no entry of their own. A mixed holding an alternative (plain, html) and a PDF
    // gives three entries: plain, html, PDF.
    for (int i = 0; i < n; ++i) CollectLeaves(g_mime_multipart_get_part(mp, i), out, depth + 1);
  } else {
    out.append(EntityOf(o));
  }
}

QString AddressText(GMimeMessage* m, GMimeAddressType type, const char* header) {
  InternetAddressList* list = g_mime_message_get_addresses(m, type);
  if (list && internet_address_list_length(list) > 0) {
    // FALSE asks for readable names instead of encoded words; the returned string is the caller's
    // to free, hence GString8.
    GString8 s(internet_address_list_to_string(list, nullptr, FALSE));
    return Utf8(s.get());
  }
  // When no address could be parsed, the header's text is kept so that the user still sees what
  // was written.
  return HeaderValue(GMIME_OBJECT(m), header);
}

// Needs m.source and m.keep to be set already. Header fields filled in before the call stay; only
// the body side is reset.
void PlainFallback(Message& m, qsizetype bodyStart) {
  m.root = Entity();
  m.root.type = QStringLiteral("text");
  m.root.subtype = QStringLiteral("plain");
  m.root.body = Entity::Body::Raw;
  // A view of the source (which the message keeps alive), not a copy.
  m.root.bytes = QByteArray::fromRawData(m.source.constData() + bodyStart, m.source.size() - bodyStart);
  // An empty view still points into the source; an ordinary empty array takes its place.
  if (m.root.bytes.isEmpty()) m.root.bytes = QByteArray();
  m.root.keep = m.keep;
  m.parts.clear();
  m.boundary.clear();
  m.firstTextPart = -1;
}

// Fields that have a member of their own or describe the content, and so are kept out of extra.
// The name must already be in lower case.
bool IsKnownField(const QString& lowerName) {
  static const QSet<QString> known = {
      QStringLiteral("date"), QStringLiteral("from"), QStringLiteral("reply-to"),
      QStringLiteral("to"),   QStringLiteral("cc"),   QStringLiteral("bcc"),
      QStringLiteral("subject"), QStringLiteral("mime-version")};
  return known.contains(lowerName) || lowerName.startsWith(QLatin1String("content-"));
}

}  // namespace

QByteArray HeaderBlockOf(const QByteArray& bytes, qsizetype* bodyStart) {
  qsizetype pos = 0;
  const qsizetype n = bytes.size();
  // Text that does not open with a header line has no header block at all.
  {
    const qsizetype nl = bytes.indexOf('\n');
    QByteArray first = bytes.mid(0, nl < 0 ? n : nl);
    if (first.endsWith('\r')) first.chop(1);
    // An empty first line is let through: the loop below then returns an empty block with the body
    // starting after that line.
    if (!first.isEmpty() && !IsHeaderLine(first) && !first.startsWith("From ")) {
      if (bodyStart) *bodyStart = 0;
      return QByteArray();
    }
  }
  while (pos < n) {
    const qsizetype nl = bytes.indexOf('\n', pos);
    const qsizetype end = nl < 0 ? n : nl;
    QByteArray line = bytes.mid(pos, end - pos);
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) {
      // The block keeps its last line break but not the empty line. For "A: 1\r\n\r\nx" the block
      // is 6 bytes long and the body starts at 8.
      if (bodyStart) *bodyStart = nl < 0 ? n : nl + 1;
      return bytes.left(pos);
    }
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    // An mbox "From " line counts only at the very start; further down it ends the headers like
    // any other line that is no field.
    if (!continuation && !IsHeaderLine(line) && !(pos == 0 && line.startsWith("From "))) {
      // The headers end without an empty line: the body starts here.
      if (bodyStart) *bodyStart = pos;
      return bytes.left(pos);
    }
    pos = nl < 0 ? n : nl + 1;
  }
  // No end was found, so everything is header and the body is empty.
  if (bodyStart) *bodyStart = n;
  return bytes;
}

namespace {

Message ParseBuffer(const Buffer& buffer) {
  EnsureGMime();
  Message m;
  m.keep = buffer;
  m.source = View(buffer, 0, static_cast<qsizetype>(buffer->len));
  const QByteArray& bytes = m.source;
  qsizetype bodyStart = 0;
  // With an empty line between them, bodyStart lies past the end of the block; without one the two
  // are equal. They have to be compared before the trailing line breaks are cut off the block.
  m.headerBlock = HeaderBlockOf(bytes, &bodyStart);
  // Headers that run straight into the body, without the empty line between.
  const bool noBlankLine = bodyStart == m.headerBlock.size() && bodyStart < bytes.size();
  while (m.headerBlock.endsWith('\n') || m.headerBlock.endsWith('\r')) m.headerBlock.chop(1);

  if (m.headerBlock.isEmpty()) {
    PlainFallback(m, bodyStart);
    return m;
  }

  // What the MIME parser reads: the message without an mbox "From " line before its
  // headers, and with the empty line after them that some mailers leave out. Only a
  // message that lacks that line is copied; any other is read where it lies.
  Buffer feed = buffer;
  if (noBlankLine) {
    // The added line end follows the message's own style, CR LF if that occurs anywhere in it.
    const QByteArray eol = bytes.contains("\r\n") ? "\r\n" : "\n";
    // Only feed changes. m.source and bodyStart still describe the bytes as received, so
    // PlainFallback stays right after this.
    feed = NewBuffer(bytes.size() + eol.size());
    char* to = reinterpret_cast<char*>(feed->data);
    memcpy(to, bytes.constData(), static_cast<size_t>(bodyStart));
    memcpy(to + bodyStart, eol.constData(), static_cast<size_t>(eol.size()));
    memcpy(to + bodyStart + eol.size(), bytes.constData() + bodyStart, static_cast<size_t>(bytes.size() - bodyStart));
  }
  qsizetype skip = 0;
  if (bytes.startsWith("From ")) {
    const qsizetype nl = bytes.indexOf('\n');
    // The offset holds for feed as well, since the added line end goes in at bodyStart, never
    // before the end of the "From " line.
    skip = nl < 0 ? bytes.size() : nl + 1;
  }

  GMimeStream* whole = g_mime_stream_mem_new_with_byte_array(feed.get());
  // A memory stream normally frees the array it is given; here the Buffer owns it, and a second
  // release would break every view.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(whole), FALSE);
  // The substream reads the same byte array, which is how EntityOf can recognise a body as a
  // stretch of it.
  GMimeStream* stream = g_mime_stream_substream(whole, skip, static_cast<gint64>(feed->len));
  g_object_unref(whole);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, ParserOptions());
  g_object_unref(parser);
  g_object_unref(stream);
  // Must be set before the first EntityOf call below. It points at a local variable, so Done
  // clears it on every way out of the function.
  parsing = &feed;
  struct Done {
    ~Done() { parsing = nullptr; }
  } done;
  if (!msg) {
    PlainFallback(m, bodyStart);
    return m;
  }

  GMimeObject* top = GMIME_OBJECT(msg);
  m.date = HeaderValue(top, "Date");
  m.subject = EncodedWordsValue(top, "Subject");
  // Null, not empty, is the sign that EncodedWordsValue left the subject to GMime.
  if (m.subject.isNull()) m.subject = Utf8(g_mime_message_get_subject(msg)).trimmed();
  m.from = AddressText(msg, GMIME_ADDRESS_TYPE_FROM, "From");
  m.replyTo = AddressText(msg, GMIME_ADDRESS_TYPE_REPLY_TO, "Reply-To");
  m.to = AddressText(msg, GMIME_ADDRESS_TYPE_TO, "To");
  m.cc = AddressText(msg, GMIME_ADDRESS_TYPE_CC, "Cc");
  m.bcc = AddressText(msg, GMIME_ADDRESS_TYPE_BCC, "Bcc");

  GMimeHeaderList* headers = g_mime_object_get_header_list(top);
  const int count = headers ? g_mime_header_list_get_count(headers) : 0;
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    const QString name = Utf8(g_mime_header_get_raw_name(h));
    if (IsKnownField(name.toLower())) continue;
    // Goes by position, not by name, so a repeated field such as Received gives one line for each
    // occurrence, in message order.
    m.extra << name + QStringLiteral(": ") + Utf8(g_mime_header_get_value(h)).trimmed();
  }

  GMimeObject* body = g_mime_message_get_mime_part(msg);
  if (!body) {
    PlainFallback(m, bodyStart);
  } else if (GMIME_IS_MULTIPART(body)) {
    m.root = EntityOf(body);
    m.root.body = Entity::Body::None;
    m.boundary = Utf8(g_mime_multipart_get_boundary(GMIME_MULTIPART(body)));
    CollectLeaves(body, m.parts, 0);
    if (m.parts.isEmpty()) {
      // A multipart whose boundary never shows: readable as its raw text.
      PlainFallback(m, bodyStart);
    } else {
      // Only the first match counts: html, plain, plain gives 1. Without a plain text leaf the
      // index stays -1.
      for (int i = 0; i < m.parts.size(); ++i) {
        if (m.parts[i].type.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0 &&
            m.parts[i].subtype.compare(QLatin1String("plain"), Qt::CaseInsensitive) == 0) {
          m.firstTextPart = i;
          break;
        }
      }
      // Tells Lines to take the root's text from firstTextPart; when that is -1 the root simply
      // has no lines.
      m.root.derived = true;
    }
  } else {
    // A message that is not a multipart has its body in root, and parts stays empty.
    m.root = EntityOf(body);
  }
  // The entities hold copies or views of the byte array, not GMime objects, so the message can go
  // now.
  g_object_unref(msg);
  return m;
}

}  // namespace

Message Parse(const QByteArray& bytes) {
  // The one copy made here frees the result from the caller's array, which may change or go away
  // afterwards.
  Buffer buffer = NewBuffer(bytes.size());
  if (!bytes.isEmpty()) memcpy(buffer->data, bytes.constData(), static_cast<size_t>(bytes.size()));
  return ParseBuffer(buffer);
}

Message ParseHeader(const QByteArray& bytes) {
  qsizetype bodyStart = 0;
  HeaderBlockOf(bytes, &bodyStart);
  // Cut at bodyStart, the bytes still include the empty line. Input without a header block leaves
  // nothing to parse and gives an empty text/plain root.
  return Parse(bytes.left(bodyStart));
}

bool ParseFile(QFile& file, Message* out, QString* error) {
  const qint64 size = file.size();
  Buffer buffer = NewBuffer(static_cast<qsizetype>(size));
  qint64 done = 0;
  while (done < size) {
    // A read may return less than was asked for, so the loop goes on from where the last one
    // stopped. On an error *out is left untouched.
    const qint64 n = file.read(reinterpret_cast<char*>(buffer->data) + done, size - done);
    if (n < 0) {
      if (error) *error = file.errorString();
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += n;
  }
  // ParseBuffer takes the array's length as the message size; without this cut the unread,
  // uninitialised tail would be parsed as text.
  if (done < size) g_byte_array_set_size(buffer.get(), static_cast<guint>(done));
  *out = ParseBuffer(buffer);
  return true;
}

// Gives a null QString when the text is blank, cannot be parsed or lacks the parameter.
QString ParamValue(const QString& params, const QString& name) {
  if (params.trimmed().isEmpty()) return QString();
  EnsureGMime();
  GMimeParamList* list = g_mime_param_list_parse(ParserOptions(), params.toUtf8().constData());
  QString value;
  if (list) {
    if (GMimeParam* p = g_mime_param_list_get_parameter(list, name.toUtf8().constData()))
      value = Utf8(g_mime_param_get_value(p));
    g_object_unref(list);
  }
  return value;
}

namespace {

// What an entity's body is decoded from, and by which encoding.
QByteArray EncodedBody(const Entity& e, const QString* encodingOverride, Encoding* encoding) {
  *encoding = EncodingFromName(encodingOverride ? *encodingOverride : e.encoding);
  // Data and Lines hold content that is not encoded yet, so the entity's own encoding name is
  // ignored for them: Data marked base64 comes back unchanged. An explicit override still applies
  // to both, but not to None.
  switch (e.body) {
    case Entity::Body::None:
      *encoding = Encoding::Identity;
      return QByteArray();
    case Entity::Body::Data:
      if (!encodingOverride) *encoding = Encoding::Identity;
      return e.bytes;
    case Entity::Body::Lines:
      if (!encodingOverride) *encoding = Encoding::Identity;
      return e.lines.join(QStringLiteral("\r\n")).toUtf8();
    case Entity::Body::Raw:
      return e.bytes;
  }
  return QByteArray();
}

}  // namespace

bool DecodedBytes(const Entity& e, QByteArray* out, QString* error, const QString* encodingOverride) {
  Encoding enc;
  const QByteArray body = EncodedBody(e, encodingOverride, &enc);
  return Decode(body, enc, out, error);
}

bool DecodeTo(const Entity& e, const std::function<bool(const char* data, qsizetype size)>& sink,
              QString* error, const QString* encodingOverride, bool* decodeFailed) {
  // Cleared first so that, after a false result, the caller can tell damaged input (true) from a
  // sink that stopped (false).
  if (decodeFailed) *decodeFailed = false;
  Encoding enc;
  const QByteArray body = EncodedBody(e, encodingOverride, &enc);
  // Sets how much encoded input goes in at a time: a body of 150000 bytes is fed as 65536, 65536
  // and 18928.
  constexpr qsizetype kPiece = 1 << 16;
  if (enc == Encoding::UUEncode || enc == Encoding::BinHex) {
    // Decoded in pieces as well: only a piece of the file is held at a time. A text
    // found damaged at its end leaves what the sink took to be thrown away.
    bool sinkRefused = false;
    // The decoders return false both for damage and for a refusing sink; sinkRefused keeps the two
    // apart for the error report below.
    auto to = [&](const char* data, qsizetype size) {
      if (!sink(data, size)) sinkRefused = true;
      return !sinkRefused;
    };
    bool ok = true;
    QString why;
    if (enc == Encoding::UUEncode) {
      UUDecoder decoder(to);
      for (qsizetype at = 0; ok && at < body.size(); at += kPiece)
        ok = decoder.Feed(body.constData() + at, qMin(kPiece, body.size() - at));
      // Finish runs only if every piece was accepted, and its result counts: a text can still
      // prove incomplete here.
      ok = ok && decoder.Finish();
      if (!ok && !sinkRefused) why = QStringLiteral("No uuencoded text was found.");
    } else {
      binhex::Decoder decoder(to);
      for (qsizetype at = 0; ok && at < body.size(); at += kPiece)
        ok = decoder.Feed(body.constData() + at, qMin(kPiece, body.size() - at), &why);
      ok = ok && decoder.Finish(&why);
    }
    if (ok) return true;
    if (!sinkRefused) {
      if (error) *error = why;
      if (decodeFailed) *decodeFailed = true;
    }
    return false;
  }
  if (enc == Encoding::Identity) {
    // An empty body never calls the sink and counts as success.
    for (qsizetype at = 0; at < body.size(); at += kPiece)
      if (!sink(body.constData() + at, qMin(kPiece, body.size() - at))) return false;
    return true;
  }
  EnsureGMime();
  // The state carries an unfinished group from one piece to the next, so a base64 quartet or a
  // "=3D" split at a piece border still decodes correctly.
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, enc == Encoding::Base64 ? GMIME_CONTENT_ENCODING_BASE64
                                                              : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  // Sized once for the largest piece and used again by every step and by the flush.
  std::vector<char> out(g_mime_encoding_outlen(&state, kPiece) + 16);
  for (qsizetype at = 0; at < body.size(); at += kPiece) {
    const size_t len = static_cast<size_t>(qMin(kPiece, body.size() - at));
    const size_t n = g_mime_encoding_step(&state, body.constData() + at, len, out.data());
    if (n > 0 && !sink(out.data(), static_cast<qsizetype>(n))) return false;
  }
  // Hands over what the state still holds after the last piece. GMime's steps report no damage, so
  // false from this branch only means that the sink stopped.
  const size_t n = g_mime_encoding_flush(&state, "", 0, out.data());
  return n == 0 || sink(out.data(), static_cast<qsizetype>(n));
}

QString DisplayText(const QByteArray& decoded, const Entity& e) {
  QByteArray charset = e.charset;
  if (charset.isEmpty()) charset = ParamValue(e.params, QStringLiteral("charset")).toLatin1();
  QString text = CharsetToString(decoded, charset);
  // CR LF is tested first, since testing for "\n" alone would leave the "\r" behind. Only one
  // break goes: "Hi\r\n\r\n" becomes "Hi\r\n".
  if (text.endsWith(QLatin1String("\r\n")))
    text.chop(2);
  else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
    text.chop(1);
  return text;
}

// Decodes on the first call and keeps the result in the entity, so later changes to bytes do not
// show. The reference points into e and is valid only as long as e stays where it is.
const QStringList& Lines(Message& m, Entity& e) {
  if (e.body == Entity::Body::Lines || e.linesReady) return e.lines;
  // Set even if the text turns out empty, so that an empty body is not decoded again on each call.
  e.linesReady = true;
  e.lines.clear();
  QString text;
  if (e.derived) {
    if (m.firstTextPart >= 0 && m.firstTextPart < m.parts.size()) {
      // Goes one level deep only, since derived is set on the root and never on a part; the part's
      // own lines are cached on the way.
      const QStringList& inner = Lines(m, m.parts[m.firstTextPart]);
      text = inner.join(QStringLiteral("\r\n"));
    }
  } else {
    QByteArray decoded;
    if (!DecodedBytes(e, &decoded)) decoded = e.bytes;  // undecodable: shown as it stands
    text = DisplayText(decoded, e);
  }
  // An empty body gives an empty list, not a list with one empty line.
  if (!text.isEmpty()) e.lines << text;
  return e.lines;
}

}  // namespace torvel::mime
