#pragma once
#include <QDialog>
#include <QStringList>

#include "rules/Rules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace torvel {

class Session;
class UserPrompts;

// The folders the rule windows offer, from the main window's folder tree.
class RuleFolders {
 public:
  virtual ~RuleFolders() = default;
  // Every folder path of the tree, in tree order, taken each time an editor opens.
  virtual QStringList FolderPaths() = 0;
  // Whether the editor offers "New Folder…" (MakeFolder makes one).
  virtual bool CanMakeFolder() { return false; }
  // Makes a folder the user names: its path, or empty when none was made.
  virtual QString MakeFolder() { return QString(); }
};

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

  // The last entry of the folder list, "New Folder…": choosing it runs the folders'
  // MakeFolder (which asks for a name and makes the folder) and puts the new folder
  // into the list, chosen. Nothing made leaves the box as it was.
  void OfferNewFolder(RuleFolders& folders);
  static QString NewFolderEntry() { return QStringLiteral("New Folder…"); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FolderChosen(int index);

  Session& session_;
  UserPrompts& prompts_;
  QWidget* list_;
  RuleFolders* createFolder_ = nullptr;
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
  // folders gives the folder tree's paths each time the editor opens, and the
  // editor's "New Folder…" when it can make one.
  fRules(Session& session, UserPrompts& prompts, RuleFolders& folders, QWidget* parent = nullptr);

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

 protected:
  // Runs the editor: modally.
  virtual void RunEditor(fRuleEdit& editor);
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OpenEditor(const QString& mode, const RuleRecord* rule);
  void ApplyColumnWidths();

  Session& session_;
  UserPrompts& prompts_;
  RuleFolders& folders_;
};

}  // namespace torvel
