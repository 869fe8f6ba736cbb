#pragma once
#include <QDialog>
#include <optional>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "shell/ServerDiscovery.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace torvel {

// The pages of the new-user wizard: what each shows and where its answer goes. The
// address comes first, so that the servers can be looked for while the user goes on.
class SetupWizardLogic {
 public:
  SetupWizardLogic(Session& session, UserPrompts& prompts) : s_(session), prompts_(prompts) {}
  static constexpr int PageCount = 5;
  enum Pages { AddressPage = 0, PasswordPage, NamePage, Pop3Page, SmtpPage };

  int Page() const { return page_; }  // -1 before the first "Next >"
  QString LabelText() const;
  // The box's text when the page is shown: what was typed there before (Back keeps it),
  // else on a server page the server found for the address, else "<none>" (empty on
  // the password page).
  QString BoxText() const;
  bool PasswordBox() const { return page_ == PasswordPage; }
  // The password page of an address whose provider signs in with OAuth2 (the provider
  // list says so): the user signs in in the browser ("Next >" with the box left empty),
  // or types a password the provider made for mail programs (an app password).
  bool SignInPage() const { return page_ == PasswordPage && oauth_; }
  const ProviderPreset* SignInProvider() const { return oauth_; }
  bool SignedIn() const { return signedIn_; }
  // The browser sign-in for the address's provider (Session::Tokens). On failure the
  // user is told why and false returned.
  bool SignIn();
  // A sign-in made in the wizard that its settings do not use is given up (when the
  // wizard closes).
  void DropUnusedSignIn();
  bool BackEnabled() const { return page_ > 0; }
  bool ServerPage() const { return page_ == Pop3Page || page_ == SmtpPage; }

  // The servers looked for (domain) or found for the address: the server pages show
  // them. A server the user took unchanged gives way to a new finding.
  void Looking(const QString& domain);
  void Found(const DiscoveredServers& found);
  // The line under a server page's box: where its server came from, or that the
  // servers are being looked for. Empty on the other pages.
  QString FoundLine() const;

  // "Next >" with box in the text box. Returns false when the wizard stays on the page
  // (the box held "<none>", or the address page something that is no address); true
  // otherwise. Finished() after the SMTP page.
  bool Next(const QString& box);
  // "< Back" with box in the text box: the page before, the box's text kept for when
  // the page is shown again.
  void Back(const QString& box);
  bool Finished() const { return page_ >= PageCount; }

 private:
  void Store(const QString& box);
  Session& s_;
  UserPrompts& prompts_;
  int page_ = -1;
  std::optional<QString> typed_[PageCount];
  QString lookingFor_;         // the domain being looked up; empty when none
  DiscoveredServers found_;
  const ProviderPreset* oauth_ = nullptr;  // the address's provider when it signs in with OAuth2
  bool signedIn_ = false;
};

// The wizard's answer to an address without a name, "@" and a domain.
QString AddressRefusedText();

// The new-user wizard window, "TORVEL - New User".
// After the address page it looks for the address's servers (ServerDiscovery, asking
// nameserver; null, as the program leaves it: the system's resolver).
class fSetup : public QDialog {
  Q_OBJECT
 public:
  fSetup(Session& session, UserPrompts& prompts, QWidget* parent = nullptr,
         const QHostAddress& nameserver = QHostAddress());

  QLabel* lbl;
  QLineEdit* frText;
  QLabel* lblFound;  // where the server shown came from
  QPushButton* button_back;
  QPushButton* button_next;
  QPushButton* button_cancel;
  QPushButton* cmdSignIn;  // on the sign-in page, under the box

  SetupWizardLogic& Logic() { return logic_; }
  ServerDiscovery& Discovery() { return *discovery_; }

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowPage();
  void OnNext();
  void OnBack();
  void OnFound();
  SetupWizardLogic logic_;
  ServerDiscovery* discovery_;
  bool searched_ = false;  // the discovery of Result().domain ran to its end
};

}  // namespace torvel
