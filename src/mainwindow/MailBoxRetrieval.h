#pragma once
#include <QObject>
#include <memory>

namespace torvel {

class Application;
class MailRetrieval;
class MailStore;
class MainWindowRetrievalHost;
class fMailBox;

// Receiving mail in the main window: the "Check Mail" and "Retreive Mail" items of
// the Mail and tray menus, the toolbar's "retreive" button, the automatic-check timer
// and the check on start-up all run one MailRetrieval; Tools "&Filter/Rules" opens
// the rule list.
class MailBoxRetrieval : public QObject {
  Q_OBJECT
 public:
  MailBoxRetrieval(fMailBox& window, MailStore& store, Application& app, QObject* parent = nullptr);
  ~MailBoxRetrieval() override;

  MailRetrieval& Retrieval() { return *retrieval_; }

  // The Mail menu's items: the check timer off, events let run, the retrieval, events
  // let run, the timer on again whatever "Check Mail" says.
  void RetrieveFromMenu(const QString& mode);
  // "&Filter/Rules": the rule list, modal.
  void ShowRules();

 private:
  fMailBox& window_;
  MailStore& store_;
  Application& app_;
  std::unique_ptr<MainWindowRetrievalHost> host_;
  std::unique_ptr<MailRetrieval> retrieval_;
};

}  // namespace torvel
