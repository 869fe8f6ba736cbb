/*
 * Passes what a mail retrieval wants shown on to the main window's parts. Requests about the
 * window as a whole go straight to host_, which is held by reference, as store_ is, so both must
 * outlive this object. The tree, the progress window and the status controller are held through
 * QPointer, which becomes null when they are deleted; calls that need one of them then do nothing.
 */
#include "retrieval/windows/WindowHost.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "shell/Startup.h"
#include "core/Status.h"
#include "shell/windows/fProgress.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"

namespace torvel {

MainWindowRetrievalHost::MainWindowRetrievalHost(MainWindowHost& host, MailStore& store,
                                                 QTreeWidget* tree, fProgress* progress,
                                                 StatusController* status)
    : host_(host), store_(store), tree_(tree), progress_(progress), status_(status) {}

void MainWindowRetrievalHost::ProcessEvents() { host_.ProcessEvents(); }

void MainWindowRetrievalHost::ShowProgress() {
  if (!progress_) return;
  progress_->ProgressBar1->setValue(0);
  progress_->show();
}

void MainWindowRetrievalHost::SetProgressLabel(const QString& text) {
  if (progress_) progress_->pLabel->setText(text);
}

void MainWindowRetrievalHost::HideProgress() {
  if (progress_) progress_->hide();
}

void MainWindowRetrievalHost::StopStatusTimer() {
  if (status_) status_->TimerError()->stop();
}

void MainWindowRetrievalHost::SelectFolder(const QString& folder) { host_.SelectFolder(folder); }

void MainWindowRetrievalHost::FillMessageList(const QString& folder) { host_.FillMessageList(folder); }

void MainWindowRetrievalHost::MarkFolderUnread(const QString& folder) {
  if (!tree_) return;
  // A folder without an item in the tree is passed over. The count is what the store holds at this
  // moment, so the message must be stored before this is called.
  if (QTreeWidgetItem* item = FolderItemAt(tree_, FolderIndex(tree_, folder))) {
    SetFolderPicture(item, true);
    SetFolderCount(item, store_.UnreadCount(folder));
  }
}

void MainWindowRetrievalHost::SetCheckTimer(bool on) { host_.SetCheckTimer(on); }

}  // namespace torvel
