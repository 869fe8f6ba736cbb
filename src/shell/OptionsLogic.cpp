/*
 * Moves settings between the session and the fields of the options dialog, and carries out what OK
 * has to change. LoadOptionsFields fills the fields; ApplyOptions takes them back: it checks the
 * numbers, renames the account if the user name differs, copies the fields into the session, saves
 * them, and only then updates the stored password and sign-in. RenameAccount moves settings,
 * user-list entry, keyring entries and mail directory together, with undo steps for a failure on
 * the way. The remaining functions handle the attachment folder, play a sound file and convert
 * stored colours.
 */
#include "shell/OptionsLogic.h"

#include <sys/stat.h>

#include "core/SettingsTable.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <functional>

#include "shell/Accounts.h"
#include "core/AccessTokens.h"
#include "shell/OAuthTokens.h"
#include "shell/PasswordVault.h"
#include "shell/SettingsIO.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kTorvel = QStringLiteral("TORVEL");
const QString kPostHaven = QStringLiteral("PostHaven");
const QString kUsers = QStringLiteral("USERS");
const QString kOptionsTitle = QStringLiteral("TORVEL - Options");
const QString kRenameTitle = QStringLiteral("TORVEL - Username Error");


QString MailRoot() { return Session::ProgramDir() + QStringLiteral("/Mail"); }

// A whole number in [lo, hi], blanks around it allowed.
bool WholeNumberIn(const QString& text, int lo, int hi) {
  const QString t = text.trimmed();
  // Nine digits at most keep toInt from overflowing: 999999999 still fits an int. Only digits pass
  // the loop below, so "+5" and "-5" are refused, while "007" is read as 7.
  if (t.isEmpty() || t.size() > 9) return false;
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  const int v = t.toInt();
  return v >= lo && v <= hi;
}

// A path below dir (or dir itself) moved to below newDir; other paths unchanged.
QString FollowRename(const QString& path, const QString& dir, const QString& newDir) {
  const QString p = QDir::cleanPath(path);
  if (p == dir) return newDir;
  // The slash is part of the match, so a rename of /m/bob moves /m/bob/sig.txt but leaves
  // /m/bobby/sig.txt alone.
  if (p.startsWith(dir + QLatin1Char('/'))) return newDir + p.mid(dir.size());
  return path;
}

