#pragma once
#include <QString>

namespace torvel {

// The current user's settings, one field per per-user key, with the defaults a first
// load gives. Fields hold the stored text except the four converted numbers. Every
// field has its row in UserSettingsTable (core/SettingsTable.h), which load and save
// go by; the defaults here are the table's (a test holds them equal).
struct UserSettings {
  // \SERVER
  QString POP3 = QStringLiteral("Mail");
  QString SMTP = QStringLiteral("Mail");
  QString CheckEvery = QStringLiteral("10");
  QString CheckMail = QStringLiteral("False");
  QString LeaveMailOnServer = QStringLiteral("False");
  QString CheckOnStartup = QStringLiteral("False");
  QString GMT = QStringLiteral("+1000");
  // How the account logs on to its servers: "password" or "OAuth2" (a sign-in token of
  // its provider). For OAuth2: the provider (an id of the provider list) and, where the
  // list has no entry for it or they are to be replaced, its authorization and token
  // addresses, its scopes (separated by blanks) and the client id (and secret) this
  // program signs in as. No token is ever kept in the settings.
  QString LogOn = QStringLiteral("password");
  QString OAuthProvider;
  QString OAuthAuthorizationUrl;
  QString OAuthTokenUrl;
  QString OAuthScopes;
  QString OAuthClientId;
  QString OAuthClientSecret;
  // \USER INFO (user name and password live in Session)
  QString RealName = QStringLiteral("Post Haven");
  QString ReplyAddress;
  QString SignatureFile;
  QString CompanyName;
  QString RememberPassword = QStringLiteral("False");
  QString Authenticate = QStringLiteral("True");
  QString Secure = QStringLiteral("False");
  // \FOLDERS
  QString Fonts = QStringLiteral("Sans Serif");
  QString FontSize = QStringLiteral("10");
  qint16 LineWidth = 80;
  qint32 LinkColor = 16711680;
  qint32 TextColor = 0;
  QString FormatWhenRead = QStringLiteral("True");
  // "True": a message with a plain text and an HTML alternative is shown as plain text.
  QString PreferPlainText = QStringLiteral("False");
  QString SortOrder = QStringLiteral("Date");
  QString SortAscending = QStringLiteral("True");
  // \Miscellaneous
  QString AttachmentDirectory;
  QString NewMailSound = QStringLiteral("Chime.wav");
  QString PlayMailSound = QStringLiteral("False");
  QString ShowStatusWindow = QStringLiteral("True");
  QString EmptyTrashOnExit = QStringLiteral("True");
  QString ApplyRules = QStringLiteral("False");
  QString ApplySentRules = QStringLiteral("False");
  QString NewMailWindow = QStringLiteral("False");
  // \SEND
  QString SendRTF = QStringLiteral("False");
  QString ConfirmDelivery = QStringLiteral("False");
  QString ConfirmRead = QStringLiteral("False");
  QString ForwardReplyCharacter = QStringLiteral("> ");
  qint16 AttachmentEncoding = 0;
  QString ReplyAsAttachment = QStringLiteral("True");
  // \Sys Tray
  QString TrayFolder = QStringLiteral("Inbox");
  QString TrayReadOnly = QStringLiteral("True");
  // \PRINT
  QString PrintFormat = QStringLiteral("False");
  QString PrintAddressees = QStringLiteral("False");
  QString PrintMiscellaneous = QStringLiteral("False");
  QString PrintMessage = QStringLiteral("True");
  QString PrintFonts = QStringLiteral("Times New Roman");
  QString PrintFontSize = QStringLiteral("10");
};

}  // namespace torvel
