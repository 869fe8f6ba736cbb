/*
 * Puts up a modal window while the user signs in in the browser and takes it down again when the
 * sign-in ends. A close by the user runs through reject(), which cancels the sign-in; a close by
 * the program runs through CloseWaiting(), which does not. The window holds the sign-in, and
 * SignInWindows the window, by QPointer, so either may be destroyed first.
 */
#include "shell/windows/fSignIn.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"

namespace torvel {

fSignIn::fSignIn(const QString& providerName, OAuthSignIn& signIn, QWidget* parent)
    : QDialog(parent), signIn_(&signIn) {
  setObjectName(QStringLiteral("fSignIn"));
  setWindowTitle(QStringLiteral("TORVEL - Sign In"));
  lblSignIn = new QLabel(this);
  lblSignIn->setObjectName(QStringLiteral("lblSignIn"));
  // The provider's name comes from the settings: plain text.
  lblSignIn->setTextFormat(Qt::PlainText);
  lblSignIn->setWordWrap(true);
  const QString provider = providerName.isEmpty() ? QStringLiteral("your mail provider") : providerName;
  lblSignIn->setText(QStringLiteral("Sign in to %1 in the browser window that has opened.\n\n"
                                    "TORVEL waits here for the answer and goes on by itself once you have "
                                    "signed in. Nothing is changed if you cancel.")
                         .arg(provider));
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblSignIn);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(380);
  connect(cmdCancel, &QPushButton::clicked, this, &fSignIn::reject);
}

void fSignIn::reject() {
  // The Cancel button, Escape and the title bar's close all arrive here. signIn_ is null once the
  // sign-in object is gone; then only the window closes.
  if (signIn_) signIn_->Cancel();
  QDialog::reject();
}

void SignInWindows::ShowWaiting(const QString& providerName, OAuthSignIn& signIn) {
  // One waiting window at a time: an earlier one goes without cancelling its sign-in.
  CloseWaiting();
  QWidget* over = QApplication::activeWindow();
  window_ = new fSignIn(providerName, signIn, over);
  window_->setAttribute(Qt::WA_DeleteOnClose);
  window_->setModal(true);
  window_->show();
  CentreWindow(window_, over);
}

void SignInWindows::CloseWaiting() {
  if (!window_) return;
  // Closed by the program, not by the user: no cancel.
  fSignIn* w = window_;
  // Cleared before hiding, so that a nested or second CloseWaiting() finds nothing to do.
  window_ = nullptr;
  // hide(), not close(): closing a visible dialog would call reject() and cancel the sign-in.
  // deleteLater() keeps the window alive for its own handlers still running.
  w->hide();
  w->deleteLater();
}

}  // namespace torvel
