#pragma once
#include <QString>

#include "core/Session.h"
#include "shell/Startup.h"
#include "core/UserPrompts.h"

namespace torvel {

// What the Options dialog shows: one field per control, named after the control.
// Check boxes and option buttons are bools; everything typed is text as typed.
struct OptionsFields {
  // User information
  QString UserName, Password, RealName, ReplyAddress, SignatureFile, CompanyName;
  bool RememberPassword = false, Secure = false;
  // Server
  QString POP3, SMTP, CheckEvery, GMTOffset;
  bool CheckMail = false, CheckOnStartup = false, LeaveMailOnServer = false;
  // Log-on: OAuth2 (a sign-in with the provider) or the password; the provider (an id of
  // the provider list) and the client id the program signs in as (empty: the built-in one).
  bool OAuth = false;
  QString OAuthProvider, OAuthClientId;
  // Format
  QString LineLength, Fonts, FontSize, SortOrder;
  qint32 LinkColor = 0, TextColor = 0;
  bool Asc = true, FormatWhen1 = true, PreferPlainText = false;
  // Miscellaneous
  QString AttachmentDir, MailArrived;
  bool PlaySound = false, ShowStatus = false, EmptyTrash = false, UseFilters = false,
       FilterSent = false, NewWindow = false;
  // System Tray
  QString TrayFolder;
  bool TrayReadOnly = false;
  // Send
  bool SendRTF = false, ConfirmDelivery = false, ConfirmRead = false, ReplyAttachment = false;
  QString frChar;
  int SendAtt = 0;  // 0 Base 64, 1 BinHex40, 2 Quoted-Printable, 3 UUEncoded
  // Print
  bool PrintFormat = false, PrintAddressees = false, PrintMisc = false, PrintText = false;
  QString PFonts, PFontSize;
};

// The fields as the dialog opens: from the session's settings in memory. The password
// is trimmed, "Line Width" written with its leading blank (" 80"), and the stored
// attachment encoding is shown as it is. A yes/no setting ticks its box only when it
// holds "True" exactly.
OptionsFields LoadOptionsFields(const Session& session);

// "Check Mail Every" must be a whole number of minutes from 1 to 1440 (checked only
// while "Check Mail?" is ticked, since the box is dimmed otherwise) and "Number of
// Chars per Line" a whole number from 10 to 1000. A wrong one is reported ("TORVEL -
// Options") and false returned; *badControl then names the control
// ("oCheckEvery" or "oLineLength").
bool CheckOptionsNumbers(const OptionsFields& f, UserPrompts& prompts,
                         QString* badControl = nullptr);

enum class RenameOutcome { Renamed, Cancelled, Refused, Failed };

// Renames the logged-in account to newName, all or nothing: after the warning
// ("TORVEL - Username Error", OK/Cancel) the settings sections of the account (all of
// them: folder counters, groups and recent addresses too) move to the new name, the
// user-list entry is rewritten, the keyring entry of the password moves, and the mail
// directory is renamed. A step that fails undoes the steps before it and the user is
// told; the session is then unchanged. A name that cannot be an account, or that an
// account, a settings section or an entry of the mail root already has in any letter
// case, is refused with a message before anything is asked. On Cancel the caller
// shows "Changes not saved.". On Renamed, session.CurrentUser is newName.
RenameOutcome RenameAccount(Session& session, UserPrompts& prompts, const QString& newName);

enum class OptionsOutcome {
  Saved,     // settings applied and saved: close the dialog
  NotSaved,  // the user-name warning was cancelled: close, nothing saved
  Stay       // a number or the new user name was refused: the dialog stays open
};

// "OK" of the Options dialog: checks the numbers, renames the account when the user
// name was changed, copies every field into the settings, switches the automatic-check
// timer, saves (SaveUserSettings) and, when sortOrderChanged, refills the message list
// with the selected folder. *badControl names the control to return to on Stay.
OptionsOutcome ApplyOptions(Session& session, UserPrompts& prompts, MainWindowHost* host,
                            OptionsFields f, bool sortOrderChanged, QString* badControl = nullptr);

// The New Directory window's Enter: creates "Attachment Directory"/name (an existing
// directory is fine), makes it the attachment directory and the current working
// directory. A directory that cannot be created is reported and nothing changes;
// false then. An empty name does nothing and returns true.
bool CreateAttachmentSubdir(Session& session, UserPrompts& prompts, const QString& name);

// Plays a wave file in the background without waiting; a file that cannot be played
// is ignored silently.
void PlayWaveFile(const QString& path);

// Colours in the stored layout 0x00BBGGRR.
struct Rgb {
  int r, g, b;
};
Rgb StoredColourToRgb(qint32 stored);
qint32 RgbToStoredColour(int r, int g, int b);

}  // namespace torvel
