/*
 * Ties an account to one name in three places: the numbered user list in the settings store, a
 * directory tree below ProgramDir/Mail and a settings section. AccountNameTaken searches all three
 * without regard to letter case, and CreateAccount runs it and the name check before it asks the
 * user or makes a directory. CreateAccount then makes the directories, loads the settings into the
 * shared session, runs the wizard on them, and only at the end adds the list entry and saves
 * settings and password.
 */
#include "shell/Accounts.h"

#include "core/SettingsTable.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shell/PasswordVault.h"
#include "shell/SettingsIO.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {
const QString kPostHaven = QStringLiteral("PostHaven");
const QString kUsers = QStringLiteral("USERS");

QString MailRoot() { return Session::ProgramDir() + QStringLiteral("/Mail"); }
}  // namespace

void ReadUserList(Session& s) {
  const qint64 count =
      ValRound(s.Store.Read(kPostHaven, kUsers, QStringLiteral("Count"), QStringLiteral("0")));
  // The count is held to the signed 16-bit range: "40000" gives 32767. A negative count stays in
  // UserCount, but the loop below then adds no names.
  s.UserCount = int(std::clamp<qint64>(count, -32768, 32767));
  s.UserList.clear();
  // A missing User entry still adds an empty string, so UserList[i - 1] stays the name stored
  // under User<i>.
  for (int i = 1; i <= s.UserCount; ++i)
    s.UserList << s.Store.Read(kPostHaven, kUsers, QStringLiteral("User") + QString::number(i),
                               QString());
}

// The count is read afresh from the store, since UserCount in memory may be behind. With "Count"
// at 2, this writes 3 and then User3. It does not look for duplicates: CreateAccount has refused a
// listed name before it calls this.
void AddUserToList(Session& s, const QString& name) {
  const qint64 count =
      ValRound(s.Store.Read(kPostHaven, kUsers, QStringLiteral("Count"), QStringLiteral("0")));
  s.Store.Write(kPostHaven, kUsers, QStringLiteral("Count"), QString::number(count + 1));
  s.Store.Write(kPostHaven, kUsers, QStringLiteral("User") + QString::number(count + 1), name);
}

