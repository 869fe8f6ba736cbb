/*
 * Builds the About window in code, with the version line taken from AboutVersionText, and centres
 * it over its parent whenever it is shown. The window holds no state beyond its widgets, and the
 * OK button closes it through accept().
 */
#include "shell/windows/fAbout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "shell/windows/fSplash.h"

namespace torvel {

fAbout::fAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAbout"));
  setWindowTitle(QStringLiteral("About Torvel"));
  auto* title = new QLabel(QStringLiteral("TORVEL"), this);
  title->setObjectName(QStringLiteral("lTitle"));
  QFont big = title->font();
  big.setPointSize(22);
  big.setBold(true);
  title->setFont(big);
  title->setStyleSheet(QStringLiteral("color: #0000C0;"));
  lVersion = new QLabel(AboutVersionText(), this);
  lVersion->setObjectName(QStringLiteral("lVersion"));
  auto* credits = new QLabel(
      QStringLiteral("An e-mail client for everyone who shares a computer.\n"
                     "Mail is fetched over POP3 and sent over SMTP;\n"
                     "each user keeps a private mail tree and address book.\n\n"
                     "Written by the Torvel developers."),
      this);
  credits->setObjectName(QStringLiteral("lCredits"));
  button_ok = new QPushButton(QStringLiteral("OK"), this);
  button_ok->setObjectName(QStringLiteral("button_ok"));
  button_ok->setDefault(true);
  connect(button_ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button_ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(lVersion);
  layout->addSpacing(10);
  layout->addWidget(credits);
  layout->addSpacing(10);
  layout->addLayout(buttons);
  // Ties the window to the size its layout asks for, so the user cannot resize it and a longer
  // version text widens it by itself.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void fAbout::showEvent(QShowEvent* e) {
  // The base handler goes first because QDialog may place the window itself there; centring
  // afterwards has the last word.
  QDialog::showEvent(e);
  CentreWindow(this, parentWidget());
}

}  // namespace torvel
