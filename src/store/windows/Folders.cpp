/*
 * Builds and labels the folder tree and carries out the commands that create, rename, delete,
 * empty and re-index mail folders. A folder is named by its backslash path, which each tree item
 * carries as data; the functions go from path to item through a 1-based position and from path to
 * directory through the MailStore. The session's CurrentFolder is the shared state the menu
 * commands act on. Creating, renaming and deleting change the disk first and then rebuild the
 * tree, select a folder and list its messages, in that order.
 */
#include "store/windows/Folders.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/Session.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kErrorTitle = QStringLiteral("TORVEL Error");

void TellError(MailStore& store, const QString& text) {
  store.prompts().MsgBox(text, kErrorTitle, Buttons::OK, Icon::Exclamation);
}

// Draws one of the two 16 by 16 pictures around the centre (8, 8). The unread one has eight rays
// 45 degrees apart, running from radius 5.2 to 7.6: for i = 0 the ray goes from (13.2, 8) to
// (15.6, 8), which keeps it clear of the disc of radius 4 and inside the pixmap.
QPixmap DrawPicture(bool unread) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (unread) {
    const QColor red(220, 0, 0);
    p.setPen(QPen(red, 1.4));
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4.0;
      p.drawLine(QPointF(8 + 5.2 * std::cos(a), 8 + 5.2 * std::sin(a)),
                 QPointF(8 + 7.6 * std::cos(a), 8 + 7.6 * std::sin(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawEllipse(QPointF(8, 8), 4.0, 4.0);
  } else {
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
  }
  return pm;
}

// The folder's directory when it exists, matched without regard to case.
QString ExistingDir(MailStore& store, const QString& folder) {
  const QString dir = store.FolderDir(folder);
  // An empty result means that there is no such directory, and callers test for that instead of a
  // flag.
  return QFileInfo(dir).isDir() ? dir : QString();
}

// The tree must be filled before an entry can be selected. SelectFolder holds back the tree's
// signals, so the list is filled by the explicit ShowFolder call.
void Rebuild(MailStore& store, FolderHost& host, const QString& select) {
  BuildFolderTree(store, host);
  SelectFolder(store, host, select);
  ShowFolder(store, host, select);
}

QString Strerror(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Creates UserMailDir\<path> (its parent must exist). Empty on success, else the text
// for the user.
QString CreateFolderDir(MailStore& store, const QString& path) {
  QString rel = path;
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Splits at the last separator: Inbox\Family gives the parent Inbox and the name Family, while a
  // path without one belongs directly in the user's mail directory.
  const int cut = rel.lastIndexOf(QLatin1Char('/'));
  const QString parentRel = cut < 0 ? QString() : rel.left(cut);
  const QString name = cut < 0 ? rel : rel.mid(cut + 1);
  const QString parent =
      parentRel.isEmpty() ? store.session().UserMailDir() : store.FolderDir(parentRel);
  if (!QFileInfo(parent).isDir())
    return QStringLiteral("The folder %1 does not exist.").arg(QString(parentRel).replace('/', '\\'));
  // The file system may tell letter cases apart, but folder names here must not differ by case
  // alone, so an existing Inbox also blocks inbox.
  if (QFileInfo::exists(parent + QLatin1Char('/') + MatchNameNoCase(parent, name)))
    return QStringLiteral("A folder named %1 already exists.").arg(path);
  const QByteArray target = QFile::encodeName(parent + QLatin1Char('/') + name);
  // mkdir fails as well when an entry of that name has appeared since the check above, so nothing
  // existing is taken over.
  if (::mkdir(target.constData(), 0700) != 0)
    return QStringLiteral("The folder %1 could not be created: %2").arg(path, Strerror(errno));
  ::chmod(target.constData(), 0700);  // private whatever the umask
  // The new entry is recorded in the parent, so that is the directory to sync.
  SyncDirectory(parent);
  return QString();
}

}  // namespace

// ---- pictures --------------------------------------------------------------------

QIcon UnreadFolderIcon() {
  // Drawn once, at the first call, and shared by all entries after that. A QPixmap needs the GUI
  // application to exist, so this must not run during static initialisation.
  static const QIcon icon(DrawPicture(true));
  return icon;
}

QIcon ReadFolderIcon() {
  static const QIcon icon(DrawPicture(false));
  return icon;
}

// Asks the stored role rather than the icon, since icons cannot usefully be compared.
// SetFolderPicture sets both together and is the way to keep them in step.
bool ShowsUnread(const QTreeWidgetItem* item) {
  return item && item->data(0, FolderUnreadRole).toBool();
}

void SetFolderPicture(QTreeWidgetItem* item, bool unread) {
  if (!item) return;
  item->setIcon(0, unread ? UnreadFolderIcon() : ReadFolderIcon());
  item->setData(0, FolderUnreadRole, unread);
}

void RecomputeFolderPicture(MailStore& store, QTreeWidget* tree, const QString& path) {
  ShowFolderUnread(store, tree, path);
}

void SetFolderCount(QTreeWidgetItem* item, int unread) {
  if (!item) return;
  // The bare name is kept apart from the visible text, because the text may already read "Inbox
  // (3)" and a new count must not be added to that. An item without a stored name gets the last
  // section of its path, so Inbox\Family gives Family.
  QString name = item->data(0, FolderNameRole).toString();
  if (name.isEmpty()) {
    name = FolderPath(item).section(QLatin1Char('\\'), -1);
    item->setData(0, FolderNameRole, name);
  }
  item->setData(0, FolderCountRole, unread);
  // A count of zero leaves the plain name, which also removes an earlier number.
  item->setText(0, unread > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(unread) : name);
}

void ShowFolderUnread(MailStore& store, QTreeWidgetItem* item) {
  if (!item) return;
  // Counted once for both uses, so the picture and the number cannot disagree.
  const int unread = store.UnreadCount(FolderPath(item));
  SetFolderPicture(item, unread > 0);
  SetFolderCount(item, unread);
}

void ShowFolderUnread(MailStore& store, QTreeWidget* tree, const QString& path) {
  // An unknown path gives position 0, which FolderItemAt turns into a null item, and the call then
  // does nothing.
  ShowFolderUnread(store, FolderItemAt(tree, FolderIndex(tree, path)));
}

// ---- the tree --------------------------------------------------------------------

void BuildFolderTree(MailStore& store, QTreeWidget* tree) {
  if (!tree) return;
  tree->clear();
  QTreeWidgetItem* top = nullptr;
  // Relies on the list's order: a sub-folder must come after its top-level folder and before the
  // next one, because just the latest top-level entry is remembered.
  for (const QString& path : ListFolders(store)) {
    const QString parent = top ? FolderPath(top) + QLatin1Char('\\') : QString();
    // The prefix includes the backslash, so after Inbox the path Inbox\Family becomes a child,
    // while Inboxes starts a top-level entry of its own.
    if (!top || !path.startsWith(parent)) {
      top = new QTreeWidgetItem(tree, QStringList{path});
      top->setData(0, Qt::UserRole, path);
      top->setData(0, FolderNameRole, path);
    } else {
      auto* child = new QTreeWidgetItem(top, QStringList{path.mid(parent.size())});
      child->setData(0, Qt::UserRole, path);
      child->setData(0, FolderNameRole, path.mid(parent.size()));
    }
  }
  // Runs once all items carry their path and name, which the unread count and the label are made
  // from.
  for (QTreeWidgetItem* item : FolderItems(tree)) ShowFolderUnread(store, item);
  tree->expandAll();
}

void BuildFolderTree(MailStore& store, FolderHost& host) {
  host.SetListHeadings();
  host.SetBusy(true);
  BuildFolderTree(store, host.FolderTree());
  host.SetBusy(false);
}

QString FolderPath(const QTreeWidgetItem* item) {
  return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// Goes two levels deep, which is as deep as BuildFolderTree nests items.
QList<QTreeWidgetItem*> FolderItems(QTreeWidget* tree) {
  QList<QTreeWidgetItem*> out;
  if (!tree) return out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree->topLevelItem(i);
    out << top;
    for (int k = 0; k < top->childCount(); ++k) out << top->child(k);
  }
  return out;
}

int FolderIndex(QTreeWidget* tree, const QString& path) {
  const QList<QTreeWidgetItem*> items = FolderItems(tree);
  // The comparison is exact, letter case included: inbox does not find an entry whose path is
  // Inbox.
  for (int i = 0; i < items.size(); ++i)
    if (FolderPath(items[i]) == path) return i + 1;
  return 0;
}

QTreeWidgetItem* FolderItemAt(QTreeWidget* tree, int index) {
  const QList<QTreeWidgetItem*> items = FolderItems(tree);
  // Positions count from 1, so position 1 is items[0], and the 0 that FolderIndex gives for no
  // match falls outside the range.
  return index >= 1 && index <= items.size() ? items[index - 1] : nullptr;
}

void SelectFolder(MailStore& store, FolderHost& host, const QString& path) {
  QTreeWidget* tree = host.FolderTree();
  if (QTreeWidgetItem* item = FolderItemAt(tree, FolderIndex(tree, path))) {
    // Without the blocker, setting the current item would fire the tree's selection signals, and
    // whatever is connected to them would run as if the user had clicked.
    const QSignalBlocker block(tree);
    tree->setCurrentItem(item);
    item->setSelected(true);
    // CurrentFolder changes just when an entry was found; otherwise it keeps its value although
    // the caption below shows the path asked for.
    store.session().CurrentFolder = path;
    // The view follows the model's selection even with the signals held back.
    tree->viewport()->update();
  }
  host.SetCaption(QStringLiteral("TORVEL - ") + path);
}

// ---- authentication and the folder click -----------------------------------------

QString NotAuthenticatedText() {
  return QStringList{
      QStringLiteral("You have not yet been authenticated by the mail server."),
      QStringLiteral("You have either:"),
      QStringLiteral("1. Created this as a new user,"),
      QStringLiteral("2. Failed the login procedure with an incorrect password, or"),
      QStringLiteral("3. Not yet connected to your server to verify your password."),
      QStringLiteral("If your login is correct, connectto your mail server by clicking"),
      QStringLiteral("the retreive button.   This will validate your password.")}
      .join(CRLF);
}

// Asks the user nothing and retries nothing: a caller that gets false is expected to return at
// once, the message having been shown.
bool EnsureAuthenticated(Session& session, UserPrompts& prompts) {
  if (session.IsAuthenticated()) return true;
  prompts.MsgBox(NotAuthenticatedText(), kErrorTitle, Buttons::OK, Icon::None);
  return false;
}

void ShowFolder(MailStore& store, FolderHost& host, const QString& path) {
  // Without authentication the function leaves before touching anything, so CurrentFolder, the
  // viewer and the list stay as they were.
  if (!EnsureAuthenticated(store.session(), store.prompts())) return;
  // Set ahead of the host calls, so that code they run already sees the new folder as the current
  // one.
  store.session().CurrentFolder = path;
  host.ClearViewer();
  host.SetCaption(QStringLiteral("TORVEL - ") + path);
  host.SetBusy(true);
  host.FillMessageList(path);
  host.SetBusy(false);
  host.TrayToPlain();
}

void BuildSendToMenu(QMenu* menu, QTreeWidget* tree) {
  QStringList folders;
  for (QTreeWidgetItem* item : FolderItems(tree)) folders << FolderPath(item);
  BuildSendToMenu(menu, folders);
}

void BuildSendToMenu(QMenu* menu, const QStringList& folders) {
  if (!menu) return;
  menu->clear();
  for (const QString& path : folders) {
    // A single & in a menu text marks the shortcut letter, so it is doubled: R&D is added as R&&D
    // and shown as R&D. The data keeps the path unchanged, and that is what a handler should read.
    QAction* a = menu->addAction(QString(path).replace(QLatin1Char('&'), QStringLiteral("&&")));
    a->setData(path);
    a->setEnabled(true);
  }
}

// ---- commands --------------------------------------------------------------------

void NewFolder(MailStore& store, FolderHost& host) {
  // The guard lives until the function returns, so it also covers the prompts and the rebuild at
  // the end.
  Session::Operation operation(store.session());
  if (!EnsureAuthenticated(store.session(), store.prompts())) return;
  const auto answer = store.prompts().InputBox(QStringLiteral("Enter the name for the new folder."),
                                               QStringLiteral("TORVEL New Folder"),
                                               QStringLiteral("<none>"));
  if (IsCancelAnswer(answer)) return;
  QString why = CheckFolderName(*answer, 2);
  // The directory is made only when the name check found nothing to object to. An empty text means
  // success throughout, and the first reason found is the one told.
  if (why.isEmpty()) why = CreateFolderDir(store, *answer);
  if (!why.isEmpty()) return TellError(store, why);
  Rebuild(store, host, QStringLiteral("Inbox"));
}

void NewSubFolder(MailStore& store, FolderHost& host) {
  Session::Operation operation(store.session());
  Session& s = store.session();
  if (!EnsureAuthenticated(s, store.prompts())) return;
  // Taken before the prompt, so the folder named in the question is also the one that gets the
  // sub-folder.
  const QString parent = s.CurrentFolder;
  const auto answer = store.prompts().InputBox(
      QStringLiteral("Enter the name for the new folder.") +
          QStringLiteral("This will be a sub-folder in the ") + parent,
      QStringLiteral("TORVEL New Folder"), QStringLiteral("<none>"));
  if (IsCancelAnswer(answer)) return;
  QString why;
  // Checks the parent ahead of the typed name; without a folder to hold it, no name would do.
  // Usable comes first and the directory is looked up just for a path it accepts.
  if (!store.Usable(parent) || ExistingDir(store, parent).isEmpty())
    why = QStringLiteral("No folder is selected to hold the sub-folder.");
  if (why.isEmpty()) why = CheckFolderName(*answer, 1);
  // The typed name is put beneath the parent here: with Inbox current, Family becomes
  // Inbox\Family.
  if (why.isEmpty()) why = CreateFolderDir(store, parent + QLatin1Char('\\') + *answer);
  if (!why.isEmpty()) return TellError(store, why);
  Rebuild(store, host, QStringLiteral("Inbox"));
}

void EmptyTrashNow(MailStore& store, FolderHost& host) {
  Session::Operation operation(store.session());
  Session& s = store.session();
  if (!EnsureAuthenticated(s, store.prompts())) return;
  if (store.prompts().MsgBox(EmptyTrashQuestion(), QStringLiteral("TORVEL - Empty Trash"),
                             Buttons::YesNo, Icon::Question) != Answer::Yes)
    return;
  QString error;
  // The result is kept and told at the very end, so the tree and the list already show what is
  // left in Trash when the error box appears.
  const bool emptied = DeleteTrashContents(store, &error);
  // Rebuilding clears the tree, which drops its selection; the remembered path brings the same
  // entry back.
  const QString current = s.CurrentFolder;
  BuildFolderTree(store, host);
  SelectFolder(store, host, current);
  // Trash shown: its list empties and the message shown from it goes.
  if (current.compare(QLatin1String("Trash"), Qt::CaseInsensitive) == 0) {
    // Reset before the list is filled again, so no number of a deleted message stays selected.
    s.SelectedNumber = -1;
    ShowFolder(store, host, current);
  }
  if (!emptied) TellError(store, error);
}

QString EmptyTrashQuestion() {
  return QStringLiteral("Delete all messages in Trash?") + CRLF +
         QStringLiteral("They cannot be brought back afterwards.");
}

void RenameFolder(MailStore& store, FolderHost& host) {
  Session::Operation operation(store.session());
  Session& s = store.session();
  if (!EnsureAuthenticated(s, store.prompts())) return;
  const QString title = QStringLiteral("TORVEL - Rename Folder");
  store.prompts().MsgBox(
      QStringList{QStringLiteral("Caution!!!!"),
                  QStringLiteral("Renaming a folder may cause problems with various"),
                  QStringLiteral("rules you have in place.   Once the folder is renamed, check"),
                  QStringLiteral("the rules, and modify any necessary rules.")}
          .join(CRLF),
      title, Buttons::OK, Icon::Exclamation);
  // The session's folder is read once, and this copy serves the prompt, the rename and the
  // messages.
  const QString old = s.CurrentFolder;
  const auto answer = store.prompts().InputBox(QStringLiteral("Folders previous name: ") + old + CRLF +
                                                   QStringLiteral("Enter the new name for the folder."),
                                               title, old);
  // The box offers the present name; taking it unchanged renames nothing.
  if (IsCancelAnswer(answer) || *answer == old) return;
  const QString name = *answer;

  // The old folder is checked after the prompt, immediately before use. When its directory is gone
  // the tree is out of date, so it is rebuilt on Inbox.
  const QString from = store.Usable(old) ? ExistingDir(store, old) : QString();
  if (from.isEmpty()) {
    TellError(store, QStringLiteral("The folder %1 does not exist.").arg(old));
    return Rebuild(store, host, QStringLiteral("Inbox"));
  }
  if (const QString why = CheckFolderName(name, 2); !why.isEmpty()) return TellError(store, why);

  QString rel = name;
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const int cut = rel.lastIndexOf(QLatin1Char('/'));
  // The answer is a full path from the mail directory, not just a new last name. Renaming
  // Inbox\Family to Work\Family moves it beneath Work, and answering Family makes it a top-level
  // folder.
  const QString parent = cut < 0 ? s.UserMailDir() : store.FolderDir(rel.left(cut));
  const QString leaf = cut < 0 ? rel : rel.mid(cut + 1);
  if (!QFileInfo(parent).isDir())
    return TellError(store, QStringLiteral("The folder %1 could not be renamed to %2:").arg(old, name) +
                                CRLF + QStringLiteral("the folder %1 does not exist.").arg(rel.left(cut)));
  const QString to = parent + QLatin1Char('/') + leaf;
  // Another entry of the same name (in any letter case) is never replaced; the folder
  // itself may change the case of its name.
  const QString clash = parent + QLatin1Char('/') + MatchNameNoCase(parent, leaf);
  // The canonical paths tell a real clash from the folder itself. Renaming Inbox to INBOX finds
  // Inbox as the match, but both paths lead to the same directory, so the rename goes on.
  if (QFileInfo::exists(clash) &&
      QFileInfo(clash).canonicalFilePath() != QFileInfo(from).canonicalFilePath())
    return TellError(store, QStringLiteral("The folder %1 could not be renamed to %2:").arg(old, name) +
                                CRLF + QStringLiteral("a folder of that name already exists."));
  // RENAME_NOREPLACE makes the kernel refuse an existing target, which covers an entry created
  // after the check above; a plain rename could replace an empty directory. Moving a folder
  // beneath itself also fails here.
  if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                  QFile::encodeName(to).constData(), RENAME_NOREPLACE) != 0) {
    // Saved at once, since building the message may make calls that change errno.
    const int err = errno;
    return TellError(store, QStringLiteral("The folder %1 could not be renamed to %2:").arg(old, name) +
                                CRLF + Strerror(err));
  }
  SyncDirectory(parent);
  // A move between parents changes two directories: one gains the entry and the other loses it.
  SyncDirectory(QFileInfo(from).absolutePath());
  if (store.Index) {
    // Both paths are reported, because the old one has lost its folder and the new one has gained
    // it.
    store.Index->FolderChanged(old);
    store.Index->FolderChanged(name);
  }
  Rebuild(store, host, name);
}

