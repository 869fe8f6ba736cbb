#pragma once
#include <QDialog>
#include <QPointer>

#include "shell/OAuthSignIn.h"

class QLabel;
class QPushButton;

namespace torvel {

// The small window shown while the user signs in in the browser, "TORVEL - Sign In":
// what is waited for, and Cancel (closing the window cancels too).
class fSignIn : public QDialog {
  Q_OBJECT
 public:
  fSignIn(const QString& providerName, OAuthSignIn& signIn, QWidget* parent = nullptr);

  QLabel* lblSignIn;
  QPushButton* cmdCancel;

  void reject() override;

 private:
  QPointer<OAuthSignIn> signIn_;
};

// The program's SignInView: an fSignIn over the active window for each sign-in.
class SignInWindows : public SignInView {
 public:
  void ShowWaiting(const QString& providerName, OAuthSignIn& signIn) override;
  void CloseWaiting() override;

 private:
  QPointer<fSignIn> window_;
};

}  // namespace torvel