// The check boxes and the text boxes that show a setting as it is: read into the
// dialog and written back through one table each, so the two ways cannot drift apart.
struct YesNoField {
  bool OptionsFields::*field;
  QString UserSettings::*setting;
};
// A new check box needs only a row here to be both loaded and saved. Fields that need a check or a
// conversion of their own, such as CheckEvery and LineLength, stay out of both tables and are
// handled by hand in LoadOptionsFields and ApplyOptions.
const YesNoField kYesNoFields[] = {
    {&OptionsFields::RememberPassword, &UserSettings::RememberPassword},
    {&OptionsFields::Secure, &UserSettings::Secure},
    {&OptionsFields::CheckMail, &UserSettings::CheckMail},
    {&OptionsFields::CheckOnStartup, &UserSettings::CheckOnStartup},
    {&OptionsFields::LeaveMailOnServer, &UserSettings::LeaveMailOnServer},
    {&OptionsFields::Asc, &UserSettings::SortAscending},
    {&OptionsFields::FormatWhen1, &UserSettings::FormatWhenRead},
    {&OptionsFields::PreferPlainText, &UserSettings::PreferPlainText},
    {&OptionsFields::PlaySound, &UserSettings::PlayMailSound},
    {&OptionsFields::ShowStatus, &UserSettings::ShowStatusWindow},
    {&OptionsFields::EmptyTrash, &UserSettings::EmptyTrashOnExit},
    {&OptionsFields::UseFilters, &UserSettings::ApplyRules},
    {&OptionsFields::FilterSent, &UserSettings::ApplySentRules},
    {&OptionsFields::NewWindow, &UserSettings::NewMailWindow},
    {&OptionsFields::TrayReadOnly, &UserSettings::TrayReadOnly},
    {&OptionsFields::SendRTF, &UserSettings::SendRTF},
    {&OptionsFields::ConfirmDelivery, &UserSettings::ConfirmDelivery},
    {&OptionsFields::ConfirmRead, &UserSettings::ConfirmRead},
    {&OptionsFields::ReplyAttachment, &UserSettings::ReplyAsAttachment},
    {&OptionsFields::PrintFormat, &UserSettings::PrintFormat},
    {&OptionsFields::PrintAddressees, &UserSettings::PrintAddressees},
    {&OptionsFields::PrintMisc, &UserSettings::PrintMiscellaneous},
    {&OptionsFields::PrintText, &UserSettings::PrintMessage},
};
struct TextField {
  QString OptionsFields::*field;
  QString UserSettings::*setting;
};
const TextField kTextFields[] = {
    {&OptionsFields::RealName, &UserSettings::RealName},
    {&OptionsFields::ReplyAddress, &UserSettings::ReplyAddress},
    {&OptionsFields::SignatureFile, &UserSettings::SignatureFile},
    {&OptionsFields::CompanyName, &UserSettings::CompanyName},
    {&OptionsFields::POP3, &UserSettings::POP3},
    {&OptionsFields::SMTP, &UserSettings::SMTP},
    {&OptionsFields::GMTOffset, &UserSettings::GMT},
    {&OptionsFields::OAuthProvider, &UserSettings::OAuthProvider},
    {&OptionsFields::OAuthClientId, &UserSettings::OAuthClientId},
    {&OptionsFields::Fonts, &UserSettings::Fonts},
    {&OptionsFields::FontSize, &UserSettings::FontSize},
    {&OptionsFields::SortOrder, &UserSettings::SortOrder},
    {&OptionsFields::MailArrived, &UserSettings::NewMailSound},
    {&OptionsFields::TrayFolder, &UserSettings::TrayFolder},
    {&OptionsFields::frChar, &UserSettings::ForwardReplyCharacter},
    {&OptionsFields::PFonts, &UserSettings::PrintFonts},
    {&OptionsFields::PFontSize, &UserSettings::PrintFontSize},
};

}  // namespace

OptionsFields LoadOptionsFields(const Session& s) {
  const UserSettings& u = s.Settings;
  OptionsFields f;
  for (const YesNoField& y : kYesNoFields) f.*y.field = IsYes(u.*y.setting);
  for (const TextField& t : kTextFields) f.*t.field = u.*t.setting;
  f.UserName = s.CurrentUser;
  // Trimmed here and again in ApplyOptions, so blanks around the stored password do not make it
  // look changed.
  f.Password = s.CurrentPassword.trimmed();
  f.OAuth = UsesOAuth(u);
  f.CheckEvery = u.CheckEvery;
  f.LineLength = StrNum(u.LineWidth);
  f.LinkColor = u.LinkColor;
  f.TextColor = u.TextColor;
  f.AttachmentDir = u.AttachmentDirectory;
  // An encoding outside 0 to 3 is shown as choice 0, and a later save then stores 0.
  f.SendAtt = (u.AttachmentEncoding >= 0 && u.AttachmentEncoding <= 3) ? u.AttachmentEncoding : 0;
  return f;
}

