#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace torvel {

// Writes a whole file so that at every instant the target holds either its old
// content or the complete new one: a temporary file in the same directory is
// written, flushed, synced and renamed over the target. Returns false (and sets
// *error when given) on any failure; the old file is then untouched.
bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                   bool ownerOnly = false);

// The same, with the content written piece by piece by fill into the scratch file, so
// that a large file is never held whole. fill returns false (setting *error) to give up;
// the target is then untouched.
bool SafeWriteFileWith(const QString& path, const std::function<bool(QIODevice& out, QString* error)>& fill,
                       QString* error = nullptr, bool ownerOnly = false);

// The scratch file is created 0600, so no byte is ever readable by others. A new file
// keeps that mode when ownerOnly is set or its directory is private (no access for
// group or others): the mail tree's files stay private whatever the umask. In any
// other directory (a place the user chose) a new file takes the mode the user's umask
// gives; a file that is replaced keeps its mode.

// Creates the directory path with each missing parent, every directory it creates
// with mode 0700 from the start whatever the umask. Directories that exist already
// keep their mode. True when path is a directory afterwards.
bool MakePrivateDir(const QString& path);

// Why dir may not hold the program's data, or empty when it may: it must be a
// directory that belongs to the user running the program and that neither group nor
// others can write to.
QString PrivateDirProblem(const QString& dir);

// Opens path for writing a log the program keeps (owner only): a missing file is
// created with O_EXCL and mode 0600; an existing one is used only when it is a regular
// file of the user's own and not a symbolic link (O_NOFOLLOW), appended to or, with
// truncate, emptied first. Returns the descriptor, or -1 with *error set.
int OpenPrivateLog(const QString& path, bool truncate, QString* error = nullptr);

// Renames a file written elsewhere (for example a scratch file) over target and
// syncs the directory, so that the rename survives a crash.
bool SafeReplaceFile(const QString& scratch, const QString& target, QString* error = nullptr);

// Syncs a directory entry list after a create, rename or delete inside it.
bool SyncDirectory(const QString& dir);

// Finds an existing entry of dir whose name equals name without regard to letter
// case (an exact match wins). Returns the name as it stands on disk, or name itself
// when nothing matches.
QString MatchNameNoCase(const QString& dir, const QString& name);

// Resolves a relative path (components separated by '/' or '\') below root one
// component at a time without regard to letter case. Components that do not exist
// keep the case given.
QString ResolvePathNoCase(const QString& root, const QString& relative);

}  // namespace torvel
