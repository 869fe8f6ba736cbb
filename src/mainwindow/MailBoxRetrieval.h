#pragma once
#include <QObject>
#include <memory>

namespace torvel {

class AutoMail;
class DebugLog;
class MailBoxNotification;
class MailBoxTools;
class MailRetrieval;
class MailStore;
class MainWindowRetrievalHost;
class MainWindowWiring;
class fMailBox;
class fProgress;

// Receiving mail in the main window: the "Check Mail" and "Retreive Mail" items of
// the Mail and tray menus, the toolbar's "retreive" button, the automatic-check timer
// and the check on start-up all run one MailRetrieval; Tools "&Filter/Rules" opens
// the rule list.
class MailBoxRetrieval : public QObject {
  Q_OBJECT
 public:
  // The retrieval's trace goes to debugLog; a new-mail notice, a rule's print and
  // forward go to notification, tools and autoMail.
  MailBoxRetrieval(fMailBox& window, MailStore& store, MainWindowWiring& main, fProgress* progress,
                   DebugLog& debugLog, MailBoxNotification& notification, MailBoxTools& tools,
                   AutoMail& autoMail, QObject* parent = nullptr);
  ~MailBoxRetrieval() override;

  MailRetrieval& Retrieval() { return *retrieval_; }

  // Every retrieval runs here (the menus, the toolbar, the tray, the start-up check):
  // while it runs the windows take no input but the progress window's.
  void Run(const QString& mode);
  // The Mail menu's items: the check timer off, events let run, the retrieval, events
  // let run, the timer on again whatever "Check Mail" says.
  void RetrieveFromMenu(const QString& mode);
  // "&Filter/Rules": the rule list, modal.
  void ShowRules();
  // A retrieval the user started (the Mail and tray menus, the toolbar): when it fails,
  // its reason goes to Error.Log and stays in the status panel until the user's next
  // key or mouse press in the program (the automatic check and the start-up check keep
  // the two-second text).
  void RetrieveByUser(const QString& mode);
  // The failure text held in the status panel; empty when none is held.
  QString HeldStatus() const { return held_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void HoldStatus(const QString& text);
  void ReleaseStatus();
  QString held_;
  fMailBox& window_;
  MailStore& store_;
  MainWindowWiring& main_;
  fProgress* progress_;
  std::unique_ptr<MainWindowRetrievalHost> host_;
  std::unique_ptr<MailRetrieval> retrieval_;
};

}  // namespace torvel
