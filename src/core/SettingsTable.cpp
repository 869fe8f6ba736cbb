/*
 * Describes every user setting once: where it is stored, its default text, the UserSettings member
 * that holds it and its place in the error dump. Code that handles settings can walk this table
 * instead of naming each one, as LogError does for its dump. Get and Set carry a value between its
 * text form and the member, using the pointer to member that the entry holds. The helpers T, N16
 * and N32 each fill just one of the three pointers, and Get and Set depend on that.
 */
#include "core/SettingsTable.h"

#include <algorithm>

#include "util/VbText.h"

namespace torvel {

namespace {

using K = SettingDef::Kind;
using U = UserSettings;

// Makes an entry for a text member. Without a label and dumpAt the setting stays out of the error
// dump, so leaving them off is how the OAuth2 client secret, for one, is kept from it; adding them
// would write the value there in clear.
SettingDef T(const char* section, const char* key, const char* def, QString U::*field,
             const char* dumpLabel = "", int dumpAt = 0) {
  return {QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(def), K::Text,
          field, nullptr, nullptr, QString::fromLatin1(dumpLabel), dumpAt};
}
// The kind is a parameter here because 16-bit settings come in two forms: Line Width is a Number,
// Attachment Encoding is Digits, and Get writes the two differently.
SettingDef N16(const char* section, const char* key, const char* def, qint16 U::*field, K kind,
               const char* dumpLabel = "", int dumpAt = 0) {
  return {QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(def), kind,
          nullptr, field, nullptr, QString::fromLatin1(dumpLabel), dumpAt};
}
SettingDef N32(const char* section, const char* key, const char* def, qint32 U::*field,
               const char* dumpLabel = "", int dumpAt = 0) {
  return {QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(def), K::Number,
          nullptr, nullptr, field, QString::fromLatin1(dumpLabel), dumpAt};
}

}  // namespace

const QList<SettingDef>& UserSettingsTable() {
  static const QList<SettingDef> table = {
      T("\\SERVER", "POP3", "Mail", &U::POP3, "POP3 Server Name: ", 11),
      T("\\SERVER", "SMTP", "Mail", &U::SMTP, "POP3 Server IP Number: \tServer Domain Name :", 12),
      T("\\SERVER", "Check Every", "10", &U::CheckEvery, "Check Mail Every: ", 71),
      T("\\SERVER", "Check Mail", "False", &U::CheckMail, "Check Mail: ", 72),
      T("\\SERVER", "Leave Mail On Server", "False", &U::LeaveMailOnServer, "Leave mail on server? ", 92),
      T("\\SERVER", "Check On Startup", "False", &U::CheckOnStartup, "Check Mail on Startup: ", 91),
      T("\\SERVER", "GMT", "+1000", &U::GMT, "GMT Offset: ", 221),
      T("\\SERVER", "Log On", "password", &U::LogOn),
      T("\\SERVER", "OAuth2 Provider", "", &U::OAuthProvider),
      T("\\SERVER", "OAuth2 Authorization URL", "", &U::OAuthAuthorizationUrl),
      T("\\SERVER", "OAuth2 Token URL", "", &U::OAuthTokenUrl),
      T("\\SERVER", "OAuth2 Scopes", "", &U::OAuthScopes),
      T("\\SERVER", "OAuth2 Client Id", "", &U::OAuthClientId),
      T("\\SERVER", "OAuth2 Client Secret", "", &U::OAuthClientSecret),
      T("\\USER INFO", "Real Name", "Post Haven", &U::RealName, "User Real Name: ", 21),
      T("\\USER INFO", "Reply Address", "", &U::ReplyAddress, "User Reply Address: ", 22),
      T("\\USER INFO", "Signature File", "", &U::SignatureFile, "Signature file Name: ", 31),
      T("\\USER INFO", "Company Name", "", &U::CompanyName, "Company Name: ", 41),
      T("\\USER INFO", "Remember Password", "False", &U::RememberPassword, "Remember Password: ", 81),
      T("\\USER INFO", "Authenticate", "True", &U::Authenticate),
      T("\\USER INFO", "Secure", "False", &U::Secure, "Secure Message: ", 201),
      T("\\FOLDERS", "Fonts", "Sans Serif", &U::Fonts, "Display Font: ", 51),
      T("\\FOLDERS", "Font Size", "10", &U::FontSize, "Display Font Size: ", 52),
      N16("\\FOLDERS", "Line Width", "80", &U::LineWidth, K::Number, "Characters per Line: ", 112),
      N32("\\FOLDERS", "Link Color", " 16711680", &U::LinkColor, "Link Color: ", 101),
      T("\\FOLDERS", "Format When Read", "True", &U::FormatWhenRead, "Format Message: ", 111),
      T("\\FOLDERS", "Prefer Plain Text", "False", &U::PreferPlainText),
      N32("\\FOLDERS", "Text Color", "0", &U::TextColor, "Text Color: ", 102),
      T("\\FOLDERS", "Sort Order", "Date", &U::SortOrder, "Sort Message By: ", 211),
      T("\\FOLDERS", "Sort Ascending", "True", &U::SortAscending, "Sort: ", 212),
      // The default of "Attachment Directory" is the account's Attachment folder,
      // which LoadUserSettings fills in.
      T("\\Miscellaneous", "Attachment Directory", "", &U::AttachmentDirectory, "Attachment Directory: ", 121),
      T("\\Miscellaneous", "New Mail Sound", "Chime.wav", &U::NewMailSound, "Sound file to Play: ", 131),
      T("\\Miscellaneous", "Play Mail Sound", "False", &U::PlayMailSound, "Play sound: ", 132),
      T("\\Miscellaneous", "Show Status Window", "True", &U::ShowStatusWindow, "Show Status Window: ", 162),
      T("\\Miscellaneous", "Empty Trash on Exit", "True", &U::EmptyTrashOnExit, "Empty Trash on Exit: ", 161),
      T("\\Miscellaneous", "Apply Rules", "False", &U::ApplyRules, "Use Mail Filters: ", 191),
      T("\\Miscellaneous", "Apply Sent Rules", "False", &U::ApplySentRules, "Use Filters on Sent: ", 192),
      T("\\Miscellaneous", "New Mail Window", "False", &U::NewMailWindow),
      T("\\SEND", "Send RTF", "False", &U::SendRTF, "Send RTF: ", 202),
      T("\\SEND", "Confirm Delivery", "False", &U::ConfirmDelivery, "Confirm Delivery: ", 151),
      T("\\SEND", "Confirm Read", "False", &U::ConfirmRead, "Confirm Read: ", 152),
      T("\\SEND", "Forward/Reply Character", "> ", &U::ForwardReplyCharacter, "Forward/Reply Char: ", 232),
      N16("\\SEND", "Attachment Encoding", "0", &U::AttachmentEncoding, K::Digits),
      T("\\SEND", "Reply As Attachment", "True", &U::ReplyAsAttachment, "Forwards As Attachment: ", 231),
      T("\\Sys Tray", "Tray Folder", "Inbox", &U::TrayFolder, "Display which folder in sys tray: ", 141),
      T("\\Sys Tray", "Tray Read Only", "True", &U::TrayReadOnly, "Display Read Only: ", 142),
      T("\\PRINT", "Format", "False", &U::PrintFormat, "Print Formatted Message: ", 171),
      T("\\PRINT", "Addressees", "False", &U::PrintAddressees, "Print All Addresses: ", 172),
      T("\\PRINT", "Miscellaneous", "False", &U::PrintMiscellaneous, "Print Misc Stuff: ", 181),
      T("\\PRINT", "Message", "True", &U::PrintMessage, "Print Message Text: ", 182),
      T("\\PRINT", "Fonts", "Times New Roman", &U::PrintFonts, "Print Font: ", 61),
      T("\\PRINT", "Font Size", "10", &U::PrintFontSize, "Print Font Size: ", 62),
  };
  return table;
}

QString SettingDef::Get(const UserSettings& u) const {
  // The text pointer is tested first, then int16; int32 is used without a test, so an entry with
  // all three null must not exist.
  if (text) return u.*text;
  const qint64 n = int16 ? qint64(u.*int16) : qint64(u.*int32);
  // Digits gives the bare decimal digits, while other numbers take the form StrNum gives them.
  return kind == Kind::Digits ? QString::number(n) : StrNum(n);
}

void SettingDef::Set(UserSettings& u, const QString& stored) const {
  // Text is stored exactly as given, with no trimming and no check against the values a setting
  // knows.
  if (text) {
    u.*text = stored;
    return;
  }
  // Converted in 64 bits and then held to the range of the member, so an oversized value stops at
  // the limit instead of wrapping round: 40000 for Line Width becomes 32767, where a plain cast
  // would give -25536.
  const qint64 v = ValRound(stored);
  if (int16)
    u.*int16 = qint16(std::clamp<qint64>(v, -32768, 32767));
  else
    u.*int32 = qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX));
}

// The comparison is exact, so true, Yes or an empty text all count as no.
bool IsYes(const QString& value) { return value == QLatin1String("True"); }

// Gives the very spelling that IsYes accepts; the two have to change together, and the table's
// defaults with them.
QString YesNoText(bool yes) { return yes ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace torvel
