/*
 * Asks for name and password and leaves each decision to LoginLogic. Leaving the name box runs
 * UserNameLeft, which may move on to the password or log a remembered user in without one;
 * PerformOk makes the attempt and closes the window on success. done_ and remembered_ carry the
 * state between the two, because focus events can arrive while a log-in is already finished.
 */
#include "shell/windows/fLogin.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"

namespace torvel {

fLogin::fLogin(Session& session, UserPrompts& prompts, ShellWindows& windows, QWidget* parent)
    : QDialog(parent), logic_(session, prompts, windows) {
  setObjectName(QStringLiteral("fLogin"));
  setWindowTitle(QStringLiteral("TORVEL Login"));

  lUsernameLabel = new QLabel(QStringLiteral("User Name:"), this);
  lUsernameLabel->setObjectName(QStringLiteral("lUsernameLabel"));
  lUsername = new QLineEdit(this);
  lUsername->setObjectName(QStringLiteral("lUsername"));
  lpwLabel = new QLabel(QStringLiteral("Password:"), this);
  lpwLabel->setObjectName(QStringLiteral("lpwLabel"));
  lPassword = new QLineEdit(this);
  lPassword->setObjectName(QStringLiteral("lPassword"));
  lPassword->setEchoMode(QLineEdit::Password);
  lCheckOnStartup = new QCheckBox(QStringLiteral("Check on startup?"), this);
  lCheckOnStartup->setObjectName(QStringLiteral("lCheckOnStartup"));
  button_ok = new QPushButton(QStringLiteral("OK"), this);
  button_ok->setObjectName(QStringLiteral("button_ok"));
  button_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  button_cancel->setObjectName(QStringLiteral("button_cancel"));
  // Enter is handled by the text boxes themselves.
  for (QPushButton* b : {button_ok, button_cancel}) {
    // In a QDialog, Enter in a text box also presses an auto-default button. That would attempt
    // the log-in straight from the name box, before a password is typed.
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  auto* grid = new QGridLayout;
  grid->addWidget(lUsernameLabel, 0, 0);
  grid->addWidget(lUsername, 0, 1);
  grid->addWidget(lpwLabel, 1, 0);
  grid->addWidget(lPassword, 1, 1);
  grid->addWidget(lCheckOnStartup, 2, 1);
  grid->setColumnMinimumWidth(1, 200);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button_ok);
  buttons->addWidget(button_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const QString check = session.Settings.CheckOnStartup;
  // With no stored value the box stays unticked and the logic is not asked.
  if (!check.isEmpty()) lCheckOnStartup->setChecked(logic_.InitialCheckOnStartup());

  lUsername->installEventFilter(this);
  // Moving the focus makes the name box lose it, so Enter here also runs UserNameLeft through the
  // event filter.
  connect(lUsername, &QLineEdit::returnPressed, lPassword, [this] { lPassword->setFocus(); });
  connect(lPassword, &QLineEdit::returnPressed, this, &fLogin::PerformOk);
  connect(button_ok, &QPushButton::clicked, this, &fLogin::PerformOk);
  connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void fLogin::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  CentreWindow(this);
  if (logic_.IsPrefill()) {
    // The text goes in before the focus moves, so a focus-out caused by the move already sees the
    // name.
    lUsername->setText(logic_.PrefillName());
    lPassword->setFocus();
  } else {
    lUsername->setFocus();
  }
}

bool fLogin::eventFilter(QObject* o, QEvent* e) {
  if (o == lUsername && e->type() == QEvent::FocusOut) {
    // Leaving the box, not the window: switching to another window or opening a
    // popup is no "lost focus".
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) UserNameLeft();
  }
  return QDialog::eventFilter(o, e);
}

void fLogin::UserNameLeft() {
  if (done_) return;
  switch (logic_.NameLeft(lUsername->text())) {
    case LoginLogic::NameOutcome::Nothing: break;
    case LoginLogic::NameOutcome::FocusPassword: lPassword->setFocus(); break;
    case LoginLogic::NameOutcome::RememberedLogIn:
      // A remembered log-in needs no typed password: the label and box vanish, and remembered_
      // tells LoginLogic::Ok so. PerformOk brings them back if the attempt fails.
      lpwLabel->setText(QString());
      lPassword->hide();
      remembered_ = true;
      PerformOk();
      break;
  }
}

void fLogin::PerformOk() {
  if (done_) return;
  if (logic_.Ok(lUsername->text(), lPassword->text(), lCheckOnStartup->isChecked(), remembered_)) {
    // Set before accept(), because hiding the window can take the focus from the name box and
    // would otherwise start a second log-in through UserNameLeft.
    done_ = true;
    accept();
    return;
  }
  // Back to an ordinary log-in, so the next attempt is judged by the typed password; the name is
  // selected to be typed over.
  remembered_ = false;
  lpwLabel->setText(QStringLiteral("Password:"));
  lPassword->show();
  lUsername->setFocus();
  lUsername->selectAll();
}

}  // namespace torvel
