/*
 * Builds the popup menus once, in the constructor, and lets two of the lists be refilled later.
 * The tray, group and attachment lists each start with one design entry whose choice is emitted as
 * index 0. SetItems grows or shrinks a list around that entry, and the public setters bind it to a
 * menu, an item list, a name prefix and a signal. The item list and its menu must stay in step,
 * because the last item in the list marks where new entries go in.
 */
#include "mainwindow/fMenu.h"

namespace torvel {

namespace {
// The menu owns the action it returns, so callers keep plain pointers and never delete them.
QAction* Item(QMenu* menu, const QString& caption, const QString& name) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  return a;
}
}  // namespace

fMenu::fMenu(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fMenu"));
  setWindowTitle(QStringLiteral("fMenu"));
  // A child widget appears together with its parent unless it was hidden explicitly.
  hide();

  SysTray = new QMenu(QStringLiteral("System Tray"), this);
  SysTray->setObjectName(QStringLiteral("menu_tray"));
  menu_tray_check_mail = Item(SysTray, QStringLiteral("Check Mail"),
                              QStringLiteral("menu_tray_check_mail"));
  menu_tray_retreive_mail = Item(SysTray, QStringLiteral("Retreive Mail"),
                                 QStringLiteral("menu_tray_retreive_mail"));
  SysTray->addSeparator();
  QAction* first = Item(SysTray, QStringLiteral("(no new mail)"), QStringLiteral("menu_tray_mail_0"));
  // A disabled entry cannot be chosen, so the placeholder emits nothing until SetItems enables it.
  first->setEnabled(false);
  TrayMailItems << first;
  // This connection lasts for the life of the menu, since SetItems reuses entry 0 and connects
  // only the entries it creates itself.
  connect(first, &QAction::triggered, this, [this] { Q_EMIT TrayMailChosen(0); });
  SysTray->addSeparator();
  menu_tray_options = Item(SysTray, QStringLiteral("Options"), QStringLiteral("menu_tray_options"));
  SysTray->addSeparator();
  menu_tray_about = Item(SysTray, QStringLiteral("About"), QStringLiteral("menu_tray_about"));
  SysTray->addSeparator();
  menu_tray_exit = Item(SysTray, QStringLiteral("Exit"), QStringLiteral("menu_tray_exit"));

  MailTo = new QMenu(QStringLiteral("Mail To"), this);
  MailTo->setObjectName(QStringLiteral("menu_mailto"));
  menu_mailto_to = Item(MailTo, QStringLiteral("To:"), QStringLiteral("menu_mailto_to"));
  menu_mailto_cc = Item(MailTo, QStringLiteral("CC:"), QStringLiteral("menu_mailto_cc"));
  menu_mailto_bcc = Item(MailTo, QStringLiteral("Bcc:"), QStringLiteral("menu_mailto_bcc"));

  SendTo = new QMenu(QStringLiteral("Send To"), this);
  SendTo->setObjectName(QStringLiteral("menu_sendto"));
  SendToFolders = SendTo->addMenu(QStringLiteral("Send To"));
  SendToFolders->setObjectName(QStringLiteral("menu_sendto_folders"));
  QAction* inbox = Item(SendToFolders, QStringLiteral("Inbox"), QStringLiteral("menu_sendto_0"));
  inbox->setData(QStringLiteral("Inbox"));
  SendTo->addSeparator();
  menu_list_reply = Item(SendTo, QStringLiteral("Reply"), QStringLiteral("menu_list_reply"));
  menu_list_replyall = Item(SendTo, QStringLiteral("Reply to All"), QStringLiteral("menu_list_replyall"));
  menu_list_forward = Item(SendTo, QStringLiteral("Forward"), QStringLiteral("menu_list_forward"));
  SendTo->addSeparator();
  menu_list_mark_read = Item(SendTo, QStringLiteral("Mark Read"), QStringLiteral("menu_list_mark_read"));
  menu_list_mark_unread =
      Item(SendTo, QStringLiteral("Mark Unread"), QStringLiteral("menu_list_mark_unread"));
  SendTo->addSeparator();
  menu_list_delete = Item(SendTo, QStringLiteral("Delete"), QStringLiteral("menu_list_delete"));

  Trash = new QMenu(QStringLiteral("Trash"), this);
  Trash->setObjectName(QStringLiteral("menu_trash"));
  menu_trash_empty = Item(Trash, QStringLiteral("Empty Trash"), QStringLiteral("menu_trash_empty"));

  Groups = new QMenu(QStringLiteral("Groups"), this);
  Groups->setObjectName(QStringLiteral("menu_groups"));
  QAction* group = Item(Groups, QStringLiteral("Group"), QStringLiteral("menu_groups_0"));
  GroupItems << group;
  connect(group, &QAction::triggered, this, [this] { Q_EMIT GroupChosen(0); });

  Attachments = new QMenu(QStringLiteral("Attachments"), this);
  Attachments->setObjectName(QStringLiteral("menu_attachments"));
  QAction* att = Item(Attachments, QStringLiteral("Att1"), QStringLiteral("menu_attachments_0"));
  AttachmentItems << att;
  connect(att, &QAction::triggered, this, [this] { Q_EMIT AttachmentChosen(0); });
}

// Trims, then appends, then relabels. Going from three entries to one caption removes two; going
// on to four captions creates entries 1, 2 and 3. The list must hold at least one entry on
// arrival, because the insertion point is taken from its last one.
void fMenu::SetItems(QMenu* menu, QList<QAction*>& items, const QString& namePrefix,
                     const QStringList& captions, void (fMenu::*chosen)(int)) {
  // Entries beyond the new list go; entry 0 always stays (hidden when the list is empty).
  while (items.size() > 1 && items.size() > captions.size()) {
    // Removing from the end keeps every remaining position equal to the index its connection
    // captured.
    QAction* a = items.takeLast();
    menu->removeAction(a);
    // Deletion is deferred so that an entry can be dropped while its own triggered signal is still
    // being delivered.
    a->deleteLater();
  }
  // New entries follow the last one, before whatever comes after the array.
  const QList<QAction*> all = menu->actions();
  // For the tray list this finds the separator after the mail items. Where the last item ends the
  // menu, before is null and insertAction appends.
  const int pos = int(all.indexOf(items.last()));
  QAction* before = pos + 1 < all.size() ? all.at(pos + 1) : nullptr;
  while (items.size() < captions.size()) {
    QAction* a = new QAction(menu);
    // The size before appending is the new entry's index, used for both its name and its signal.
    const int k = int(items.size());
    a->setObjectName(namePrefix + QString::number(k));
    menu->insertAction(before, a);
    connect(a, &QAction::triggered, this, [this, chosen, k] { (this->*chosen)(k); });
    items << a;
  }
  for (int k = 0; k < items.size(); ++k) {
    if (k < captions.size()) items[k]->setText(captions[k]);
    // With no captions this hides entry 0, which keeps its old text.
    items[k]->setVisible(k < captions.size());
  }
  if (!items.isEmpty()) items.first()->setEnabled(true);
}

void fMenu::SetTrayMailItems(const QStringList& captions) {
  SetItems(SysTray, TrayMailItems, QStringLiteral("menu_tray_mail_"), captions,
           &fMenu::TrayMailChosen);
}

void fMenu::SetAttachmentItems(const QStringList& captions) {
  SetItems(Attachments, AttachmentItems, QStringLiteral("menu_attachments_"), captions,
           &fMenu::AttachmentChosen);
}

}  // namespace torvel
