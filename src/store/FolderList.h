#pragma once
#include <QString>
#include <QStringList>

namespace torvel {

class MailStore;
class Session;

// The folders of the current user as the disk holds them: the directories below
// UserMailDir. The folder tree, the "Send To" menu and every command that walks the
// folders take them from here.

// The standard folders of an account.
inline const QStringList kStandardFolders = {QStringLiteral("Inbox"), QStringLiteral("Temp"),
                                             QStringLiteral("Sent"),  QStringLiteral("Trash"),
                                             QStringLiteral("Attachment"),
                                             QStringLiteral("Queued")};

// The paths of every folder in tree order: top-level folders sorted without regard to
// case, each followed by its direct sub-folders in directory order ("Inbox",
// "Inbox\Family"). Hidden entries (IsHiddenEntry) are left out. Empty while no user is
// logged in.
QStringList ListFolders(const Session& session);
QStringList ListFolders(const MailStore& store);

// Whether a directory entry counts as hidden: a name starting with "." or listed in
// the directory's ".hidden" file.
bool IsHiddenEntry(const QString& dir, const QString& name);

// Checks a folder name typed by the user: empty when it can be used, else the text
// telling why not. maxLevels is how many backslash-separated levels it may have.
QString CheckFolderName(const QString& name, int maxLevels);

// Moves a message of CurrentFolder to Trash (created when missing).
bool MoveToTrash(MailStore& store, qint32 number);
// When "Empty Trash on Exit" is "True": deletes the files of Trash and the directory.
void EmptyTrash(MailStore& store);
// The user's "Empty Trash": deletes every file of Trash (its index first, then the
// messages) whatever "Empty Trash on Exit" says. The directory and its sub-folders
// stay, and so does Trash's counter: numbering goes on from where it was. A missing
// Trash is empty. False, with the names of the files that would not go, when some
// stayed.
bool DeleteTrashContents(MailStore& store, QString* error = nullptr);

}  // namespace torvel
