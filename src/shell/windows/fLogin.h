#pragma once
#include <QDialog>

#include "shell/Login.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace torvel {

// The log-in window, "TORVEL Login". accept(): logged in; reject(): "Cancel" (the
// program ends).
class fLogin : public QDialog {
  Q_OBJECT
 public:
  fLogin(Session& session, UserPrompts& prompts, ShellWindows& windows,
         QWidget* parent = nullptr);

  QLabel* lUsernameLabel;
  QLineEdit* lUsername;
  QLabel* lpwLabel;
  QLineEdit* lPassword;
  QCheckBox* lCheckOnStartup;
  QPushButton* button_ok;
  QPushButton* button_cancel;

  LoginLogic& Logic() { return logic_; }
  // The user name box lost the focus (also called by the focus-out event).
  void UserNameLeft();
  void PerformOk();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  LoginLogic logic_;
  bool remembered_ = false;
  bool done_ = false;
};

}  // namespace torvel
