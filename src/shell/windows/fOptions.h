#pragma once
#include <QColor>
#include <QDialog>
#include <QFont>
#include <optional>

#include "shell/OptionsLogic.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace torvel {

// The Options dialog, "Options": every setting of the logged-in user on seven tabs.
// Opens on "Miscellaneous" with the fields loaded from the settings in memory; "OK"
// applies and saves them (ApplyOptions); the close box discards the fields. The small
// buttons (colours, fonts, sound file, attachment directory, encoding) change the
// settings in memory at once. The dialog closes when the window it was opened over
// changes its size.
class fOptions : public QDialog {
  Q_OBJECT
 public:
  // host: the main window (timer, message list); null while there is none (a new
  // account at start-up). owner: the window whose resizing closes the dialog.
  fOptions(Session& session, UserPrompts& prompts, MainWindowHost* host,
           QWidget* owner = nullptr);

  QTabWidget* tabs;
  // User information
  QLabel *oUserNameLabel, *oPasswordLabel, *oRealNameLabel, *oReplyAddressLabel,
      *oSignatureFileLabel, *oCompanyNameLabel;
  QLineEdit *oUserName, *oPassword, *oRealName, *oReplyAddress, *oSignatureFile, *oCompanyName;
  QPushButton* button_signature;
  QCheckBox *oRememberPassword, *oSecure;
  // Server
  QLabel *oPOP3Label, *oSMTPLabel, *oCheckEveryLabel, *oMinsLabel, *oGMTOffsetLabel;
  QLineEdit *oPOP3, *oSMTP, *oCheckEvery, *oGMTOffset;
  QCheckBox *oCheckMail, *oCheckOnStartup, *oLeaveMailOnServer;
  // Log-on: the method, the provider and client id of an OAuth2 sign-in, the sign-in
  // itself and whether it was made.
  QLabel *lblLogOn, *lblOAuthProvider, *lblOAuthClientId, *lblSignedIn;
  QComboBox *cboLogOn, *cboOAuthProvider;
  QLineEdit* txtOAuthClientId;
  QPushButton* cmdSignIn;
  // Format
  QLabel *oLineLengthLabel, *oFontsLabel, *oLinkLabel, *oTextLabel, *oSortOrderLabel;
  QLineEdit *oLineLength, *oFonts, *oFontSize;
  QPushButton *button_fonts, *button_link, *button_text;
  QComboBox* oSortOrder;
  QRadioButton *oAsc, *oDesc;
  QGroupBox* fraFormat;
  QRadioButton *oFormatWhen1, *oFormatWhen2;
  QCheckBox* oPreferPlainText;
  // Miscellaneous
  QLabel *oAttachmentDirLabel, *oMailArrivedLabel;
  QLineEdit *oAttachmentDir, *oMailArrived;
  QPushButton *button_attachment, *button_sound, *button_test;
  QCheckBox *oPlaySound, *oShowStatus, *oEmptyTrash, *oUseFilters, *oFilterSent, *oNewWindow;
  // System Tray
  QLabel* oTrayFolderLabel;
  QLineEdit* oTrayFolder;
  QCheckBox* oTrayReadOnly;
  // Send
  QCheckBox *oSendRTF, *oConfirmDelivery, *oConfirmRead, *oReplyAttachment;
  QLabel* ofrCharLabel;
  QComboBox* ofrChar;
  QGroupBox* fraEncoding;
  QRadioButton* oSendAtt[4];
  // Print
  QCheckBox *oPrintFormat, *oPrintAddressees, *oPrintMisc, *oPrintText;
  QLabel* oPFontsLabel;
  QLineEdit *oPFonts, *oPFontSize;
  QPushButton* button_pfonts;

  QPushButton* button_ok;

  // The fields as the controls hold them now.
  OptionsFields Fields() const;
  // Whether the user changed "Message Order:" since the dialog opened.
  bool SortOrderChanged() const { return sortChanged_; }
  // "OK".
  void PerformOk();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

  // The system dialogs behind the small buttons (nullopt: cancelled), the sound of
  // "Test" and the "..." of the attachment directory (the Attachment Location window).
  virtual std::optional<QColor> ChooseColour(const QColor& preset);
  virtual std::optional<QFont> ChooseFont(const QFont& preset);
  virtual void PlaySound(const QString& path);
  virtual void RunAttachmentLocation();

 private:
  void BuildTabs();
  void LoadFields();
  void UpdateEnabled();
  void ShowColour(QPushButton* b, qint32 stored);
  void PickColour(bool link);
  void PickFont(bool print);
  void PickSignature();
  void PickSound();
  void PickAttachmentDir();
  void UpdateLogOn();
  void SignInNow();

  Session& s_;
  UserPrompts& prompts_;
  MainWindowHost* host_;
  QWidget* owner_;
  qint32 linkColour_ = 0, textColour_ = 0;
  bool sortChanged_ = false;
  bool centred_ = false;
};

// Opens the Options dialog modally over owner.
void RunOptionsDialog(Session& session, UserPrompts& prompts, MainWindowHost* host,
                      QWidget* owner);

}  // namespace torvel
