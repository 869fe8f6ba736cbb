#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

#include "rules/Rules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace torvel {

class Session;
class UserPrompts;

// The rule editor "Edit /Add Mail Filter" (modal): the criteria Subject, To, CC, From
// and Body, the folder, the forward address and the rule's name, each criterion and
// action with its check box, and Print. Typing into a field (To excepted) ticks its
// box. Save writes mail.rules (Mode "Add" appends, "Edit" replaces the rules of the
// same name) and closes; Cancel closes without writing.
class fRuleEdit : public QDialog {
  Q_OBJECT
 public:
  // folders: every folder path of the folder tree, in tree order (the combo's list).
  // listWindow: the rule list; the editor sits on its bottom edge, centred on it.
  fRuleEdit(Session& session, UserPrompts& prompts, const QStringList& folders,
            QWidget* listWindow = nullptr);

  QString Mode = QStringLiteral("Add");  // "Add" or "Edit"

  QLineEdit* rSubject;
  QLineEdit* rTo;
  QLineEdit* rCC;
  QLineEdit* rFrom;
  QLineEdit* rBody;
  QComboBox* rFolder;
  QLineEdit* rForward;
  QLineEdit* rName;
  QCheckBox* rCheckSubject;
  QCheckBox* rCheckTo;
  QCheckBox* rCheckCC;
  QCheckBox* rCheckFrom;
  QCheckBox* rCheckBody;
  QCheckBox* rCheckFolder;
  QCheckBox* rCheckForward;
  QCheckBox* rPrint;
  QPushButton* button_save;
  QPushButton* button_cancel;

  // Shows a rule: each field with text has its box ticked, an empty one its box
  // cleared.
  void Fill(const RuleRecord& rule);
  // The record Save writes: a field counts only while its box is ticked.
  RuleRecord BuildRecord() const;
  // The Save button. False (the editor stays open) when no folder is named or the
  // file cannot be written.
  bool Save();

  // The last entry of the folder list, "New Folder…": choosing it runs create (which
  // asks for a name and makes the folder; its path, or empty when none was made) and
  // puts the new folder into the list, chosen. Nothing chosen leaves the box as it was.
  void OfferNewFolder(std::function<QString()> create);
  static QString NewFolderEntry() { return QStringLiteral("New Folder…"); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FolderChosen(int index);

  Session& session_;
  UserPrompts& prompts_;
  QWidget* list_;
  std::function<QString()> createFolder_;
  QString folderText_;  // the folder box's text before "New Folder…" was chosen
};

// After a rule is added while "Apply Rules" is not "True": asks ApplyRulesQuestion
// (Yes, No; title "TORVEL - Filter Rules"); Yes sets "Apply Rules" to "True" and saves
// the settings (SaveUserSettings, as the Options dialog does). Answers whether rules
// are on afterwards; asks nothing when they already are.
bool OfferToApplyRules(Session& session, UserPrompts& prompts);
QString ApplyRulesQuestion();

// The rule list "Mail Filter Rules": a grid of the rules (flags, name) and the buttons
// Edit, Add, Delete and Exit. The grid is read afresh from mail.rules each time the
// window becomes active.
class fRules : public QDialog {
  Q_OBJECT
 public:
  // folderPaths gives the folder tree's paths each time the editor opens.
  fRules(Session& session, UserPrompts& prompts, std::function<QStringList()> folderPaths,
         QWidget* parent = nullptr);

  QTableWidget* RulesGrid;
  QPushButton* button_edit;
  QPushButton* button_add;
  QPushButton* button_delete;
  QPushButton* button_exit;

  // Reads mail.rules into the grid.
  void Refresh();
  // The buttons (and a double-click on the grid, which is Edit).
  void Add();
  void Edit();
  void Delete();

  // Opens the editor modally; tests replace it to drive the editor themselves.
  std::function<void(fRuleEdit& editor)> RunEditor;
  // Makes a folder the user names, for the editor's "New Folder…" (its path, or empty
  // when none was made). Unset, the editor offers no such entry.
  std::function<QString()> NewFolder;

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OpenEditor(const QString& mode, const RuleRecord* rule);
  void ApplyColumnWidths();

  Session& session_;
  UserPrompts& prompts_;
  std::function<QStringList()> folderPaths_;
};

}  // namespace torvel