void DeleteFolder(MailStore& store, FolderHost& host) {
  Session::Operation operation(store.session());
  Session& s = store.session();
  if (!EnsureAuthenticated(s, store.prompts())) return;
  // Fixed before the first question, so the folder the user agrees to delete is the one that goes.
  const QString folder = s.CurrentFolder;
  const QString title = QStringLiteral("TORVEL - Delete Folder");
  if (store.prompts().MsgBox(QStringLiteral("Do you want to delete the folder ") + folder +
                                 QStringLiteral(" ?"),
                             title, Buttons::YesNo, Icon::Question) != Answer::Yes)
    return;
  const QString dir = store.Usable(folder) ? ExistingDir(store, folder) : QString();
  if (dir.isEmpty()) {
    TellError(store, QStringLiteral("The folder %1 does not exist.").arg(folder));
    return Rebuild(store, host, QStringLiteral("Inbox"));
  }
  QDir d(dir);
  // Hidden and special files are listed too, because any file left behind would make the
  // directory's removal fail.
  const QStringList files = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
  // Matched in any letter case, so 12.msg asks the second question as much as 12.MSG does. Other
  // files, such as the index, are deleted without it.
  const bool hasMessages = std::any_of(files.begin(), files.end(), [](const QString& f) {
    return f.endsWith(QLatin1String(".MSG"), Qt::CaseInsensitive);
  });
  if (hasMessages &&
      store.prompts().MsgBox(QStringList{QStringLiteral("Files stilll exist in this folder. "),
                                         QStringLiteral("If these mail messages are important, then "),
                                         QStringLiteral("move them to other folders first."),
                                         QStringLiteral("You you still want to delete this folder?")}
                                 .join(CRLF),
                             title, Buttons::YesNo, Icon::Question) != Answer::Yes)
    return;
  // A folder that holds sub-folders cannot be removed: nothing of it is deleted then.
  if (!d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
    return TellError(store, QStringLiteral("The folder %1 holds sub-folders and cannot be deleted.").arg(folder) +
                                CRLF + QStringLiteral("Delete or move its sub-folders first."));
  // A file that cannot be deleted does not stop the loop; its name is collected for the message
  // below.
  QStringList kept;
  for (const QString& f : files)
    if (!d.remove(f)) kept << f;
  SyncDirectory(dir);
  // rmdir removes just an empty directory, so a file kept above, or one that arrived meanwhile,
  // leaves the folder in place and leads to the error text.
  if (!QDir(QFileInfo(dir).absolutePath()).rmdir(QFileInfo(dir).fileName())) {
    QString text = QStringLiteral("The folder %1 could not be removed.").arg(folder);
    if (!kept.isEmpty()) text += CRLF + QStringLiteral("Files that could not be deleted: ") + kept.join(QStringLiteral(", "));
    TellError(store, text);
  } else {
    SyncDirectory(QFileInfo(dir).absolutePath());
  }
  // Reported after a failed removal as well, since some of the folder's files may be gone by then.
  if (store.Index) store.Index->FolderChanged(folder);
  Rebuild(store, host, QStringLiteral("Inbox"));
}

// ---- re-indexing -----------------------------------------------------------------

namespace {
void SetStatus(MailStore& store, const QString& text) {
  if (!store.Status) return;
  store.Status->SetText(text);
  // Re-indexing runs in this thread, so the new text would not be painted before the end without
  // this. User input is held back, so no click can start another command in between.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
void StatusIdle(MailStore& store) {
  store.ShowIdleText();
}
// After re-indexing, the folders' pictures and the message list show the new indexes.
void ShowNewIndex(MailStore& store, FolderHost* host, const QStringList& paths) {
  // DebugOptions may pass no host; the index is then rebuilt without any display to refresh.
  if (!host) return;
  for (QTreeWidgetItem* item : FolderItems(host->FolderTree()))
    if (paths.contains(FolderPath(item), Qt::CaseInsensitive)) ShowFolderUnread(store, item);
  // The list is filled again just when the current folder was among those re-indexed. Letter case
  // is ignored, so a typed InBox also refreshes the entry Inbox.
  const QString current = store.session().CurrentFolder;
  if (!current.isEmpty() && paths.contains(current, Qt::CaseInsensitive)) host->FillMessageList(current);
}
}  // namespace

void ReindexFolders(MailStore& store, FolderHost& host) {
  Session::Operation operation(store.session());
  host.SetBusy(true);
  // The list is taken once, and the same paths are re-indexed and then refreshed.
  const QStringList paths = ListFolders(store);
  for (const QString& path : paths) {
    SetStatus(store, QStringLiteral("Re-Indexing ") + path);
    store.ReindexFolder(path);
  }
  ShowNewIndex(store, &host, paths);
  StatusIdle(store);
  host.SetBusy(false);
}

void DebugOptions(MailStore& store, FolderHost* host) {
  Session::Operation operation(store.session());
  UserPrompts& prompts = store.prompts();
  const auto choice = prompts.InputBox(QStringLiteral("Select from the options below.") + CRLF +
                                           QStringLiteral("1. Re-Index a specific Folder") + CRLF,
                                       QStringLiteral("TORVEL Debug Options"), QStringLiteral("1"));
  // A cancelled box and any answer other than exactly 1 end the command silently.
  if (!choice || *choice != QLatin1String("1")) return;
  const auto answer = prompts.InputBox(QStringLiteral("Enter the Folder Name"),
                                       QStringLiteral("TORVEL - Reindex Folder"), QStringLiteral("InBox"));
  if (IsCancelAnswer(answer)) return;
  const QString folder = answer->trimmed();
  // The typed name has to pass the name check, then Usable, then exist as a directory, before the
  // store is asked to rebuild anything.
  QString why = CheckFolderName(folder, 8);
  if (why.isEmpty() && (!store.Usable(folder) || ExistingDir(store, folder).isEmpty()))
    why = QStringLiteral("The folder %1 does not exist.").arg(folder);
  if (!why.isEmpty()) return TellError(store, why);
  SetStatus(store, QStringLiteral("Re-Indexing ") + *answer);
  store.ReindexFolder(folder);
  ShowNewIndex(store, host, {folder});
  StatusIdle(store);
}

}  // namespace torvel
