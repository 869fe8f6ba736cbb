/*
 * Handles the BinHex form of stored text on two paths. When a message is shown, one part of the
 * copy in memory is decoded or replaced by a notice, and no file is written. When the user
 * switches a stored message, its file is converted first and its index record changed second, with
 * the old bytes kept to undo the first step.
 */
#include "reading/SecureMessage.h"

#include <QFile>

#include "core/SettingsTable.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"
#include "transport/BinHex.h"
#include "transport/MailError.h"
#include "transport/MailMessage.h"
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

void CheckSecureMessage(MailMessage& m, int part, const Session& session, UserPrompts& prompts,
                        qint16 secure) {
  if (secure == 0) return;
  // A part that holds no BinHex text (filed in clear whatever its record says) is plain:
  // nothing to ask, nothing to hide.
  QByteArray data;
  // This decoding is only a test and its result is dropped; DecodeBodyAs below changes the message
  // itself.
  if (!binhex::Decode(m.BodyText(part).toLatin1(), &data)) return;
  if (!DecodeWanted(session, prompts)) {
    // FormatBodyInto looks for this word and colours the text dark red.
    m.SetBodyLines(part, {QStringLiteral("ENCODED.")});
    return;
  }
  try {
    m.DecodeBodyAs(part, QStringLiteral("mac-binhex40"));
  } catch (const MailError&) {
  }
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

bool ToggleSecureMessage(MailStore& store, const QString& folder, qint32 number, QString* error) {
  const auto rec = store.FindIndexRecord(folder, number);
  if (!rec) {
    if (error) *error = QStringLiteral("The message %1 is not listed in the folder %2.")
                            .arg(MessageFileName(number), folder);
    return false;
  }
  // The record alone decides the direction, not the file's content: Secure 0 encodes and stores
  // -1, any other value decodes and stores 0.
  const bool encode = rec->Secure == 0;
  const QString path = store.MessagePath(folder, number);
  QByteArray original, converted;
  if (!ReadFile(path, &original, error)) return false;
  // Converted wholly in memory, so a failure here leaves file and record as they were.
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
