/*
 * Rewrites the text/plain parts of a mail message held in memory, into BinHex or back.
 * ConvertSecureTextParts parses the bytes into a GMime message, lets ConvertPart replace the
 * content of each matching part inside it, and writes the whole message out again. The direction
 * travels to the callback in a Walk, passed through GMime's untyped data pointer.
 */
#include "store/SecureText.h"

#include <gmime/gmime.h>

#include "transport/BinHex.h"
#include "transport/MimeCodec.h"

namespace torvel {

namespace {

struct Walk {
  bool encode = true;
};

// Copies the bytes, so the result stays valid after the caller unrefs the stream that owns the
// array.
QByteArray StreamBytes(GMimeStream* stream) {
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return a ? QByteArray(reinterpret_cast<const char*>(a->data), static_cast<qsizetype>(a->len))
           : QByteArray();
}

void ConvertPart(GMimeObject*, GMimeObject* object, gpointer data) {
  const Walk& walk = *static_cast<Walk*>(data);
  if (!GMIME_IS_PART(object)) return;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type || !g_mime_content_type_is_type(type, "text", "plain")) return;
  GMimePart* part = GMIME_PART(object);

  QByteArray body;
  if (GMimeDataWrapper* content = g_mime_part_get_content(part)) {
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);  // transfer-decoded
    body = StreamBytes(out);
    g_object_unref(out);
  }

  QByteArray replacement;
  if (walk.encode) {
    replacement = binhex::Encode(body, QString());
    // Bare LF is enough inside the part: the DOS newline format set for the final write gives the
    // message its CRLF line ends.
    replacement.replace("\r\n", "\n");
  } else if (!binhex::Decode(body, &replacement)) {
    return;  // no BinHex text: stays as it is
  }
  // The wrapper and the part hold their own references, so the two unrefs below give up just this
  // function's.
  GMimeStream* in = g_mime_stream_mem_new_with_buffer(replacement.constData(), replacement.size());
  GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(in, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, wrapper);
  g_object_unref(wrapper);
  g_object_unref(in);
  // This comes after the content is set, because the best encoding is worked out from the part's
  // present content. BinHex is plain ASCII and needs no more than 7bit.
  g_mime_part_set_content_encoding(
      part, walk.encode ? GMIME_CONTENT_ENCODING_7BIT
                        : g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
}

}  // namespace

bool ConvertSecureTextParts(const QByteArray& message, bool encode, QByteArray* out,
                            QString* error) {
  mime::EnsureGMime();
  GMimeStream* in = g_mime_stream_mem_new_with_buffer(message.constData(), message.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(in);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(in);
  if (!msg) {
    if (error) *error = QStringLiteral("The file holds no mail message.");
    return false;
  }
  Walk walk;
  walk.encode = encode;
  g_mime_message_foreach(msg, ConvertPart, &walk);

  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GMimeStream* result = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(GMIME_OBJECT(msg), options, result);
  *out = StreamBytes(result);
  g_object_unref(result);
  g_mime_format_options_free(options);
  g_object_unref(msg);
  return true;
}

}  // namespace torvel
