/*
 * Asks for one directory name and passes it to CreateAttachmentSubdir on Enter. The dialog is
 * accepted only if that succeeds.
 */
#include "shell/windows/fNewDir.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "shell/OptionsLogic.h"

namespace torvel {

fNewDir::fNewDir(Session& session, UserPrompts& prompts, QWidget* over)
    : QDialog(over, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      s_(session),
      prompts_(prompts),
      over_(over) {
  setObjectName(QStringLiteral("fNewDir"));
  setWindowTitle(QStringLiteral("New Directory"));
  // A caption and nothing else: no close, minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  nDirName = new QLineEdit(this);
  nDirName->setObjectName(QStringLiteral("nDirName"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(nDirName);
  setMinimumWidth(320);
  connect(nDirName, &QLineEdit::returnPressed, this, &fNewDir::PerformEnter);
}

void fNewDir::PerformEnter() {
  // After a failure the window stays open with the name selected, ready to be typed over.
  if (CreateAttachmentSubdir(s_, prompts_, nDirName->text())) accept();
  else nDirName->selectAll();
}

void fNewDir::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Centres on the first show only, so a later show event leaves the window where the user has
  // moved it.
  if (!centred_) {
    centred_ = true;
    CentreWindow(this, over_);
  }
  nDirName->setFocus();
}

}  // namespace torvel