// Reports the first bad number only, and names its control in *badControl if the caller passed a
// pointer. Changes nothing, so it can run ahead of every other step.
bool CheckOptionsNumbers(const OptionsFields& f, UserPrompts& prompts, QString* badControl) {
  // The interval matters only while checking is on; with it off, whatever the box holds is let
  // through.
  if (f.CheckMail && !WholeNumberIn(f.CheckEvery, 1, 1440)) {
    prompts.MsgBox(QStringLiteral("\"Check Mail Every:\" must be a whole number of minutes "
                                  "from 1 to 1440.") + CRLF + QStringLiteral("Changes not saved."),
                   kOptionsTitle, Buttons::OK, Icon::Exclamation);
    if (badControl) *badControl = QStringLiteral("oCheckEvery");
    return false;
  }
  if (!WholeNumberIn(f.LineLength, 10, 1000)) {
    prompts.MsgBox(QStringLiteral("\"Number of Chars per Line:\" must be a whole number "
                                  "from 10 to 1000.") + CRLF + QStringLiteral("Changes not saved."),
                   kOptionsTitle, Buttons::OK, Icon::Exclamation);
    if (badControl) *badControl = QStringLiteral("oLineLength");
    return false;
  }
  return true;
}

// Works in three stages: checks that refuse without touching anything, the user's confirmation,
// then the moves. New copies are made first and the old ones deleted last, so a failure on the way
// can fall back on the old data. The outcome tells the stages apart: Refused and Cancelled come
// before the first change, Failed after the undo steps have run.
RenameOutcome RenameAccount(Session& s, UserPrompts& prompts, const QString& newName) {
  const QString old = s.CurrentUser;
  auto refuse = [&](const QString& why) {
    prompts.MsgBox(why + CRLF + QStringLiteral("The user name was not changed and nothing was saved."),
                   kRenameTitle, Buttons::OK, Icon::Stop);
    return RenameOutcome::Refused;
  };
  const QString problem = UserNameProblem(newName);
  if (!problem.isEmpty()) return refuse(problem);
  ReadUserList(s);
  // Case is ignored, so with "Anna" in the list "anna" is refused too.
  for (const QString& u : s.UserList)
    if (u.compare(newName, Qt::CaseInsensitive) == 0)
      return refuse(QStringLiteral("An account named \"%1\" exists already.").arg(u));
  // Hidden and system entries are listed as well, so a plain file or a dot name also blocks the
  // new name, not just a visible directory.
  const QStringList entries =
      QDir(MailRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : entries)
    if (e.compare(newName, Qt::CaseInsensitive) == 0)
      return refuse(QStringLiteral("The mail directory already holds \"%1\".").arg(e));
  // The new section must be empty at the start: the undo of step 1 deletes it whole, and the check
  // after the write compares its entry count with what was moved.
  if (!s.Store.ReadSection(kTorvel, newName).isEmpty())
    return refuse(QStringLiteral("Settings of an account named \"%1\" exist already.").arg(newName));

  const Answer a = prompts.MsgBox(
      QStringLiteral("Warning.") + CRLF +
          QStringLiteral("You are trying to change the current logged in user.") + CRLF +
          QStringLiteral("If you are changing your login name from ") + old + CRLF +
          QStringLiteral("to ") + newName + QStringLiteral(", then your mail will be moved to the new location.") +
          CRLF + QStringLiteral("If you are trying to create a new e-mail account, press CANCEL, and") + CRLF +
          QStringLiteral("select login from the file menu."),
      kRenameTitle, Buttons::OKCancel, Icon::Exclamation);
  if (a != Answer::OK) return RenameOutcome::Cancelled;

  // Each step that is done leaves its undo here; a failing step runs them backwards.
  QList<std::function<void()>> undo;
  // Undoing in reverse order takes back the latest change first. The user list is then read again,
  // so that the session matches the restored store.
  auto fail = [&](const QString& why) {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    ReadUserList(s);
    prompts.MsgBox(why + CRLF + QStringLiteral("The account is still named ") + old +
                       QStringLiteral("; nothing was changed or saved."),
                   kRenameTitle, Buttons::OK, Icon::Stop);
    return RenameOutcome::Failed;
  };

  // 1. The settings sections, under the new name. A password scrambled in the
  //    settings is keyed by the name, so it is scrambled again for the new one.
  const QList<SettingsStore::Entry> oldEntries = s.Store.ReadSection(kTorvel, old);
  // The prefix is the account name as the store spells it, the part before the first backslash.
  // Only its length is used: "Bob\USER INFO" renamed to "Al" becomes "Al" plus "\USER INFO".
  const QString oldPrefix = oldEntries.isEmpty() ? QString() : oldEntries.first().section.section(QLatin1Char('\\'), 0, 0);
  QList<SettingsStore::Entry> moved;
  bool keyringPassword = false;
  for (SettingsStore::Entry e : oldEntries) {
    e.section = newName + e.section.mid(oldPrefix.size());
    const bool info = e.section.compare(newName + QStringLiteral("\\USER INFO"), Qt::CaseInsensitive) == 0;
    if (info && e.key.compare(QLatin1String("User Name"), Qt::CaseInsensitive) == 0) e.value = newName;
    if (info && e.key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0) {
      // The marker stands for a password held in the keyring, so it is copied as it is and step 3
      // moves the real one.
      if (e.value == KeyringMarker) {
        keyringPassword = true;
      } else if (e.value.size() == 30) {
        // A temporary session carries just the name that keys the scrambling: the old one to
        // decode, the new one to encode. The user's own session is not touched.
        Session keyed;
        keyed.CurrentUser = old;
        const QString plain = DecodePassword(keyed, prompts, e.value);
        keyed.CurrentUser = newName;
        e.value = EncodePassword(keyed, plain);
      }
    }
    moved.append(e);
  }
  s.Store.WriteAll(kTorvel, moved);
  // Registered before the result is checked, so that a partly written section is removed too.
  undo.append([&s, newName] { s.Store.DeleteSection(kTorvel, newName); });
  if (s.Store.ReadSection(kTorvel, newName).size() != moved.size())
    return fail(QStringLiteral("The settings could not be written under the new name."));

  // 2. The user-list entry: the first UserN that holds the old name exactly.
  const qint64 count = ValRound(s.Store.Read(kPostHaven, kUsers, QStringLiteral("Count"), QStringLiteral("0")));
  s.UserCount = int(count);
  for (int i = 1; i <= count; ++i) {
    const QString key = QStringLiteral("User") + QString::number(i);
    // Compared with case, unlike the checks above. After the first match the loop ends, so at most
    // one entry is changed and at most one undo added.
    if (s.Store.Read(kPostHaven, kUsers, key, QString()) != old) continue;
    s.Store.Write(kPostHaven, kUsers, key, newName);
    undo.append([&s, key, old] { s.Store.Write(kPostHaven, kUsers, key, old); });
    break;
  }

  // 3. The keyring entry of the password.
  if (keyringPassword || UsesOAuth(s.Settings)) SessionVault(s);
  const std::shared_ptr<PasswordVault> vault = s.Vault;
  if (keyringPassword) {
    QString pw;
    // Unlike the sign-in below, a password that cannot be moved stops the rename. The old entry
    // stays until the end, so the undo only has to remove the new one.
    if (vault->Read(old, &pw) != PasswordVault::Result::Ok)
      return fail(QStringLiteral("The password could not be read from the keyring."));
    if (vault->Write(newName, pw) != PasswordVault::Result::Ok)
      return fail(QStringLiteral("The password could not be stored in the keyring under the new name."));
    undo.append([vault, newName] { vault->Remove(newName); });
  }
  // The sign-in of an OAuth2 account moves with it where it can; where it cannot, the
  // user signs in again at the next log-on.
  bool movedGrant = false;
  if (UsesOAuth(s.Settings)) {
    QString grant;
    // Read and write must both succeed before movedGrant is set; otherwise the old entry is not
    // removed at the end.
    if (vault->Read(OAuthTokens::KeyringKey(old), &grant) == PasswordVault::Result::Ok &&
        vault->Write(OAuthTokens::KeyringKey(newName), grant) == PasswordVault::Result::Ok) {
      movedGrant = true;
      undo.append([vault, newName] { vault->Remove(OAuthTokens::KeyringKey(newName)); });
    }
  }

  // 4. The mail directory.
  const QString oldDir = MailRoot() + QLatin1Char('/') + MatchNameNoCase(MailRoot(), old);
  const QString newDir = MailRoot() + QLatin1Char('/') + newName;
  // Comes last because it has no undo of its own: if it fails, steps 1 to 3 are taken back, and
  // after it no step can call fail.
  if (!QFileInfo(oldDir).isDir() || !QDir().rename(oldDir, newDir))
    return fail(QStringLiteral("The mail directory ") + oldDir + CRLF +
                QStringLiteral("could not be moved to ") + newDir + QLatin1Char('.'));

  // Done: the old sections and the old keyring entry go.
  s.Store.DeleteSection(kTorvel, old);
  if (keyringPassword) vault->Remove(old);
  if (movedGrant) vault->Remove(OAuthTokens::KeyringKey(old));
  // Set only now, since the steps above and their messages work with the old name.
  s.CurrentUser = newName;
  ReadUserList(s);
  return RenameOutcome::Renamed;
}

