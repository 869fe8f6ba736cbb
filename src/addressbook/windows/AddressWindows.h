#pragma once
#include <QDialog>
#include <QPointer>
#include <optional>

#include "addressbook/AddressBook.h"
#include "addressbook/windows/AddressBookHost.h"
#include "shell/windows/DialogPrompts.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace torvel {

class DialogPrompts;
class fAddressBook;
class Session;
class UserPrompts;

// "Add New Address" (modal): the boxes E-Mail Address, Real Name, Alias and Group,
// Save and Cancel, and a red status line that shows why Save refused for two seconds.
// The right mouse button in the Group box offers the user's groups.
class fAddAddress : public QDialog {
  Q_OBJECT
 public:
  // bookWindow: the address book window; the dialog sits on its bottom edge, centred
  // on it. Without one it is centred over its parent or the screen.
  fAddAddress(const Session& session, const AddressForm& initial, QWidget* parent = nullptr,
              QWidget* bookWindow = nullptr);

  QLineEdit* aAddress;
  QLineEdit* aName;
  QLineEdit* aAlias;
  QLineEdit* aGroup;
  QLabel* aStatus;
  QPushButton* button_save;
  QPushButton* button_cancel;
  QMenu* Groups;          // "Groups": one entry per group, or the single entry "Group"
  QTimer* TimerStatus;    // hides the status line after 2000 ms

  // The boxes' texts.
  AddressForm Form() const;
  // Save: closes with the form when CheckAddressForm accepts it, else shows the reason.
  bool Save();
  // A choice of the Groups menu: the caption goes to the Group box, after ";" when the
  // box holds text.
  void AddGroup(const QString& caption);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPointer<QWidget> book_;
};

// Opens the add-address window modally: the form saved or nullopt when cancelled.
// The dialog prompts of the program open it through this.
std::optional<AddressForm> RunAddAddressWindow(const Session& session, const AddressForm& initial,
                                               QWidget* parent = nullptr, QWidget* bookWindow = nullptr);
// The add-address window the program's dialog prompts ask with: on the address book
// window's bottom edge when that is the active window, else over the active window or
// the prompts' parent.
class AddAddressDialog : public AddAddressWindow {
 public:
  explicit AddAddressDialog(const Session& session) : session_(session) {}
  std::optional<AddressForm> Run(QWidget* parent, const AddressForm& initial) override;

 private:
  const Session& session_;
};

// "Group List" (modal): the group names, one a line. Closing stores the non-empty
// lines as the group list; a name longer than a group slot is refused and the window
// stays open. A double-click on a word puts it, followed by ";", into the address
// book's current row's groups.
class fGroups : public QDialog {
  Q_OBJECT
 public:
  fGroups(Session& session, UserPrompts& prompts, fAddressBook* book = nullptr);

  QLabel* gLabel;
  QPlainTextEdit* gList;

  // The names in the box: its non-empty lines, trimmed, in order.
  QStringList Names() const;
  // Stores the names; false (nothing stored) when one is too long (the user is told).
  bool Store();

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  Session& session_;
  UserPrompts& prompts_;
  QPointer<fAddressBook> book_;
};

// "Address Book": the entries of address.bok in a grid (E-Mail Name, Name, Alias,
// Group), refilled each time the window becomes active; New, Edit and Delete Address;
// Options, Groups; a double-click or the "Mail To" menu puts the row's recipient into
// the default compose window.
class fAddressBook : public QWidget {
  Q_OBJECT
 public:
  // host: the compose window's side; null while there is none (Mail To does nothing).
  fAddressBook(Session& session, UserPrompts& prompts, AddressBookHost* host = nullptr,
               QWidget* parent = nullptr);

  QMenuBar* menuBar;
  QAction* menu_address_new;
  QAction* menu_address_edit;
  QAction* menu_address_delete;
  QAction* menu_options_groups;
  QTableWidget* fGrid;
  QMenu* MailTo;  // "Mail To": To:, CC:, Bcc:
  QAction* menu_mailto_to;
  QAction* menu_mailto_cc;
  QAction* menu_mailto_bcc;

  void SetHost(AddressBookHost* host) { host_ = host; }

  // Reads address.bok into the grid (cleared first, so an emptied book shows empty).
  void FillAddressGrid();
  // The commands. New and Edit ask through the prompts' add-address window.
  void NewAddress();
  void EditAddress();
  void DeleteAddress();
  void ShowGroups();
  // Adds the current row's recipient to a box of the default compose window.
  void MailCurrentTo(AddressBookHost::Box box);
  // The current row's recipient: name, " <", address, ">" or the address alone.
  QString CurrentRecipient() const;
  // Appends word and ";" to the current row's Group column (the group list's
  // double-click); it reaches the book when the row is next edited and saved.
  void AppendGroupToCurrentRow(const QString& word);


 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Report(const QString& error);
  void StoreForm(const AddressForm& form);
  AddressForm CurrentForm() const;
  void ApplyColumnWidths();
  QByteArray BookFingerprint() const;

  Session& session_;
  UserPrompts& prompts_;
  AddressBookHost* host_;
  bool placed_ = false;
  QByteArray shown_;  // fingerprint of the book the grid shows
};

}  // namespace torvel
