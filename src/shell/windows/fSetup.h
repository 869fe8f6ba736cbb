#pragma once
#include <QDialog>
#include <optional>

#include "core/Session.h"
#include "core/UserPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace torvel {

// The pages of the new-user wizard: what each shows and where its answer goes.
class SetupWizardLogic {
 public:
  SetupWizardLogic(Session& session, UserPrompts& prompts) : s_(session), prompts_(prompts) {}
  static constexpr int PageCount = 5;

  int Page() const { return page_; }  // -1 before the first "Next >"
  QString LabelText() const;
  // The box's text when the page is shown: what was typed there before (Back keeps it),
  // else "<none>" (empty on the password page).
  QString BoxText() const;
  bool PasswordBox() const { return page_ == 0; }
  bool BackEnabled() const { return page_ > 0; }

  // "Next >" with box in the text box. Returns false when the wizard stays on the page
  // (the box held "<none>", or the address page something that is no address); true
  // otherwise. Finished() after page 4.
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
};

// The wizard's answer to an address without a name, "@" and a domain.
QString AddressRefusedText();

// The new-user wizard window, "TORVEL - New User".
class fSetup : public QDialog {
  Q_OBJECT
 public:
  fSetup(Session& session, UserPrompts& prompts, QWidget* parent = nullptr);

  QLabel* lbl;
  QLineEdit* frText;
  QPushButton* button_back;
  QPushButton* button_next;
  QPushButton* button_cancel;

  SetupWizardLogic& Logic() { return logic_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowPage();
  void OnNext();
  void OnBack();
  SetupWizardLogic logic_;
};

}  // namespace torvel
