/*
 * Brings the program from its command line to a loaded main window, then serves log-in, log-out
 * and closing while it runs. StartUp must come first: it takes the lock before any user data is
 * read, and leaves user, password and settings in the Session. MainWindowLoad then fills the
 * window from that Session, and CheckOnStartup follows when the load timer fires. Windows are
 * reached only through ShellWindows and MainWindowHost, so the order of steps is decided here and
 * their display elsewhere.
 */
#include "shell/Startup.h"

#include <QDir>
#include <QLockFile>
#include <exception>

#include "shell/Accounts.h"
#include "shell/PasswordVault.h"
#include "core/SettingsTable.h"
#include "core/DebugLog.h"
#include "core/Status.h"
#include "transport/MailError.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

SingleInstance::SingleInstance() = default;
// Defined here, where QLockFile is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it. Deleting the lock object also releases a held lock.
SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
  if (held_) return true;
  const QString home = Session::ProgramDir();
  MakePrivateDir(home);
  // Checked after the directory is made, so a new one and an existing one pass the same test, and
  // before the lock file is created in it.
  problem_ = PrivateDirProblem(home);
  if (!problem_.isEmpty()) return false;
  lock_ = std::make_unique<QLockFile>(Session::ProgramDir() + QStringLiteral("/torvel.lock"));
  // Zero also switches off QLockFile's age limit, so a long session does not lose its lock to a
  // second start.
  lock_->setStaleLockTime(0);  // a lock whose program has gone is taken over
  // A wait of 0 ms answers at once instead of holding up the second program.
  held_ = lock_->tryLock(0);
  return held_;
}

QString CommandLineText(const QStringList& arguments) {
  return arguments.mid(1).join(QLatin1Char(' '));
}

StartOutcome StartUp(Session& s, UserPrompts& prompts, ShellWindows& windows,
                     SingleInstance& instance, const QString& commandLine) {
  if (!instance.Acquire()) {
    // Acquire fails in two ways: a non-empty Problem means the directory was refused, an empty one
    // that the lock was not obtained.
    if (!instance.Problem().isEmpty()) {
      // Mail, settings and the password would be open to others there.
      prompts.MsgBox(instance.Problem() + CRLF +
                         QStringLiteral("TORVEL keeps its data only in a directory that belongs to you "
                                        "and that no one else can write to.") + CRLF +
                         QStringLiteral("Set TORVEL_HOME to such a directory, or correct the owner "
                                        "and mode of this one."),
                     QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Stop);
      return StartOutcome::EndProgram;
    }
    prompts.MsgBox(QStringLiteral("TORVEL is already running"), QStringLiteral("TORVEL - Error"),
                   Buttons::OK, Icon::Question);
    return StartOutcome::EndProgram;
  }
  // The whole line must be the one word, in any case: "DEBUG" switches the mode on, "debug x" does
  // not.
  s.DebugMode = commandLine.toLower() == QLatin1String("debug") ? QStringLiteral("Debug") : QString();
  windows.ShowSplash();
  windows.ProcessEvents();
  ReadUserList(s);
  if (s.UserCount == 1) {
    LoadUserSettings(s, prompts, s.UserList.value(0));
    // The log-in window is skipped only when the password is remembered and not blank. A decoded
    // password is padded to 30 characters, so it has to be trimmed before the test for empty.
    if (!IsYes(s.Settings.RememberPassword) || s.CurrentPassword.trimmed().isEmpty()) {
      s.LoginFlags = PrefillUser;
      if (!windows.RunLogin()) {
        windows.CloseSplash();
        return StartOutcome::EndProgram;
      }
    }
  } else if (s.UserCount == 0) {
    const std::optional<QString> name = prompts.InputBox(
        QStringLiteral("Please enter your e-mail POP account name.") + CRLF +
            QStringLiteral("The name should be the same as your e-mail login name.") + CRLF,
        QStringLiteral("TORVEL New User"), QStringLiteral("<none>"));
    if (IsCancelAnswer(name)) {
      windows.CloseSplash();
      return StartOutcome::EndProgram;
    }
    CreateAccount(s, prompts, windows, *name);
  } else if (s.UserCount > 1) {
    s.LoginFlags = 0;
    if (!windows.RunLogin()) {
      windows.CloseSplash();
      return StartOutcome::EndProgram;
    }
  }
  windows.ProcessEvents();
  // Drops the padding that DecodePassword leaves, whichever branch set the password.
  s.CurrentPassword = s.CurrentPassword.trimmed();
  return StartOutcome::LoadMainWindow;
}

