#pragma once
#include <QString>
#include <QWidget>
#include <memory>

class QPushButton;
class QTextEdit;

namespace torvel {

class MailStore;
class MessageDisplay;
class MessageDisplayActions;

// What a message window asks of the main window.
class MessageWindowActions {
 public:
  virtual ~MessageWindowActions() = default;
  // Reply or forward ("reply", "forward") to the message of folder.
  virtual void Reply(const QString& folder, qint32 number, const QString& action) = 0;
  // Prints the message.
  virtual void Print(const QString& folder, qint32 number) = 0;
  // The message was marked read by showing it here.
  virtual void MarkedRead(const QString& folder, qint32 number) = 0;
  // A message of the folder left it (Delete): the main window lists it again.
  virtual void FolderChanged(const QString& folder) = 0;
};

// A stored message in a window of its own (Enter or a double click on a list row),
// with Reply, Forward, Delete, Print and Previous/Next. The window holds the folder
// and the number of its message, not a row of the list, so it keeps its message when
// the list is filled again, sorted or changed. Previous and Next walk the folder in
// the order the list shows it (the user's sort settings).
class fMessage : public QWidget {
  Q_OBJECT
 public:
  // The window's display asks displayActions (may be null) what the main window's asks
  // of it; the window's commands go to actions.
  fMessage(MailStore& store, MessageWindowActions& actions, MessageDisplayActions* displayActions,
           QWidget* parent = nullptr);
  ~fMessage() override;

  // Shows message number of folder and marks it read.
  void ShowMessage(const QString& folder, qint32 number);
  QString Folder() const { return folder_; }
  qint32 Number() const { return number_; }
  // The messages before and after this one in list order (-1: none, or this message
  // is no longer in its folder).
  qint32 PreviousNumber() const;
  qint32 NextNumber() const;

  // The buttons' commands.
  void ShowNext();
  void ShowPrevious();
  // Moves the message to Trash and shows the next one (the previous one at the end of
  // the folder); closes when the folder has no other.
  void DeleteMessage();

  MessageDisplay& Display() { return *display_; }

  QTextEdit* fHeader = nullptr;  // the header box, as the main window's
  QTextEdit* fText = nullptr;    // the message text
  QPushButton* button_reply = nullptr;
  QPushButton* button_forward = nullptr;
  QPushButton* button_delete = nullptr;
  QPushButton* button_print = nullptr;
  QPushButton* button_previous = nullptr;
  QPushButton* button_next = nullptr;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  // The folder's numbers in list order.
  QList<qint32> ListOrder() const;
  qint32 Neighbour(int step) const;
  void UpdateButtons();

  MailStore& store_;
  MessageWindowActions& actions_;
  std::unique_ptr<MessageDisplay> display_;
  QString folder_;
  qint32 number_ = -1;
};

}  // namespace torvel
