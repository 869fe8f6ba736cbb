/*
 * Lists a user's mail folders, checks names for new ones and handles the Trash folder. The tree is
 * read from disk at each call, two levels deep, with a sub-folder written as parent, backslash,
 * name. The Trash functions first ask the store whether the folder is usable, and those that
 * delete files directly then tell the store's index, if there is one, that the folder changed.
 */
#include "store/FolderList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/SettingsTable.h"
#include "core/Session.h"
#include "store/MailStore.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

// Sub-directories of dir that the tree shows, in directory order.
QStringList ShownDirectories(const QString& dir) {
  QStringList out;
  const QStringList names =
      QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
  for (const QString& n : names)
    if (!IsHiddenEntry(dir, n)) out << n;
  return out;
}

// The folder's directory when it exists, matched without regard to case.
QString ExistingDir(MailStore& store, const QString& folder) {
  const QString dir = store.FolderDir(folder);
  return QFileInfo(dir).isDir() ? dir : QString();
}

}  // namespace

QStringList ListFolders(const Session& s) {
  QStringList out;
  // Without a user there is no mail directory to list.
  if (s.CurrentUser.trimmed().isEmpty()) return out;
  const QString root = s.UserMailDir();
  QStringList top = ShownDirectories(root);
  // Only the top level is sorted, without regard to case; sub-folders keep directory order. "work"
  // and "Inbox" with a sub-folder "Bills" give "Inbox", "Inbox\Bills", "work".
  std::stable_sort(top.begin(), top.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  for (const QString& name : top) {
    out << name;
    for (const QString& sub : ShownDirectories(root + QLatin1Char('/') + name))
      out << name + QLatin1Char('\\') + sub;
  }
  return out;
}

QStringList ListFolders(const MailStore& store) { return ListFolders(store.session()); }

bool IsHiddenEntry(const QString& dir, const QString& name) {
  if (name.startsWith(QLatin1Char('.'))) return true;
  // The list is read anew for each name, so a change to it shows at the next listing. If it cannot
  // be opened, only names with a leading dot are hidden.
  QFile f(dir + QStringLiteral("/.hidden"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (QByteArray line : lines) {
    // Lets a list with CRLF line ends match as well.
    if (line.endsWith('\r')) line.chop(1);
    if (QFile::decodeName(line).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Returns the reason for refusal, or an empty string when the name will do. The checks run from
// the whole name down to its levels, and the first that fails gives the text.
QString CheckFolderName(const QString& name, int maxLevels) {
  const QString head = QStringLiteral("\"%1\" cannot be used as a folder name:").arg(name) + CRLF;
  if (name.trimmed().isEmpty()) return head + QStringLiteral("the name is empty.");
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return head + QStringLiteral("it holds a control character.");
  if (name.contains(QLatin1Char('/'))) return head + QStringLiteral("it holds a \"/\".");
  // With maxLevels 2, "a\b\c" makes three parts and is refused below; "a\" makes "a" and an empty
  // part, which the loop refuses.
  const QStringList parts = name.split(QLatin1Char('\\'));
  if (parts.size() > maxLevels)
    return head + (maxLevels == 1 ? QStringLiteral("it may not hold a \"\\\".")
                                  : QStringLiteral("it has more than %1 levels.").arg(maxLevels));
  for (const QString& p : parts) {
    if (p.trimmed().isEmpty())
      return head + QStringLiteral("every level of the name needs a name of its own.");
    // These would lead to the directory itself or its parent, not to a new folder.
    if (p == QLatin1String(".") || p == QLatin1String(".."))
      return head + QStringLiteral("\"%1\" names no folder of its own.").arg(p);
    if (p.startsWith(QLatin1Char('.')))
      return head + QStringLiteral("a name beginning with \".\" would be hidden.");
  }
  return QString();
}

bool MoveToTrash(MailStore& store, qint32 number) {
  const Session& s = store.session();
  if (!store.Usable(QStringLiteral("Trash"))) return false;
  if (!QFileInfo(store.FolderDir(QStringLiteral("Trash"))).isDir())
    MakePrivateDir(s.UserMailDir() + QStringLiteral("/Trash"));  // one that exists is fine
  // The message is taken from the session's current folder; an empty result from the store means
  // it was not moved.
  return store.MoveMessage(QStringLiteral("Trash"), number, s.CurrentFolder).has_value();
}

void EmptyTrash(MailStore& store) {
  const Session& s = store.session();
  // Runs only when the user's setting asks for it; failures are not reported, unlike in
  // DeleteTrashContents.
  if (!IsYes(s.Settings.EmptyTrashOnExit)) return;
  if (!store.Usable(QStringLiteral("Trash"))) return;
  const QString dir = ExistingDir(store, QStringLiteral("Trash"));
  if (dir.isEmpty()) return;
  QDir d(dir);
  for (const QString& f : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
    d.remove(f);  // a file that will not go stays; the directory then stays too
  if (store.Index) store.Index->FolderChanged(QStringLiteral("Trash"));
  // rmdir removes only an empty directory, so a sub-folder also keeps Trash in place. The name is
  // taken from the directory found, whose case may differ from "Trash".
  QDir(s.UserMailDir()).rmdir(QFileInfo(dir).fileName());
}

bool DeleteTrashContents(MailStore& store, QString* error) {
  // Nothing to delete counts as success, here and when the directory does not exist.
  if (!store.Usable(QStringLiteral("Trash"))) return true;
  const QString dir = ExistingDir(store, QStringLiteral("Trash"));
  if (dir.isEmpty()) return true;
  QDir d(dir);
  QStringList files = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
  // The index goes first: whatever stays after it is listed no more.
  std::stable_partition(files.begin(), files.end(), [](const QString& f) {
    return f.compare(kIndexFileName, Qt::CaseInsensitive) == 0;
  });
  // One file that will not go does not stop the others; the names left over are gathered for the
  // message.
  QStringList stayed;
  for (const QString& f : files)
    if (!d.remove(f)) stayed << f;
  // Told even when some files stayed, since others may have gone.
  if (store.Index) store.Index->FolderChanged(QStringLiteral("Trash"));
  if (!stayed.isEmpty() && error)
    *error = QStringLiteral("These files in Trash could not be deleted: ") + stayed.join(QStringLiteral(", "));
  return stayed.isEmpty();
}

}  // namespace torvel
