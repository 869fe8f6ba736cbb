#include "shell/windows/fSetup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "util/VbText.h"

namespace torvel {

namespace {
QString Provider() {
  return QStringLiteral("This information can be obtained from your Internet server provider. ");
}
}  // namespace

QString SetupWizardLogic::LabelText() const {
  switch (page_) {
    case 0: return QStringLiteral("Enter you e-mail login password.");
    case 1: return QStringLiteral("Enter your Real Name.");
    case 2:
      return QStringLiteral("Enter your full e-mail address.") + CRLF + Provider() +
             QStringLiteral("The e-mail address may look like this: ") + QStringLiteral("jsmith@example.com");
    case 3:
      return QStringLiteral("Enter the POP3 mail server name.") + CRLF + Provider() +
             QStringLiteral("The POP3 mail server name may look like: ") + QStringLiteral("mail.example.com");
    case 4:
      return QStringLiteral("Enter the SMTP mail server name.") + CRLF + Provider() +
             QStringLiteral("The domain name should look like this: ") + QStringLiteral("smtp.example.com");
  }
  return QString();
}

QString SetupWizardLogic::BoxText() const {
  if (page_ >= 0 && page_ < PageCount && typed_[page_]) return *typed_[page_];
  return page_ == 0 ? QString() : QStringLiteral("<none>");
}

QString AddressRefusedText() {
  return QStringLiteral("This is not an e-mail address: it needs a name, \"@\" and a domain,") + CRLF +
         QStringLiteral("as in jsmith@example.com");
}

void SetupWizardLogic::Store(const QString& box) {
  const QString v = box.trimmed();
  switch (page_) {
    case 0: s_.CurrentPassword = v; break;
    case 1: s_.Settings.RealName = v; break;
    case 2: s_.Settings.ReplyAddress = v; break;
    case 3: s_.Settings.POP3 = v; break;
    case 4: s_.Settings.SMTP = v; break;
  }
}

bool SetupWizardLogic::Next(const QString& box) {
  if (page_ >= 0) {
    if (page_ < PageCount) typed_[page_] = box;
    if (box == QLatin1String("<none>")) {
      prompts_.MsgBox(QStringLiteral("You must enter data before you continue"),
                      QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Question);
      return false;
    }
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    if (page_ == 2 && !address.match(box.trimmed()).hasMatch()) {
      prompts_.MsgBox(AddressRefusedText(), QStringLiteral("TORVEL - Error"), Buttons::OK,
                      Icon::Exclamation);
      return false;
    }
    Store(box);
  }
  ++page_;
  return true;
}

void SetupWizardLogic::Back(const QString& box) {
  if (page_ <= 0) return;
  if (page_ < PageCount) typed_[page_] = box;
  --page_;
}

fSetup::fSetup(Session& session, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), logic_(session, prompts) {
  setObjectName(QStringLiteral("fSetup"));
  setWindowTitle(QStringLiteral("TORVEL - New User"));
  lbl = new QLabel(this);
  lbl->setTextFormat(Qt::PlainText);
  lbl->setObjectName(QStringLiteral("lbl"));
  lbl->setWordWrap(true);
  lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbl->setMinimumHeight(lbl->fontMetrics().lineSpacing() * 5);
  frText = new QLineEdit(this);
  frText->setObjectName(QStringLiteral("frText"));
  button_back = new QPushButton(QStringLiteral("< Back"), this);
  button_back->setObjectName(QStringLiteral("button_back"));
  button_next = new QPushButton(QStringLiteral("Next >"), this);
  button_next->setObjectName(QStringLiteral("button_next"));
  button_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  button_cancel->setObjectName(QStringLiteral("button_cancel"));
  // Enter in the text box is "Next >" (and only that): no default button.
  for (QPushButton* b : {button_back, button_next, button_cancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button_back);
  buttons->addWidget(button_next);
  buttons->addSpacing(12);
  buttons->addWidget(button_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl, 1);
  layout->addWidget(frText);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(460);

  connect(button_next, &QPushButton::clicked, this, &fSetup::OnNext);
  connect(frText, &QLineEdit::returnPressed, this, &fSetup::OnNext);
  connect(button_back, &QPushButton::clicked, this, &fSetup::OnBack);
  connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void fSetup::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (logic_.Page() < 0) {
    logic_.Next(QString());
    ShowPage();
  }
  CentreWindow(this);
}

void fSetup::ShowPage() {
  QString text = logic_.LabelText();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  lbl->setText(text);
  frText->setEchoMode(logic_.PasswordBox() ? QLineEdit::Password : QLineEdit::Normal);
  frText->setText(logic_.BoxText());
  button_back->setEnabled(logic_.BackEnabled());
  frText->setFocus();
  frText->selectAll();
}

void fSetup::OnNext() {
  if (!logic_.Next(frText->text())) {
    frText->setFocus();
    return;
  }
  if (logic_.Finished()) {
    accept();
    return;
  }
  ShowPage();
}

void fSetup::OnBack() {
  logic_.Back(frText->text());
  ShowPage();
}

}  // namespace torvel
