#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

#include "retrieval/windows/fReceived.h"

namespace torvel {

class AutoMail;
class FolderHost;
class MailBoxReading;
class MailStore;
class SoundPlayer;
class fMailBox;

// Telling the user of new mail: the tray icon's notify state, the sound, a balloon
// naming the count, the window title where the desktop has no tray, the New Mail
// Received window (with its delivery receipts), the tray menu's mail items and what
// choosing one does. It sends the New Mail Received window's delivery receipts
// (DeliveryReceipts).
class MailBoxNotification : public QObject, public DeliveryReceipts {
  Q_OBJECT
 public:
  MailBoxNotification(fMailBox& window, MailStore& store, FolderHost& folders, MailBoxReading& reading,
                      AutoMail& autoMail, QObject* parent = nullptr);
  ~MailBoxNotification() override;

  // The player of the new-mail sound (tests replace it).
  std::unique_ptr<SoundPlayer> Player;

  // New mail was stored (in temp): PlayNewMailSound, and the balloon.
  void NewMail();
  // The New Mail Received window on what temp holds now: modal for a retrieval, not
  // modal for "View Recieved Mail".
  void ShowReceived(bool modal);
  fReceived* ReceivedWindow() const;
  // Rebuilds the tray menu's mail items from the "Tray Folder"'s .CON files.
  void RefreshTrayMailList();
  // Mail item k of the tray menu was chosen.
  void TrayMailChosen(int k);
  // The numbers behind the mail items, in item order.
  QList<qint32> TrayMailNumbers;

  // ---- DeliveryReceipts ----
  void SendDeliveryReceipts() override;

 private:
  fMailBox& window_;
  MailStore& store_;
  FolderHost& folders_;
  MailBoxReading& reading_;
  AutoMail& autoMail_;
  QPointer<fReceived> received_;
};

}  // namespace torvel
