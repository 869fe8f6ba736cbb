#pragma once
#include <QString>

#include "core/Session.h"
#include "core/SettingsStore.h"
#include "core/UserPrompts.h"

namespace torvel {

// The per-user settings of the current user, loaded into Session::Settings and
// written back under the sections of Session::CurrentUser.

// Reads every per-user key of the account name into session.Settings, with the
// defaults of a first load. Sets CurrentUser from "User Name" and CurrentPassword
// from the stored password (not trimmed; 30 characters of noise when none was ever
// stored). "Play Mail Sound" is forced to "False" on a machine without audio output.
// name is taken by value: loading rewrites session.CurrentUser, which callers pass.
void LoadUserSettings(Session& session, UserPrompts& prompts, QString name);

// Writes every per-user key under the sections of CurrentUser. The password is not
// written here: StoreUserPassword (PasswordVault.h) stores it where it changes.
// False when the settings file could not be written (it is then as it was), with the
// reason in *error.
bool SaveUserSettings(Session& session, QString* error = nullptr);

// One text setting of account name as stored (its default when none is), read without
// loading the account.
QString ReadUserSetting(const Session& session, const QString& name, QString UserSettings::*field);

// The scrambled 30-character form of a password, keyed by session.CurrentUser.
QString EncodePassword(const Session& session, const QString& password);
// The reverse: 30 characters (callers trim). A stored text that is not exactly 30
// characters long is reported ("TORVEL Password Error") and 30 blanks are decoded.
QString DecodePassword(const Session& session, UserPrompts& prompts, const QString& stored);

// The main window's stored geometry, in twips.
struct WindowGeometry {
  int top = 20, left = 20, height = 6795, width = 9600;  // "Position"
  int upperSplit = 2460, lowerSplit = 3020, vSplit = 2400;  // "Size"
};
// Reads PostHaven "Windows": "Position" and "Size" (defaults as above).
WindowGeometry RestoreWindowGeometry(const SettingsStore& store);
// Writes "Position" and "Size" as " 20, 20, 6795, 9600" style texts.
void StoreWindowGeometry(SettingsStore& store, const WindowGeometry& g);

// The screen's twips per pixel (1440 / logical dots per inch; 15 at 96 dpi).
double TwipsPerPixelX();
double TwipsPerPixelY();

// True when the machine has a sound output device (an ALSA playback device).
// session.AudioProbe replaces the check when set.
bool HasAudioOutput(const Session& session);

}  // namespace torvel
