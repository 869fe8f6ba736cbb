#pragma once
#include <QPointer>

#include "retrieval/Retrieval.h"

class QTreeWidget;

namespace torvel {

class MainWindowHost;
class MailStore;
class StatusController;
class fProgress;

// The retrieval's view of the real main window: the progress window, the status
// panel's timer, the folder tree, the message list and the check timer, reached
// through the main window's host.
class MainWindowRetrievalHost : public RetrievalHost {
 public:
  MainWindowRetrievalHost(MainWindowHost& host, MailStore& store, QTreeWidget* tree,
                          fProgress* progress, StatusController* status);

  void ProcessEvents() override;
  void ShowProgress() override;
  void SetProgressLabel(const QString& text) override;
  void HideProgress() override;
  void StopStatusTimer() override;
  void SelectFolder(const QString& folder) override;
  void FillMessageList(const QString& folder) override;
  void MarkFolderUnread(const QString& folder) override;
  void SetCheckTimer(bool on) override;

 private:
  MainWindowHost& host_;
  MailStore& store_;
  QPointer<QTreeWidget> tree_;
  QPointer<fProgress> progress_;
  QPointer<StatusController> status_;
};

}  // namespace torvel