namespace {

// Runs one load step. A failing step is skipped and the next one runs; outside debug
// mode the user is told which step failed.
template <typename F>
void Step(Session& s, UserPrompts& prompts, const char* what, F&& f) {
  QString error;
  try {
    f();
    return;
  } catch (const MailError& e) {
    error = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (s.DebugMode == QLatin1String("Debug")) return;
  prompts.MsgBox(QStringLiteral("The main window could not %1.").arg(QLatin1String(what)) + CRLF + error,
                 QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
}

}  // namespace

void MainWindowLoad(Session& s, UserPrompts& prompts, MainWindowHost& host) {
  Step(s, prompts, "come up", [&] {
    host.SendToBackRaiseSplash();
    host.ProcessEvents();
  });
  // Clears the PrefillUser that StartUp may have set, so it does not carry over to a later log-in.
  s.LoginFlags = 0;
  Step(s, prompts, "show the tray icon", [&] { host.ShowTrayIcon(); });
  Step(s, prompts, "restore its size and place",
       [&] { host.ApplyGeometry(RestoreWindowGeometry(s.Store)); });
  if (s.DebugMode == QLatin1String("Debug")) {
    // Every mail connection made from now on traces (its client is set up from the
    // session when it connects).
    Step(s, prompts, "start the protocol trace", [&] { DebugLog(s).Delete(); });
  }
  Step(s, prompts, "show the status", [&] { host.Status().SetText(OfflineText(s)); });
  // These calls form one step: if one throws, the rest of the block is skipped, and loading goes
  // on with the margin.
  Step(s, prompts, "list the folders", [&] {
    if (s.IsAuthenticated()) host.RepairStore();
    host.BuildFolderTree();
    host.SelectFolder(QStringLiteral("Inbox"));
    if (host.EnsureAuthenticated()) host.FillMessageList(QStringLiteral("Inbox"));
  });
  Step(s, prompts, "set the viewer's margin",
       [&] { host.SetViewerRightMargin(host.ViewerWidthTwips() - 500); });
  Step(s, prompts, "start the mail check timer",
       [&] { host.SetCheckTimer(IsYes(s.Settings.CheckMail)); });
  // Comes last, so the splash is closed even when earlier steps have failed.
  Step(s, prompts, "close the splash window", [&] { host.CloseSplash(); });
}

void CheckOnStartup(Session& s, MainWindowHost& host) {
  // Stopped before the setting is looked at and before events run, so the timer cannot fire a
  // second time during the retrieval.
  host.StopLoadTimer();
  if (!IsYes(s.Settings.CheckOnStartup)) return;
  host.ProcessEvents();
  // The spelling is part of the interface: MainWindowHost names this mode "retreive", so both
  // sides must change together.
  host.RetrieveMail(QStringLiteral("retreive"));
  host.ProcessEvents();
  s.Store.Write(QStringLiteral("TORVEL"), s.CurrentUser + QStringLiteral("\\USER INFO"),
                QStringLiteral("Authenticate"), s.Authenticated);
}

bool LogIn(Session& s, UserPrompts& prompts, ShellWindows& windows, MainWindowHost& host) {
  // Nothing of the previous user stays on show, and no command acts on his rows or
  // message numbers while the log-in window is open or afterwards.
  host.ClearMessageList();
  host.ClearHeaderAndViewer();
  // -1 stands for no selected message.
  s.SelectedNumber = -1;
  if (!windows.RunLogin()) return false;
  // Loading the settings reads the stored password into CurrentPassword; the password
  // the user typed is the one the mail server gets to judge.
  const QString typed = s.CurrentPassword.trimmed();
  // LoadUserSettings overwrites this with the stored "Authenticate" text, so the state left by the
  // log-in window is kept aside and put back.
  const QString authenticated = s.Authenticated;
  LoadUserSettings(s, prompts, s.CurrentUser);
  s.CurrentPassword = typed;
  s.Authenticated = authenticated;
  host.Status().SetText(OfflineText(s));
  host.ClearFolderTree();
  if (!s.IsAuthenticated()) host.ShowNotAuthenticated();
  else host.RepairStore();
  host.BuildFolderTree();
  host.SelectFolder(QStringLiteral("Inbox"));
  // Here the margin follows the user's line width, not the viewer's width as in MainWindowLoad: a
  // LineWidth of 72 gives 5760 twips.
  host.SetViewerRightMargin(s.Settings.LineWidth * 80);
  host.SetCheckTimer(IsYes(s.Settings.CheckMail));
  return true;
}

void LogOut(Session& s, MainWindowHost& host) {
  s.CurrentUser.clear();
  s.CurrentPassword.clear();
  s.ScrambledPasswordAnswer = {};
  s.Authenticated = YesNoText(false);
  host.ClearFolderTree();
  host.ClearMessageList();
  host.ClearHeaderAndViewer();
  s.Settings.POP3.clear();
}

void CloseMainWindow(Session& s, MainWindowHost& host) {
  host.StopLoadTimer();
  // A minimised window keeps the geometry stored earlier, so the next start does not restore the
  // minimised state's numbers.
  if (!host.IsMinimised()) StoreWindowGeometry(s.Store, host.CurrentGeometry());
  host.EmptyTrash();
}

}  // namespace torvel
