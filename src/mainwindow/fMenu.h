#pragma once
#include <QList>
#include <QMenu>
#include <QStringList>
#include <QWidget>

namespace torvel {

// The hidden window that carries the program's popup menus. It is never shown; its
// menus are popped up by the tray icon, the message list, the address book, the
// address entry window and the status bar's attachment panel.
//
// The other list-like menus are menu arrays: entry 0 exists from the start with its design
// caption, and the filling code replaces the whole list with SetItems (entry k gets
// captions[k]; an empty list leaves entry 0 hidden). A choice is reported by index.
class fMenu : public QWidget {
  Q_OBJECT
 public:
  explicit fMenu(QWidget* parent = nullptr);

  // "System Tray": Check Mail, Retreive Mail, -, the mail items, -, Options, -,
  // About, -, Exit.
  QMenu* SysTray = nullptr;
  QAction* menu_tray_check_mail = nullptr;
  QAction* menu_tray_retreive_mail = nullptr;
  QList<QAction*> TrayMailItems;  // entry 0: "(no new mail)", disabled at design
  QAction* menu_tray_options = nullptr;
  QAction* menu_tray_about = nullptr;
  QAction* menu_tray_exit = nullptr;

  // "Mail To": To:, CC:, Bcc:
  QMenu* MailTo = nullptr;
  QAction* menu_mailto_to = nullptr;
  QAction* menu_mailto_cc = nullptr;
  QAction* menu_mailto_bcc = nullptr;

  // "Send To": a submenu "Send To" with one entry per folder (at design "Inbox").
  // BuildSendToMenu fills SendToFolders; a choice arrives as SendToFolders's
  // triggered(QAction*), the action's data() holding the folder path.
  // The message list pops it up, so it also carries the commands on the messages
  // selected there: -, Reply, Reply to All, Forward, -, Mark Read, Mark Unread, -,
  // Delete. The code that pops it up serves them and enables them.
  QMenu* SendTo = nullptr;
  QMenu* SendToFolders = nullptr;
  QAction* menu_list_reply = nullptr;
  QAction* menu_list_replyall = nullptr;
  QAction* menu_list_forward = nullptr;
  QAction* menu_list_mark_read = nullptr;
  QAction* menu_list_mark_unread = nullptr;
  QAction* menu_list_delete = nullptr;

  // "Trash": the folder tree's right-button menu on Trash: "Empty Trash".
  QMenu* Trash = nullptr;
  QAction* menu_trash_empty = nullptr;

  // "Groups": one entry per group (entry 0: "Group").
  QMenu* Groups = nullptr;
  QList<QAction*> GroupItems;

  // "Attachments": one entry per attachment (entry 0: "Att1").
  QMenu* Attachments = nullptr;
  QList<QAction*> AttachmentItems;

  // Replace the entries of a menu array. The entries keep their place in the menu
  // (the tray's mail items stay between their two separators). Entry 0 is enabled
  // whenever a list is set.
  void SetTrayMailItems(const QStringList& captions);
  void SetAttachmentItems(const QStringList& captions);

 Q_SIGNALS:
  void TrayMailChosen(int index);
  void GroupChosen(int index);
  void AttachmentChosen(int index);

 private:
  void SetItems(QMenu* menu, QList<QAction*>& items, const QString& namePrefix,
                const QStringList& captions, void (fMenu::*chosen)(int));
};

}  // namespace torvel
