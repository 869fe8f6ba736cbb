/*
 * Tells the user of new mail and opens it from the tray. NewMail sets off the sound, the tray
 * state and the balloon, and ShowReceived opens the window on what arrived. The tray menu works in
 * two steps: just before it opens, RefreshTrayMailList fills its items and TrayMailNumbers from
 * the same entries, so their order agrees. TrayMailChosen later turns an item's index back into a
 * message number and shows that message in the main window.
 */
#include "mainwindow/MailBoxNotification.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>

#include "compose/AutoMail.h"
#include "core/Session.h"
#include "store/windows/Folders.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "reading/windows/MessageDisplay.h"
#include "retrieval/Notification.h"
#include "retrieval/windows/fReceived.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"

namespace torvel {

MailBoxNotification::MailBoxNotification(fMailBox& window, MailStore& store, FolderHost& folders,
                                         MailBoxReading& reading, AutoMail& autoMail, QObject* parent)
    : QObject(parent),
      Player(std::make_unique<CommandSoundPlayer>()),
      window_(window),
      store_(store),
      folders_(folders),
      reading_(reading),
      autoMail_(autoMail) {
  // A right click on the tray icon pops up "System Tray" with fresh mail items.
  connect(window_.Popups->SysTray, &QMenu::aboutToShow, this, &MailBoxNotification::RefreshTrayMailList);
  connect(window_.Popups, &fMenu::TrayMailChosen, this, &MailBoxNotification::TrayMailChosen);
  connect(window_.menu_mail_view_recieved, &QAction::triggered, this, [this] { ShowReceived(false); });
}

// The received window was given this object for its receipts, so it must not outlive it. The
// QPointer is null if that window has already been destroyed.
MailBoxNotification::~MailBoxNotification() {
  if (received_) delete received_.data();
}

fReceived* MailBoxNotification::ReceivedWindow() const { return received_.data(); }

void MailBoxNotification::NewMail() {
  PlayNewMailSound(
      store_.session(), *Player, [this] { window_.SetTrayState(fMailBox::TrayState::Notify); },
      [] { QApplication::beep(); });
  if (window_.TrayIcon && QSystemTrayIcon::supportsMessages()) {
    // Counts each message file in temp, not just those of the last retrieval. With none there is
    // no balloon.
    const qsizetype count = QDir(store_.FolderDir(QStringLiteral("temp")))
                                .entryList({QStringLiteral("*.MSG")}, QDir::Files)
                                .size();
    if (count > 0)
      window_.TrayIcon->showMessage(QStringLiteral("TORVEL"),
                                    count == 1 ? QStringLiteral("1 new message")
                                               : QStringLiteral("%1 new messages").arg(count),
                                    QSystemTrayIcon::Information, 5000);
  }
}

void MailBoxNotification::ShowReceived(bool modal) {
  if (!received_) {
    received_ = new fReceived(store_, this, &window_);
  }
  // Loaded at each opening, because the window is kept and reused. exec then returns only once the
  // window is closed, show at once.
  received_->Load();
  if (modal) {
    received_->exec();
  } else {
    received_->show();
    received_->raise();
    received_->activateWindow();
  }
}

void MailBoxNotification::SendDeliveryReceipts() { autoMail_.SendDueDeliveryReceipts(); }

void MailBoxNotification::RefreshTrayMailList() {
  const QList<TrayMailEntry> entries = TrayMailList(store_);
  TrayMailNumbers.clear();
  for (const TrayMailEntry& e : entries) TrayMailNumbers << e.Number;
  window_.Popups->SetTrayMailItems(TrayMailCaptions(entries));
}

void MailBoxNotification::TrayMailChosen(int k) {
  window_.RestoreFromTray();
  Session& s = store_.session();
  const QString folder = s.Settings.TrayFolder;
  // Without a login the window is restored but no mail is listed.
  if (!s.IsAuthenticated()) return;
  SelectFolder(store_, folders_, folder);
  folders_.FillMessageList(folder);
  // The folder is already listed by now, so an index out of range only means that no message is
  // opened.
  if (k < 0 || k >= TrayMailNumbers.size()) return;
  const qint32 number = TrayMailNumbers.at(k);
  MessageList& list = reading_.List();
  const int row = list.FindListRow(number);
  // Rows count from 1. A message that left the folder after the menu was built has no row, and the
  // folder simply stays listed.
  if (row <= 0) return;
  list.SetCurrentRow(row);
  s.SelectedNumber = number;  // the row selected is the message shown
  reading_.Display().ShowMessage(number);
  store_.SetReadFlag(number, -1);
}

}  // namespace torvel
