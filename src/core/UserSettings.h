#pragma once
#include <QString>

namespace torvel {

// The current user's settings, one field per per-user key. Fields hold the stored text
// except the four converted numbers. A new UserSettings holds the defaults of
// UserSettingsTable (core/SettingsTable.h), which lists every field.
struct UserSettings {
  UserSettings();

  // \SERVER
  QString POP3;
  QString SMTP;
  QString CheckEvery;
  QString CheckMail;
  QString LeaveMailOnServer;
  QString CheckOnStartup;
  QString GMT;
  // \USER INFO (user name and password live in Session)
  QString RealName;
  QString ReplyAddress;
  QString SignatureFile;
  QString CompanyName;
  QString RememberPassword;
  QString Authenticate;
  QString Secure;
  // \FOLDERS
  QString Fonts;
  QString FontSize;
  qint16 LineWidth;
  qint32 LinkColor;
  qint32 TextColor;
  QString FormatWhenRead;
  QString SortOrder;
  QString SortAscending;
  // \Miscellaneous
  QString AttachmentDirectory;
  QString NewMailSound;
  QString PlayMailSound;
  QString ShowStatusWindow;
  QString EmptyTrashOnExit;
  QString ApplyRules;
  QString ApplySentRules;
  QString NewMailWindow;
  // \SEND
  QString SendRTF;
  QString ConfirmDelivery;
  QString ConfirmRead;
  QString ForwardReplyCharacter;
  qint16 AttachmentEncoding;
  QString ReplyAsAttachment;
  // \Sys Tray
  QString TrayFolder;
  QString TrayReadOnly;
  // \PRINT
  QString PrintFormat;
  QString PrintAddressees;
  QString PrintMiscellaneous;
  QString PrintMessage;
  QString PrintFonts;
  QString PrintFontSize;
};

}  // namespace torvel
