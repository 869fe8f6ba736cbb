/*
 * Runs the new-user wizard, from the e-mail address through log-on and real name to the two mail
 * servers. SetupWizardLogic holds the page number, the text typed on the pages and the sign-in
 * state, and writes accepted answers to the session; fSetup shows what the logic returns and hands
 * the box text back to it. Leaving the address page starts a server lookup that runs while the
 * user goes on, and its result fills the boxes of the server pages whenever it arrives. The page
 * number starts below zero, so the first show must step to the first page before anything is
 * displayed.
 */
#include "shell/windows/fSetup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/AccessTokens.h"
#include "shell/windows/DialogPrompts.h"
#include "util/VbText.h"

namespace torvel {

namespace {
QString Provider() {
  return QStringLiteral("This information can be obtained from your Internet server provider. ");
}
}  // namespace

// With an OAuth2 provider the password page has two texts, before and after sign-in. Outside the
// five pages the result is empty. Line ends are CRLF here; ShowPage turns them into plain newlines
// for the label.
QString SetupWizardLogic::LabelText() const {
  switch (page_) {
    case AddressPage:
      return QStringLiteral("Enter your full e-mail address.") + CRLF + Provider() +
             QStringLiteral("The e-mail address may look like this: ") + QStringLiteral("jsmith@example.com");
    case PasswordPage:
      if (oauth_) {
        if (signedIn_)
          return QStringLiteral("You are signed in to %1.").arg(oauth_->name) + CRLF +
                 QStringLiteral("Press \"Next >\" to go on.");
        return QStringLiteral("%1 signs you in on its own page, in your web browser: TORVEL never sees your "
                              "password. Press \"Sign In...\" (or \"Next >\" with the box empty) to sign in "
                              "there.").arg(oauth_->name) + CRLF +
               QStringLiteral("To log on with an app password of %1 instead, type it in the box.").arg(oauth_->name);
      }
      return QStringLiteral("Enter you e-mail login password.");
    case NamePage: return QStringLiteral("Enter your Real Name.");
    case Pop3Page:
      return QStringLiteral("Enter the POP3 mail server name.") + CRLF + Provider() +
             QStringLiteral("The POP3 mail server name may look like: ") + QStringLiteral("mail.example.com");
    case SmtpPage:
      return QStringLiteral("Enter the SMTP mail server name.") + CRLF + Provider() +
             QStringLiteral("The domain name should look like this: ") + QStringLiteral("smtp.example.com");
  }
  return QString();
}

QString SetupWizardLogic::BoxText() const {
  if (page_ >= 0 && page_ < PageCount && typed_[page_]) return *typed_[page_];
  if (page_ == Pop3Page && !found_.pop3.setting.isEmpty()) return found_.pop3.setting;
  if (page_ == SmtpPage && !found_.smtp.setting.isEmpty()) return found_.smtp.setting;
  return page_ == PasswordPage ? QString() : QStringLiteral("<none>");
}

void SetupWizardLogic::Looking(const QString& domain) {
  // An empty finding clears the servers of the previous domain. It has to come first, because
  // Found also clears lookingFor_.
  Found(DiscoveredServers());
  lookingFor_ = domain;
}

void SetupWizardLogic::Found(const DiscoveredServers& found) {
  // What the user left as it was shown gives way to the new finding.
  for (int page : {Pop3Page, SmtpPage}) {
    // Compares with the old finding, so this loop must run before found_ is replaced. If
    // "pop.a.example" was offered and accepted unchanged, the entry is dropped and BoxText offers
    // the new server; an edited name stays.
    const QString shown = page == Pop3Page ? found_.pop3.setting : found_.smtp.setting;
    std::optional<QString>& typed = typed_[page];
    if (typed && (*typed == QLatin1String("<none>") || (!shown.isEmpty() && *typed == shown))) typed.reset();
  }
  found_ = found;
  lookingFor_.clear();
}

QString SetupWizardLogic::FoundLine() const {
  if (!ServerPage()) return QString();
  if (!lookingFor_.isEmpty())
    return QStringLiteral("Looking for the mail servers of %1...").arg(lookingFor_);
  const bool smtp = page_ == SmtpPage;
  return FoundText(smtp ? found_.smtp : found_.pop3, found_.domain, smtp);
}

QString AddressRefusedText() {
  return QStringLiteral("This is not an e-mail address: it needs a name, \"@\" and a domain,") + CRLF +
         QStringLiteral("as in jsmith@example.com");
}

// Writes the answer of the current page into the session, without surrounding spaces, so it must
// run before the page number moves. On the password page an empty box with an OAuth2 provider
// selects that log-on and clears the password; otherwise password log-on is set.
void SetupWizardLogic::Store(const QString& box) {
  const QString v = box.trimmed();
  switch (page_) {
    case AddressPage: s_.Settings.ReplyAddress = v; break;
    case PasswordPage:
      if (oauth_ && v.isEmpty()) {
        s_.Settings.LogOn = kLogOnOAuth2;
        s_.Settings.OAuthProvider = oauth_->id;
        s_.CurrentPassword.clear();
      } else {
        s_.Settings.LogOn = kLogOnPassword;
        s_.CurrentPassword = v;
      }
      break;
    case NamePage: s_.Settings.RealName = v; break;
    case Pop3Page: s_.Settings.POP3 = v; break;
    case SmtpPage: s_.Settings.SMTP = v; break;
  }
}

// Returns false, with the page unchanged, when the answer is refused or the sign-in fails. From
// the page before the first it only steps forward, with no checks and nothing stored.
bool SetupWizardLogic::Next(const QString& box) {
  if (page_ >= 0) {
    // Kept before the checks, so that even a refused answer is remembered.
    if (page_ < PageCount) typed_[page_] = box;
    // Must precede the checks below: an empty box here asks for a browser sign-in, or goes on with
    // the one already made.
    if (SignInPage() && box.trimmed().isEmpty()) {
      if (!signedIn_ && !SignIn()) return false;
      Store(box);
      ++page_;
      return true;
    }
    // BoxText supplies this placeholder when nothing was typed or found, so getting it back means
    // the page was left unanswered.
    if (box == QLatin1String("<none>")) {
      prompts_.MsgBox(QStringLiteral("You must enter data before you continue"),
                      QStringLiteral("TORVEL - Error"), Buttons::OK, Icon::Question);
      return false;
    }
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    if (page_ == AddressPage && !address.match(box.trimmed()).hasMatch()) {
      prompts_.MsgBox(AddressRefusedText(), QStringLiteral("TORVEL - Error"), Buttons::OK,
                      Icon::Exclamation);
      return false;
    }
    if (page_ == AddressPage) {
      // The provider list says whether the address's provider signs in with OAuth2.
      const ProviderPreset* p = ProviderPresets::BuiltIn().ForDomain(AddressDomain(box));
      if (p && p->logon.compare(kLogOnOAuth2, Qt::CaseInsensitive) != 0) p = nullptr;
      // Going back and entering an address of another provider makes the earlier sign-in useless,
      // so its tokens are forgotten. An address with the same provider keeps it.
      if (p != oauth_ && signedIn_ && s_.Tokens) {
        s_.Tokens->Forget();
        signedIn_ = false;
      }
      oauth_ = p;
    }
    Store(box);
  }
  ++page_;
  return true;
}

bool SetupWizardLogic::SignIn() {
  if (!oauth_ || !s_.Tokens) return false;
  // Signs in with a copy, so the session's log-on settings stay as they were until Store runs for
  // the password page.
  UserSettings settings = s_.Settings;
  settings.LogOn = kLogOnOAuth2;
  settings.OAuthProvider = oauth_->id;
  QString error;
  if (!s_.Tokens->SignIn(settings, &error)) {
    prompts_.MsgBox(error, QStringLiteral("TORVEL - Sign In"), Buttons::OK, Icon::Exclamation);
    return false;
  }
  signedIn_ = true;
  return true;
}

// Covers a user who signed in, went back and typed an app password: the settings then no longer
// use OAuth2, and the tokens are dropped.
void SetupWizardLogic::DropUnusedSignIn() {
  if (!signedIn_ || UsesOAuth(s_.Settings) || !s_.Tokens) return;
  s_.Tokens->Forget();
  signedIn_ = false;
}

void SetupWizardLogic::Back(const QString& box) {
  if (page_ <= 0) return;
  if (page_ < PageCount) typed_[page_] = box;
  --page_;
}

fSetup::fSetup(Session& session, UserPrompts& prompts, QWidget* parent, const QHostAddress& nameserver)
    : QDialog(parent),
      logic_(session, prompts),
      discovery_(new ServerDiscovery(ProviderPresets::BuiltIn(), nameserver, this)) {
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
  // Names found in the DNS are shown as they came, as plain text.
  lblFound = new QLabel(this);
  lblFound->setTextFormat(Qt::PlainText);
  lblFound->setObjectName(QStringLiteral("lblFound"));
  lblFound->setWordWrap(true);
  lblFound->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblFound->setMinimumHeight(lblFound->fontMetrics().lineSpacing() * 2);
  button_back = new QPushButton(QStringLiteral("< Back"), this);
  button_back->setObjectName(QStringLiteral("button_back"));
  button_next = new QPushButton(QStringLiteral("Next >"), this);
  button_next->setObjectName(QStringLiteral("button_next"));
  button_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  button_cancel->setObjectName(QStringLiteral("button_cancel"));
  cmdSignIn = new QPushButton(QStringLiteral("Sign In..."), this);
  cmdSignIn->setObjectName(QStringLiteral("cmdSignIn"));
  cmdSignIn->hide();
  // Enter in the text box is "Next >" (and only that): no default button.
  for (QPushButton* b : {button_back, button_next, button_cancel, cmdSignIn}) {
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
  layout->addWidget(cmdSignIn, 0, Qt::AlignLeft);
  layout->addWidget(lblFound);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(460);

  connect(button_next, &QPushButton::clicked, this, &fSetup::OnNext);
  connect(frText, &QLineEdit::returnPressed, this, &fSetup::OnNext);
  connect(button_back, &QPushButton::clicked, this, &fSetup::OnBack);
  connect(cmdSignIn, &QPushButton::clicked, this, [this] {
    if (logic_.SignIn()) ShowPage();
  });
  connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(discovery_, &ServerDiscovery::Finished, this, &fSetup::OnFound);
}

// Accept and reject both end here, so the lookup is stopped and an unused sign-in dropped however
// the dialog closes.
void fSetup::done(int r) {
  discovery_->Cancel();
  logic_.DropUnusedSignIn();
  QDialog::done(r);
}

void fSetup::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Steps to the first page on the first show only; a later show keeps the page.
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
  // A longer text (the sign-in page) grows the window rather than being cut off.
  if (const int need = lbl->heightForWidth(lbl->width()); isVisible() && need > lbl->height())
    resize(width(), height() + need - lbl->height());
  frText->setEchoMode(logic_.PasswordBox() ? QLineEdit::Password : QLineEdit::Normal);
  // setText also clears the box's modified flag, which OnFound relies on to tell typing from text
  // set here.
  frText->setText(logic_.BoxText());
  cmdSignIn->setVisible(logic_.SignInPage() && !logic_.SignedIn());
  lblFound->setText(logic_.FoundLine());
  button_back->setEnabled(logic_.BackEnabled());
  frText->setFocus();
  frText->selectAll();
}

void fSetup::OnNext() {
  // Read before Next, which moves the page on.
  const bool address = logic_.Page() == SetupWizardLogic::AddressPage;
  const QString box = frText->text();
  if (!logic_.Next(box)) {
    frText->setFocus();
    return;
  }
  if (logic_.Finished()) {
    accept();
    return;
  }
  // The servers are looked for once per address domain; a lookup stopped by "< Back"
  // starts again.
  if (address) {
    const QString domain = AddressDomain(box);
    if (domain != discovery_->Result().domain || (!discovery_->Running() && !searched_)) {
      // Looking and the reset of searched_ come before Start, since after it they could wipe a
      // result already delivered.
      logic_.Looking(domain);
      searched_ = false;
      discovery_->Start(box.trimmed());
    }
  }
  ShowPage();
}

void fSetup::OnBack() {
  logic_.Back(frText->text());
  // Tested after the step back: the address can now change, so a running lookup is stopped.
  if (logic_.Page() == SetupWizardLogic::AddressPage && discovery_->Running()) discovery_->Cancel();
  ShowPage();
}

void fSetup::OnFound() {
  searched_ = true;
  // Must precede BoxText and FoundLine below, which read the finding stored here.
  logic_.Found(discovery_->Result());
  // A box the user has typed in keeps what was typed.
  if (logic_.ServerPage() && !frText->isModified()) {
    frText->setText(logic_.BoxText());
    frText->selectAll();
  }
  lblFound->setText(logic_.FoundLine());
}

}  // namespace torvel