bool UserDirExists(const QString& name) {
  if (name.isEmpty()) return false;
  // The entries are listed and compared here, so that the match stays exact even on a file system
  // that ignores letter case.
  const QStringList dirs =
      QDir(MailRoot()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  return dirs.contains(name, Qt::CaseSensitive);
}

QString UserNameProblem(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("The user name is empty.");
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("The user name \"%1\" is reserved by the file system.").arg(name);
  for (QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
      return QStringLiteral("The user name \"%1\" holds a path separator (/ or \\).").arg(name);
    // The category test also catches U+0080 to U+009F, which the two comparisons before it let
    // through.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
      return QStringLiteral("The user name holds a control character.");
  }
  // The limit counts encoded bytes, not characters: in UTF-8, 128 letters of two bytes each make
  // 256 bytes and are refused.
  if (QFile::encodeName(name).size() > 255)
    return QStringLiteral("The user name is too long to be a directory name.");
  return QString();
}

QStringList AccountFolders() {
  return {QStringLiteral("Inbox"), QStringLiteral("Temp"),       QStringLiteral("Sent"),
          QStringLiteral("Trash"), QStringLiteral("Attachment"), QStringLiteral("Queued")};
}

void SetHidden(const QString& path) {
  const QFileInfo fi(path);
  const QString list = fi.absolutePath() + QStringLiteral("/.hidden");
  QFile f(list);
  QByteArray content;
  if (f.open(QIODevice::ReadOnly)) {
    content = f.readAll();
    f.close();
  }
  const QByteArray name = QFile::encodeName(fi.fileName());
  // Whole lines are compared, so a second call for the same path leaves the file as it is.
  if (content.split('\n').contains(name)) return;
  // Without this newline the new name would run on from an unterminated last line, and neither
  // entry would match.
  if (!content.isEmpty() && !content.endsWith('\n')) content += '\n';
  content += name + '\n';
  SafeWriteFile(list, content);
}

bool IsHidden(const QString& path) {
  const QFileInfo fi(path);
  if (fi.fileName().startsWith(QLatin1Char('.'))) return true;
  QFile f(fi.absolutePath() + QStringLiteral("/.hidden"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.readAll().split('\n').contains(QFile::encodeName(fi.fileName()));
}

QString ListedAccountName(const Session& s, const QString& name) {
  const qint64 count =
      ValRound(s.Store.Read(kPostHaven, kUsers, QStringLiteral("Count"), QStringLiteral("0")));
  for (qint64 i = 1; i <= std::min<qint64>(count, 32767); ++i) {
    const QString listed =
        s.Store.Read(kPostHaven, kUsers, QStringLiteral("User") + QString::number(i), QString());
    // Gaps in the list are skipped. The listed spelling is returned, not the typed one, because
    // log-in goes on with it as the account's name.
    if (!listed.isEmpty() && listed.compare(name, Qt::CaseInsensitive) == 0) return listed;
  }
  return QString();
}

QString AccountNameTaken(const Session& s, const QString& name) {
  QString existing = ListedAccountName(s, name);
  if (existing.isEmpty()) {
    const QStringList dirs =
        QDir(MailRoot()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& d : dirs)
      if (d.compare(name, Qt::CaseInsensitive) == 0) existing = d;
  }
  // Sections are searched last: settings may remain under a name that has neither a list entry nor
  // a directory.
  if (existing.isEmpty())
    for (const QString& g : s.Store.Sections(QStringLiteral("TORVEL")))
      if (g.compare(name, Qt::CaseInsensitive) == 0) existing = g;
  if (existing.isEmpty()) return QString();
  return QStringLiteral("The user name \"%1\" is already used by the account \"%2\".")
             .arg(name, existing) +
         CRLF + QStringLiteral("User names do not differ by letter case alone: log in as \"%1\" "
                               "or choose another name.")
                    .arg(existing);
}

bool CreateAccount(Session& s, UserPrompts& prompts, ShellWindows& windows, QString name) {
  QString problem = UserNameProblem(name);
  if (problem.isEmpty()) problem = AccountNameTaken(s, name);
  if (!problem.isEmpty()) {
    prompts.MsgBox(problem + CRLF + QStringLiteral("No account was created: a user name must be "
                                                   "usable as the name of one directory."),
                   QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Stop);
    return false;
  }
  if (prompts.MsgBox(QStringLiteral("Create a new account for") + CRLF + QStringLiteral("User ") +
                         name + CRLF,
                     QStringLiteral("TORVEL"), Buttons::YesNo, Icon::Question) != Answer::Yes)
    return false;

  // Errors are ignored: an existing directory is reused (matched without regard to case).
  // The mail tree is private like the settings: every level 0700 whatever the umask.
  MakePrivateDir(Session::ProgramDir());
  MakePrivateDir(MailRoot());
  // The spelling of an existing directory is used for the path, so "anna" does not get a second
  // tree beside "Anna".
  const QString home = MailRoot() + QLatin1Char('/') + MatchNameNoCase(MailRoot(), name);
  MakePrivateDir(home);
  for (const QString& f : AccountFolders()) MakePrivateDir(home + QLatin1Char('/') + MatchNameNoCase(home, f));
  SetHidden(home + QLatin1Char('/') + MatchNameNoCase(home, QStringLiteral("Attachment")));

  LoadUserSettings(s, prompts, name);
  // LoginLogic::Ok tests this flag after the return and then stores the password typed at log-in.
  s.LoginFlags = AccountCreated;
  windows.RunSetupWizard();
  // Set again from the by-value copy, so the list entry and the saved settings below use the name
  // that was checked above.
  s.CurrentUser = name;
  if (prompts.MsgBox(QStringLiteral("All the necessary options have been completed.") + CRLF +
                         QStringLiteral("Do you want to go to the options window to set up") + CRLF +
                         QStringLiteral("additional options?") + CRLF,
                     QStringLiteral("TORVEL - Options"), Buttons::YesNo, Icon::Question) == Answer::Yes)
    windows.RunOptions();
  s.Authenticated = YesNoText(false);
  // The list entry comes after the wizard and the options: if the program ends before this, the
  // directories exist but the account is not listed.
  AddUserToList(s, s.CurrentUser);
  SaveUserSettings(s);
  StoreUserPassword(s, prompts, s.CurrentPassword);
  return true;
}

}  // namespace torvel
