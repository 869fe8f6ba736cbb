#pragma once
#include <QList>
#include <QString>

#include "core/UserSettings.h"

namespace torvel {

// The one table of per-user settings: where each is stored (section under the user's
// name, key), the stored text of its default, and its field in UserSettings.
// LoadUserSettings, SaveUserSettings, the Options dialog and the error log's message
// dump go by it; the rows are in the order the settings file holds them.
struct SettingDef {
  enum class Kind {
    Text,      // the stored text as it is
    Number,    // a whole number, stored as Str$ stores it (" 80", "-1")
    Digits,    // a whole number, stored as plain digits ("0")
  };
  QString section;  // "\SERVER", "\USER INFO"... (after the account name)
  QString key;      // "Check Every"
  QString defaultText;
  Kind kind = Kind::Text;
  QString UserSettings::*text = nullptr;  // Kind::Text
  qint16 UserSettings::*int16 = nullptr;  // Kind::Number / Kind::Digits
  qint32 UserSettings::*int32 = nullptr;  // Kind::Number
  // Its place in the error log's message dump: the label(s) before the value (zones
  // separated by a tab), and line * 10 + place on the line (0: not in the dump).
  QString dumpLabel;
  int dumpAt = 0;

  // The field's value as stored text.
  QString Get(const UserSettings& u) const;
  // Sets the field from stored text (numbers as Val rounds them, clamped to the field).
  void Set(UserSettings& u, const QString& stored) const;
};

// Every per-user setting held in UserSettings. "User Name" (Session::CurrentUser) and the
// password are kept by the session and are not in it.
const QList<SettingDef>& UserSettingsTable();

// A yes/no setting: true when the stored text is "True" (the only yes the program
// writes; any other text, "true" included, is no).
bool IsYes(const QString& value);
// The stored text of a yes/no value.
QString YesNoText(bool yes);

}  // namespace torvel
