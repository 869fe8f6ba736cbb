#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace torvel {

class Application;
class AutoMail;
class MailStore;
class SoundPlayer;
class fMailBox;
class fReceived;

// Telling the user of new mail: the tray icon's notify state, the sound, a balloon
// naming the count, the window title where the desktop has no tray, the New Mail
// Received window (with its delivery receipts), the tray menu's mail items and what
// choosing one does.
class MailBoxNotification : public QObject {
  Q_OBJECT
 public:
  MailBoxNotification(fMailBox& window, MailStore& store, Application& app, AutoMail& autoMail,
                      QObject* parent = nullptr);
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

 private:
  fMailBox& window_;
  MailStore& store_;
  Application& app_;
  AutoMail& autoMail_;
  QPointer<fReceived> received_;
};

}  // namespace torvel
