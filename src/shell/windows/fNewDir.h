#pragma once
#include <QDialog>

#include "core/Session.h"
#include "core/UserPrompts.h"

class QLineEdit;

namespace torvel {

// "New Directory": one text box, no close box. Enter creates the typed directory below
// "Attachment Directory" (CreateAttachmentSubdir) and closes; a directory that cannot
// be created is reported and the window stays. Escape closes it without a change.
class fNewDir : public QDialog {
  Q_OBJECT
 public:
  fNewDir(Session& session, UserPrompts& prompts, QWidget* over = nullptr);
  QLineEdit* nDirName;
  void PerformEnter();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  Session& s_;
  UserPrompts& prompts_;
  QWidget* over_;
  bool centred_ = false;
};

}  // namespace torvel