// Takes f by value because the paths in it are rewritten after a rename. Stay keeps the dialog
// open for a correction; NotSaved follows a cancelled rename.
OptionsOutcome ApplyOptions(Session& s, UserPrompts& prompts, MainWindowHost* host, OptionsFields f,
                            bool sortOrderChanged, QString* badControl) {
  // Ahead of the rename, so that a mistyped number cannot leave the account renamed but the
  // options unsaved.
  if (!CheckOptionsNumbers(f, prompts, badControl)) return OptionsOutcome::Stay;

  if (f.UserName != s.CurrentUser) {
    // Worked out before the rename, while the directory can still be found under the old name.
    const QString oldDir = QDir::cleanPath(MailRoot() + QLatin1Char('/') + MatchNameNoCase(MailRoot(), s.CurrentUser));
    switch (RenameAccount(s, prompts, f.UserName)) {
      case RenameOutcome::Cancelled:
        prompts.MsgBox(QStringLiteral("Changes not saved."), kOptionsTitle, Buttons::OK, Icon::None);
        return OptionsOutcome::NotSaved;
      case RenameOutcome::Refused:
      case RenameOutcome::Failed:
        if (badControl) *badControl = QStringLiteral("oUserName");
        return OptionsOutcome::Stay;
      case RenameOutcome::Renamed: break;
    }
    // Paths into the old mail directory follow it.
    const QString newDir = QDir::cleanPath(MailRoot() + QLatin1Char('/') + f.UserName);
    f.AttachmentDir = FollowRename(f.AttachmentDir.trimmed(), oldDir, newDir);
    f.SignatureFile = FollowRename(f.SignatureFile, oldDir, newDir);
    f.MailArrived = FollowRename(f.MailArrived, oldDir, newDir);
  }

  UserSettings& u = s.Settings;
  // Compared before the session is overwritten below. Switching "Remember Password" on counts as a
  // change, so that the same password gets stored for the first time.
  const bool passwordChanged = f.Password.trimmed() != s.CurrentPassword.trimmed() ||
                               f.RememberPassword != IsYes(u.RememberPassword);
  s.CurrentUser = f.UserName;
  s.CurrentPassword = f.Password.trimmed();
  for (const YesNoField& y : kYesNoFields) u.*y.setting = YesNoText(f.*y.field);
  for (const TextField& t : kTextFields) u.*t.setting = f.*t.field;
  // A checked interval is stored in plain form, " 015 " as "15". With checking off the text was
  // not validated and is kept as typed.
  u.CheckEvery = f.CheckMail ? QString::number(f.CheckEvery.trimmed().toInt()) : f.CheckEvery;
  // CheckOptionsNumbers has limited this to 10 to 1000, so the cast to 16 bits loses nothing.
  u.LineWidth = qint16(f.LineLength.trimmed().toInt());
  u.LinkColor = f.LinkColor;
  u.TextColor = f.TextColor;
  u.AttachmentDirectory = f.AttachmentDir.trimmed();
  u.AttachmentEncoding = qint16(f.SendAtt);
  // Must be read before LogOn is overwritten, or the switch back to a password would go unnoticed
  // further down.
  const bool wasOAuth = UsesOAuth(u);
  u.LogOn = f.OAuth ? kLogOnOAuth2 : kLogOnPassword;

  if (host) host->SetCheckTimer(f.CheckMail);
  QString saveError;
  // Saved before the stored password and the sign-in are touched, so a failed save leaves both as
  // they were.
  if (!SaveUserSettings(s, &saveError)) {
    // Nothing is lost: the dialog stays open, and OK tries again.
    prompts.MsgBox(saveError, kOptionsTitle, Buttons::OK, Icon::Exclamation);
    return OptionsOutcome::Stay;
  }
  // With "Remember Password" off nothing stays stored; otherwise a changed password
  // (or one to be remembered from now on) is stored.
  if (!f.RememberPassword) ForgetUserPassword(s);
  else if (passwordChanged) StoreUserPassword(s, prompts, s.CurrentPassword);
  // An account that goes back to its password keeps no sign-in.
  if (wasOAuth && !f.OAuth && s.Tokens) s.Tokens->Forget();
  if (sortOrderChanged && host) host->FillMessageList(s.CurrentFolder);
  return OptionsOutcome::Saved;
}

