#pragma once
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "compose/Sending.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QTextEdit;
class QTimer;
class QToolBar;

namespace torvel {

class fProgress;

// "Send New Mail": the compose window. It holds what is written and attached; Send and
// Queue build the message from it afresh each time. Several may be open at once; the
// program's default one is reused, additional ones are discarded when they close.
class fNewMail : public QMainWindow, public SendView {
  Q_OBJECT
 public:
  explicit fNewMail(Composer& composer, QWidget* parent = nullptr);
  ~fNewMail() override;

  // The default compose window (created hidden on first use).
  static fNewMail* DefaultWindow(Composer& composer);
  // Shows the default window when it is not visible, else a new additional one.
  static fNewMail* OpenWindow(Composer& composer);
  // Every compose window that exists now.
  static QList<fNewMail*> Windows();
  // Moves the window off the places of the other compose windows on screen, one step
  // down and right each (OpenWindow does this after loading).
  void Cascade();
  // The address-book buttons: shows the address book modally; what is chosen there
  // goes into this window (box 0 To, 1 CC, 2 BCC by the menu chosen), whichever
  // compose window is the default one.
  void ShowAddressBook();

  // Adds addresses to To (0), CC (1) or BCC (2), after any text there (", " between).
  void AddRecipients(int box, const QStringList& addresses);

  // What the window holds now, as Send and Queue take it.
  Draft CurrentDraft() const;
  const QList<OutgoingAttachment>& Attachments() const { return attached_.Attachments; }
  Composer& composer() { return composer_; }
  bool IsDefault() const { return isDefault_; }
  QString RememberedFolder() const { return folder_; }

  // ---- commands ----
  void Send();
  void Queue();
  void AddAttachment();
  void DeleteAttachment();
  // Attaches a stored message file as "Original Message" (forward as attachment).
  void AttachMessageFile(const QString& path);
  void SetPlainText(bool plain);
  // The header lines that thread a reply under the message it answers.
  void SetThreadHeaders(const QStringList& lines) { threadHeaders_ = lines; }
  // Enables "send" and "&Send" by the To box (the timer's tick).
  void UpdateSendEnabled();

  // ---- controls (objectName = member name) ----
  QToolBar* Toolbar1;
  QToolBar* Toolbar2;
  QToolBar* Toolbar3;
  QComboBox* nTO;
  QComboBox* nCC;
  QComboBox* nBCC;
  QLineEdit* nSubject;
  QComboBox* cmbAttachments;
  QSlider* nPriority;
  QTextEdit* nMessage;
  QTimer* systimer;
  QLabel* lblTo;
  QLabel* lblCC;
  QLabel* lblBCC;
  QLabel* lblSubject;
  QLabel* lblAttachments;
  QLabel* lblPriority;

  QMenu* menu_file;
  QAction* menu_file_new;
  QAction* menu_file_address;
  QAction* menu_file_send;
  QAction* menu_file_queue;
  QAction* menu_file_print;
  QAction* menu_file_close;
  QMenu* menu_edit;
  QAction* menu_edit_add_attachment;
  QAction* menu_edit_delete_attachment;
  QMenu* menu_format;
  QAction* menu_format_font;
  QAction* menu_format_color;
  QMenu* menu_format_align;
  QAction* menu_format_align_left;
  QAction* menu_format_align_center;
  QAction* menu_format_align_right;
  QAction* menu_format_plain;
  QAction* menu_format_html;
  QAction* menu_format_encode;

  QAction* ToolbarButton(const QString& key) const;

  // SendView
  void ShowProgress(const QString& label) override;
  void SetProgress(qint64 done, qint64 total) override;
  void HideProgress() override;
  void FocusSubject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool HasContent() const;
  void Load();
  void Unload();
  void ResetForReuse();
  void FinishCommand(ComposeOutcome outcome);

  Composer& composer_;
  OutgoingMessage attached_;  // what is attached, and the boundary of the parts
  QStringList threadHeaders_;
  QString folder_;
  bool isDefault_ = false;
  bool done_ = false;
  QPointer<fProgress> progress_;
};

}  // namespace torvel
