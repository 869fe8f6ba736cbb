#pragma once
#include <QString>

#include "core/Session.h"
#include "shell/ShellWindows.h"
#include "core/UserPrompts.h"

namespace torvel {

// The user list (PostHaven "USERS": "Count", User1 .. User<Count>).
void ReadUserList(Session& session);
// Appends name as User<Count + 1> and raises "Count"; UserCount and UserList in
// memory stay as they are.
void AddUserToList(Session& session, const QString& name);

// True when ProgramDir/Mail holds a directory named exactly name (case-sensitive).
bool UserDirExists(const QString& name);

// Why name cannot be an account (one directory name below ProgramDir/Mail): empty,
// "." or "..", a path separator or a control character. Empty when it can.
QString UserNameProblem(const QString& name);

// Asks whether to create the account and, on Yes, creates its mail directories,
// loads its default settings, runs the new-user wizard (LoginFlags = AccountCreated),
// offers the Options dialog, adds it to the user list and saves its settings.
// A name that cannot be a directory name is refused with a message and nothing is
// created. Returns true when the account was created.
// An account whose name equals, without regard to letter case, an existing account,
// a directory below ProgramDir/Mail or a settings section is refused with a message.
// name is taken by value: the steps rewrite session.CurrentUser, which callers pass.
bool CreateAccount(Session& session, UserPrompts& prompts, ShellWindows& windows, QString name);

// Account names are one name whatever their letter case. The account of the user list
// whose name equals name without regard to case, as listed; empty when none.
QString ListedAccountName(const Session& session, const QString& name);
// Why name cannot be a new account: it equals, without regard to letter case, an
// account of the user list, a directory below ProgramDir/Mail or a top-level settings
// section. Empty when the name is free.
QString AccountNameTaken(const Session& session, const QString& name);

// The mail directories of a new account, below ProgramDir/Mail/<name>.
QStringList AccountFolders();  // Inbox, Temp, Sent, Trash, Attachment, Queued

// Marks path hidden the way Linux file managers do: its name is listed in the
// ".hidden" file of its directory.
void SetHidden(const QString& path);
bool IsHidden(const QString& path);

}  // namespace torvel
