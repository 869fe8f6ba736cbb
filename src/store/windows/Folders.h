#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>

#include "store/FolderList.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace torvel {

class MailStore;
class Session;
class UserPrompts;

// What the folder commands need from the main window. The main window implements it;
// the defaults do nothing, so a host can start small.
class FolderHost {
 public:
  virtual ~FolderHost() = default;
  // The folder tree mbFolders.
  virtual QTreeWidget* FolderTree() = 0;
  // The main window's caption.
  virtual void SetCaption(const QString& caption) = 0;
  // Empties the message viewer and the header box.
  virtual void ClearViewer() {}
  // Lists the folder in the message list (FillMessageList).
  virtual void FillMessageList(const QString& folder) {}
  // Sets the message list's column headings.
  virtual void SetListHeadings() {}
  // Shows or ends the busy mouse pointer.
  virtual void SetBusy(bool busy) {}
  // Puts the tray icon back to its plain state.
  virtual void TrayToPlain() {}
};

// ---- the folder tree (mbFolders) ----
// Each entry's text is the folder's own name, followed by its number of unread
// messages when it has any ("Inbox (3)"); its path (Inbox, Inbox\Family) is held as
// the item's Qt::UserRole data, its own name as FolderNameRole, its picture's meaning
// (unread or not) as FolderUnreadRole and its unread count as FolderCountRole.
inline constexpr int FolderUnreadRole = Qt::UserRole + 1;
inline constexpr int FolderNameRole = Qt::UserRole + 2;
inline constexpr int FolderCountRole = Qt::UserRole + 3;

// The two pictures: a red disc with rays (unread messages), a white disc with a black
// outline (none).
QIcon UnreadFolderIcon();
QIcon ReadFolderIcon();

// Clears and fills the tree from ListFolders (each sub-folder beneath its top-level
// folder). Each entry gets its picture from FolderHasUnread.
void BuildFolderTree(MailStore& store, FolderHost& host);
// Fills a tree without a host (no headings, no pointer).
void BuildFolderTree(MailStore& store, QTreeWidget* tree);

// The path of a tree entry.
QString FolderPath(const QTreeWidgetItem* item);
// The entries in tree order (each top-level entry followed by its sub-folders).
QList<QTreeWidgetItem*> FolderItems(QTreeWidget* tree);
// The 1-based position in tree order of the entry whose path equals path exactly; 0
// when none does.
int FolderIndex(QTreeWidget* tree, const QString& path);
// The entry at a FolderIndex position (nullptr for 0 or out of range).
QTreeWidgetItem* FolderItemAt(QTreeWidget* tree, int index);

// Whether an entry shows the unread picture, and setting it.
bool ShowsUnread(const QTreeWidgetItem* item);
void SetFolderPicture(QTreeWidgetItem* item, bool unread);
// Sets the picture of the folder's entry from FolderHasUnread (no entry: nothing), and
// its unread count.
void RecomputeFolderPicture(MailStore& store, QTreeWidget* tree, const QString& path);
// The entry's text: its own name, and " (n)" when n > 0.
void SetFolderCount(QTreeWidgetItem* item, int unread);
// The entry's picture and unread count from its folder's index.
void ShowFolderUnread(MailStore& store, QTreeWidgetItem* item);
// ShowFolderUnread for the entry of the folder (none: nothing).
void ShowFolderUnread(MailStore& store, QTreeWidget* tree, const QString& path);

// Selects the entry whose path equals path (exact; the first match) without firing the
// tree's selection signals, makes it CurrentFolder, and sets the caption to
// "TORVEL - " + path (also when nothing matches; the selection then stays).
void SelectFolder(MailStore& store, FolderHost& host, const QString& path);

// True when Authenticated is "True"; otherwise tells the user and answers false.
bool EnsureAuthenticated(Session& session, UserPrompts& prompts);
// The not-authenticated message.
QString NotAuthenticatedText();

// The folder click: lists the folder (or tells the user that he is not authenticated).
void ShowFolder(MailStore& store, FolderHost& host, const QString& path);

// Gives the "Send To" menu one entry per folder (ListFolders), in that order; each
// action's text shows the path and its data() holds it.
void BuildSendToMenu(QMenu* menu, const QStringList& folders);
// The same for the entries of a tree, in tree order.
void BuildSendToMenu(QMenu* menu, QTreeWidget* tree);

// ---- commands of the File menu ----
void NewFolder(MailStore& store, FolderHost& host);
void NewSubFolder(MailStore& store, FolderHost& host);
void RenameFolder(MailStore& store, FolderHost& host);
void DeleteFolder(MailStore& store, FolderHost& host);
// "Empty Trash" (File menu, Trash's popup in the tree): asks EmptyTrashQuestion (Yes,
// No; title "TORVEL - Empty Trash"), then deletes Trash's messages whatever "Empty
// Trash on Exit" says (DeleteTrashContents), rebuilds the tree and lists the folder
// again when it is Trash. Runs under the operation guard.
void EmptyTrashNow(MailStore& store, FolderHost& host);
QString EmptyTrashQuestion();

// ---- re-indexing ----
// "Re-Index Folders" (Tools menu): every folder (ListFolders).
void ReindexFolders(MailStore& store, FolderHost& host);
// "Debug Options" (Debug menu): re-indexes a folder the user names.
void DebugOptions(MailStore& store, FolderHost* host = nullptr);

}  // namespace torvel
