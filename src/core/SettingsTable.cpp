#include "core/SettingsTable.h"

#include <algorithm>

#include "util/VbText.h"

namespace torvel {

namespace {

using K = SettingDef::Kind;
using U = UserSettings;

SettingDef T(const char* section, const char* key, const char* def, QString U::*field) {
  return {QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(def), K::Text,
          field, nullptr, nullptr};
}
SettingDef N16(const char* section, const char* key, const char* def, qint16 U::*field, K kind) {
  return {QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(def), kind,
          nullptr, field, nullptr};
}
SettingDef N32(const char* section, const char* key, const char* def, qint32 U::*field) {
  return {QString::fromLatin1(section), QString::fromLatin1(key), QString::fromLatin1(def), K::Number,
          nullptr, nullptr, field};
}

}  // namespace

const QList<SettingDef>& UserSettingsTable() {
  static const QList<SettingDef> table = {
      T("\\SERVER", "POP3", "Mail", &U::POP3),
      T("\\SERVER", "SMTP", "Mail", &U::SMTP),
      T("\\SERVER", "Check Every", "10", &U::CheckEvery),
      T("\\SERVER", "Check Mail", "False", &U::CheckMail),
      T("\\SERVER", "Leave Mail On Server", "False", &U::LeaveMailOnServer),
      T("\\SERVER", "Check On Startup", "False", &U::CheckOnStartup),
      T("\\SERVER", "GMT", "+1000", &U::GMT),
      T("\\USER INFO", "Real Name", "Post Haven", &U::RealName),
      T("\\USER INFO", "Reply Address", "", &U::ReplyAddress),
      T("\\USER INFO", "Signature File", "", &U::SignatureFile),
      T("\\USER INFO", "Company Name", "", &U::CompanyName),
      T("\\USER INFO", "Remember Password", "False", &U::RememberPassword),
      T("\\USER INFO", "Authenticate", "True", &U::Authenticate),
      T("\\USER INFO", "Secure", "False", &U::Secure),
      T("\\FOLDERS", "Fonts", "Sans Serif", &U::Fonts),
      T("\\FOLDERS", "Font Size", "10", &U::FontSize),
      N16("\\FOLDERS", "Line Width", "80", &U::LineWidth, K::Number),
      N32("\\FOLDERS", "Link Color", " 16711680", &U::LinkColor),
      T("\\FOLDERS", "Format When Read", "True", &U::FormatWhenRead),
      N32("\\FOLDERS", "Text Color", "0", &U::TextColor),
      T("\\FOLDERS", "Sort Order", "Date", &U::SortOrder),
      T("\\FOLDERS", "Sort Ascending", "True", &U::SortAscending),
      // The default of "Attachment Directory" is the account's Attachment folder,
      // which LoadUserSettings fills in.
      T("\\Miscellaneous", "Attachment Directory", "", &U::AttachmentDirectory),
      T("\\Miscellaneous", "New Mail Sound", "Chime.wav", &U::NewMailSound),
      T("\\Miscellaneous", "Play Mail Sound", "False", &U::PlayMailSound),
      T("\\Miscellaneous", "Show Status Window", "True", &U::ShowStatusWindow),
      T("\\Miscellaneous", "Empty Trash on Exit", "True", &U::EmptyTrashOnExit),
      T("\\Miscellaneous", "Apply Rules", "False", &U::ApplyRules),
      T("\\Miscellaneous", "Apply Sent Rules", "False", &U::ApplySentRules),
      T("\\Miscellaneous", "New Mail Window", "False", &U::NewMailWindow),
      T("\\SEND", "Send RTF", "False", &U::SendRTF),
      T("\\SEND", "Confirm Delivery", "False", &U::ConfirmDelivery),
      T("\\SEND", "Confirm Read", "False", &U::ConfirmRead),
      T("\\SEND", "Forward/Reply Character", "> ", &U::ForwardReplyCharacter),
      N16("\\SEND", "Attachment Encoding", "0", &U::AttachmentEncoding, K::Digits),
      T("\\SEND", "Reply As Attachment", "True", &U::ReplyAsAttachment),
      T("\\Sys Tray", "Tray Folder", "Inbox", &U::TrayFolder),
      T("\\Sys Tray", "Tray Read Only", "True", &U::TrayReadOnly),
      T("\\PRINT", "Format", "False", &U::PrintFormat),
      T("\\PRINT", "Addressees", "False", &U::PrintAddressees),
      T("\\PRINT", "Miscellaneous", "False", &U::PrintMiscellaneous),
      T("\\PRINT", "Message", "True", &U::PrintMessage),
      T("\\PRINT", "Fonts", "Times New Roman", &U::PrintFonts),
      T("\\PRINT", "Font Size", "10", &U::PrintFontSize),
  };
  return table;
}

QString SettingDef::Get(const UserSettings& u) const {
  if (text) return u.*text;
  const qint64 n = int16 ? qint64(u.*int16) : qint64(u.*int32);
  return kind == Kind::Digits ? QString::number(n) : StrNum(n);
}

void SettingDef::Set(UserSettings& u, const QString& stored) const {
  if (text) {
    u.*text = stored;
    return;
  }
  const qint64 v = ValRound(stored);
  if (int16)
    u.*int16 = qint16(std::clamp<qint64>(v, -32768, 32767));
  else
    u.*int32 = qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX));
}

const SettingDef* FindSetting(const QString& section, const QString& key) {
  for (const SettingDef& d : UserSettingsTable())
    if (d.section == section && d.key == key) return &d;
  return nullptr;
}

bool IsYes(const QString& value) { return value == QLatin1String("True"); }

QString YesNoText(bool yes) { return yes ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace torvel