// Makes the subdirectory if needed and turns both the process's working directory and the
// session's attachment directory to it. An empty name means no subdirectory and succeeds without a
// change.
bool CreateAttachmentSubdir(Session& s, UserPrompts& prompts, const QString& name) {
  if (name.isEmpty()) return true;
  const QString path = QDir::cleanPath(s.Settings.AttachmentDirectory + QLatin1Char('/') + name);
  // A directory that exists already is used as it is; a new one is private (0700) from
  // the start, like the attachment folder it usually stands in.
  ::mkdir(QFile::encodeName(path).constData(), 0700);
  // The result of mkdir is not looked at, since it also fails for a directory that exists; what
  // counts is that the path is a directory and can be entered. mkdir makes one level only, so
  // "a/b" fails here when "a" is missing.
  if (!QFileInfo(path).isDir() || !QDir::setCurrent(path)) {
    prompts.MsgBox(QStringLiteral("The directory ") + path + CRLF +
                       QStringLiteral("could not be created. The attachment directory is unchanged."),
                   QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Stop);
    return false;
  }
  // Set only after both tests, so a failure keeps the earlier directory, as the message says.
  s.Settings.AttachmentDirectory = path;
  return true;
}

// Does nothing, without a message, when the file or both players are missing.
void PlayWaveFile(const QString& path) {
  if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return;
  // Tried in this order; the first one installed is used, and the other is not tried if that one
  // fails to play.
  for (const char* player : {"paplay", "aplay"}) {
    const QString exe = QStandardPaths::findExecutable(QLatin1String(player));
    if (exe.isEmpty()) continue;
    QStringList args;
    if (QLatin1String(player) == QLatin1String("aplay")) args << QStringLiteral("-q");
    args << path;
    // Detached, so the program does not wait for the sound to end. The path goes as an argument of
    // its own, so blanks in it need no quoting.
    QProcess::startDetached(exe, args);
    return;
  }
}

// Red is in the lowest byte, then green, then blue: 16711680 (0xFF0000) gives 0, 0, 255, which is
// blue. The top byte is ignored.
Rgb StoredColourToRgb(qint32 stored) {
  const quint32 v = quint32(stored);
  return {int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff)};
}

// The reverse of StoredColourToRgb: 255, 128, 0 becomes 0x0080FF, which is 33023. Each part is cut
// to its low 8 bits, so 256 counts as 0 and cannot spill into its neighbour.
qint32 RgbToStoredColour(int r, int g, int b) {
  return qint32((quint32(b & 0xff) << 16) | (quint32(g & 0xff) << 8) | quint32(r & 0xff));
}

}  // namespace torvel
