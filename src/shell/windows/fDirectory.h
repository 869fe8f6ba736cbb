#pragma once
#include <QDialog>

#include "core/Session.h"
#include "core/UserPrompts.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace torvel {

// "Attachment Location": chooses the directory attachments are saved in. A tree of
// the file system starts at the program's current directory; every move in it sets
// "Attachment Directory" in memory at once. "OK" keeps the tree's directory,
// "Cancel" restores the directory the window opened with. The picture button makes a
// new directory below the attachment directory (fNewDir) and moves the tree to it.
class fDirectory : public QDialog {
  Q_OBJECT
 public:
  // over: the window to centre on (the Options dialog).
  fDirectory(Session& session, UserPrompts& prompts, QWidget* over = nullptr);

  QLabel* dLookIn;          // "Look in:"
  QToolButton* button_newdir;
  QTreeView* dDirs;
  QLineEdit* dPath;
  QPushButton* button_ok;
  QPushButton* button_cancel;

  // The directory the tree shows as current.
  QString TreePath() const;
  void SetTreePath(const QString& path);
 protected:
  void showEvent(QShowEvent* e) override;
  // Opens the New Directory window, modally.
  virtual void RunNewDirectory();

 private:
  Session& s_;
  UserPrompts& prompts_;
  QWidget* over_;
  QFileSystemModel* model_;
  QString remembered_;
  bool centred_ = false;
};

}  // namespace torvel
