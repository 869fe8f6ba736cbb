#include "reading/SecureMessage.h"

#include <gmime/gmime.h>

#include <QFile>

#include "core/SettingsTable.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"
#include "transport/BinHex.h"
#include "transport/MailMessage.h"
#include "transport/MailTransport.h"
#include "transport/MimeCodec.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {
// The question of an encoded message; false when the user leaves it encoded.
bool DecodeWanted(const Session& session, UserPrompts& prompts) {
  if (IsYes(session.Settings.Secure)) return true;
  const QString text = QStringLiteral("This mail message has been encoded so that") + CRLF +
                       QStringLiteral("only ") + session.CurrentUser +
                       QStringLiteral(" can view it.  Would you") + CRLF +
                       QStringLiteral("like to decode it now?");
  return prompts.MsgBox(text, QStringLiteral("TORVEL Message"), Buttons::YesNo, Icon::Question) ==
         Answer::Yes;
}
}  // namespace

void CheckSecureMessage(MailTransport& t, const Session& session, UserPrompts& prompts,
                        qint16 secure) {
  if (secure == 0) return;
  if (!DecodeWanted(session, prompts)) {
    t.SetBodyLine(0, QStringLiteral("ENCODED."));
    return;
  }
  // A part that holds no BinHex text (filed before its text was stored encoded) is
  // shown as it is.
  QString body;
  for (int i = 0; i < t.BodyLineCount(); ++i) body += t.BodyLine(i) + QLatin1Char('\n');
  QByteArray data;
  if (!binhex::Decode(body.toLatin1(), &data)) return;
  t.TransferEncoding = QStringLiteral("mac-binhex40");
  try {
    t.DecodePart(MailTransport::Destination::BodyLines);
  } catch (const MailError&) {
  }
}

void CheckSecureMessage(MailMessage& m, int part, const Session& session, UserPrompts& prompts,
                        qint16 secure) {
  if (secure == 0) return;
  if (!DecodeWanted(session, prompts)) {
    m.SetBodyLines(part, {QStringLiteral("ENCODED.")});
    return;
  }
  QByteArray data;
  if (!binhex::Decode(m.BodyText(part).toLatin1(), &data)) return;
  try {
    m.DecodeBodyAs(part, QStringLiteral("mac-binhex40"));
  } catch (const MailError&) {
  }
}

namespace {

struct Walk {
  bool encode = true;
};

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
    replacement.replace("\r\n", "\n");
  } else if (!binhex::Decode(body, &replacement)) {
    return;  // no BinHex text: stays as it is
  }
  GMimeStream* in = g_mime_stream_mem_new_with_buffer(replacement.constData(), replacement.size());
  GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(in, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, wrapper);
  g_object_unref(wrapper);
  g_object_unref(in);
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

namespace {
bool ReadFile(const QString& path, QByteArray* data, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString());
    return false;
  }
  *data = f.readAll();
  return true;
}
}  // namespace

bool EncodeSecureFile(const QString& path, QString* error) {
  QByteArray bytes, encoded;
  if (!ReadFile(path, &bytes, error)) return false;
  if (!ConvertSecureTextParts(bytes, true, &encoded, error)) return false;
  return SafeWriteFile(path, encoded, error);
}

bool ToggleSecureMessage(MailStore& store, const QString& folder, qint32 number, QString* error) {
  const auto rec = store.FindIndexRecord(folder, number);
  if (!rec) {
    if (error) *error = QStringLiteral("The message %1 is not listed in the folder %2.")
                            .arg(MessageFileName(number), folder);
    return false;
  }
  const bool encode = rec->Secure == 0;
  const QString path = store.MessagePath(folder, number);
  QByteArray original, converted;
  if (!ReadFile(path, &original, error)) return false;
  if (!ConvertSecureTextParts(original, encode, &converted, error)) return false;
  if (!SafeWriteFile(path, converted, error)) return false;
  const qint16 flag = encode ? -1 : 0;
  const bool indexed = store.RewriteIndex(folder, kReadFlagScratch, [&](IndexRecord& r) {
    if (r.MsgNumber == number) r.Secure = flag;
    return true;
  }, error);
  if (!indexed) {
    // The record still names the old form: so does the file again.
    SafeWriteFile(path, original);
    return false;
  }
  return true;
}

}  // namespace torvel
