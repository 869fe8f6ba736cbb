/*
 * Shows the user's settings on seven tabs and hands them back for saving. BuildTabs creates the
 * controls, LoadFields fills them from an OptionsFields, and Fields gathers them again for
 * ApplyOptions when OK is pressed. Some choices do not wait for OK: the colour, font, sound,
 * attachment directory and encoding controls write to s_.Settings as soon as they are used.
 * Signing in works on a copy of the settings, so it can be tried before saving.
 */
#include "shell/windows/fOptions.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/AccessTokens.h"
#include "shell/ProviderPresets.h"
#include "shell/windows/DialogPrompts.h"
#include "shell/windows/fDirectory.h"

namespace torvel {

namespace {

// Names a widget and returns it with its own type, so it can be created, named and assigned in one
// expression. The names matter: PerformOk looks up the field to correct by object name.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// The label has no parent yet; the page's layout gives it one. The buddy must already exist, so
// each control is created before its label.
QLabel* Label(const QString& text, const char* name, QWidget* buddy) {
  auto* l = Named(new QLabel(text), name);
  l->setBuddy(buddy);
  return l;
}

QPushButton* SmallButton(const QString& text, const char* name) {
  auto* b = Named(new QPushButton(text), name);
  // Keeps Enter in a text box from pressing the button, which QDialog does with auto-default
  // buttons.
  b->setAutoDefault(false);
  // Only the "..." buttons get a fixed width, the text plus 24 pixels for the frame; buttons with
  // words keep their natural size.
  if (text == QLatin1String("...")) b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  return b;
}

// A tab page: labels in the first column, controls in the second, small buttons in
// the third; everything kept at the top.
struct Page {
  // Page owns nothing itself: addTab gives the widget to the tab control, and the grid belongs to
  // the widget. A Page can therefore be a local variable that ends with BuildTabs.
  QWidget* widget = new QWidget;
  QGridLayout* grid = new QGridLayout(widget);
  // The next free grid row; Add and Whole each use one and move on.
  int row = 0;
  Page() { grid->setColumnStretch(1, 1); }
  // Without an extra the control spans columns 1 and 2. With one or two, they share a box in
  // column 2: the font row puts oFonts in column 1, and oFontSize with button_fonts in column 2.
  void Add(QLabel* label, QWidget* control, QWidget* extra = nullptr, QWidget* extra2 = nullptr) {
    if (label) grid->addWidget(label, row, 0);
    if (!extra) {
      grid->addWidget(control, row, 1, 1, 2);
    } else {
      grid->addWidget(control, row, 1);
      auto* h = new QHBoxLayout;
      h->addWidget(extra);
      if (extra2) h->addWidget(extra2);
      h->addStretch();
      grid->addLayout(h, row, 2);
    }
    ++row;
  }
  void Whole(QWidget* w) { grid->addWidget(w, row++, 0, 1, 3); }
  // Gives the spare height to the empty row below the last one, so it must come after the last Add
  // or Whole. The user page fills rows 0 to 7 and stretches row 8.
  void End() { grid->setRowStretch(row, 1); }
};

}  // namespace

// The order of the steps matters: the controls must exist before LoadFields fills them, and the
// signals are connected only after that.
fOptions::fOptions(Session& session, UserPrompts& prompts, MainWindowHost* host, QWidget* owner)
    : QDialog(owner), s_(session), prompts_(prompts), host_(host), owner_(owner) {
  setObjectName(QStringLiteral("fOptions"));
  setWindowTitle(QStringLiteral("Options"));
  BuildTabs();

  button_ok = SmallButton(QStringLiteral("OK"), "button_ok");
  button_ok->setMinimumWidth(90);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(button_ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addLayout(bottom);
  setMinimumSize(560, 400);

  // Runs before the connections below, so filling the controls neither marks the sort order as
  // changed, nor writes the encoding back, nor suggests a provider. LoadFields therefore calls
  // UpdateLogOn and UpdateEnabled itself.
  LoadFields();

  // Keys: Enter moves on as Tab does.
  for (QWidget* w : std::initializer_list<QWidget*>{oUserName, oPassword, oPOP3, oSMTP, oRealName, oReplyAddress,
                                                    oSignatureFile, oCompanyName, oFonts, oCheckEvery,
                                                    oRememberPassword, oLeaveMailOnServer})
    w->installEventFilter(this);
  // Watches the owner for a change of size, which closes this dialog (see eventFilter).
  if (owner_) owner_->installEventFilter(this);

  connect(button_ok, &QPushButton::clicked, this, &fOptions::PerformOk);
  connect(oCheckMail, &QCheckBox::toggled, this, &fOptions::UpdateEnabled);
  connect(cboLogOn, &QComboBox::currentIndexChanged, this, [this] {
    // A provider that suits the reply address is offered first.
    const ProviderPreset* p = ProviderPresets::BuiltIn().ForDomain(AddressDomain(oReplyAddress->text()));
    // Suggests only on a switch to OAuth2, while no provider is stored and the list holds the
    // suggested one; a stored choice is never replaced here.
    if (cboLogOn->currentIndex() == 1 && s_.Settings.OAuthProvider.isEmpty() && p &&
        cboOAuthProvider->findData(p->id) >= 0)
      cboOAuthProvider->setCurrentIndex(cboOAuthProvider->findData(p->id));
    UpdateLogOn();
  });
  connect(cmdSignIn, &QPushButton::clicked, this, &fOptions::SignInNow);
  connect(oReplyAttachment, &QCheckBox::toggled, this, &fOptions::UpdateEnabled);
  // Goes true on any change and stays true even if the user returns to the first choice;
  // ApplyOptions receives it along with the fields.
  connect(oSortOrder, &QComboBox::currentTextChanged, this, [this] { sortChanged_ = true; });
  for (int i = 0; i < 4; ++i)
    connect(oSendAtt[i], &QRadioButton::toggled, this, [this, i](bool on) {
      // toggled fires for the button switched off as well, so only the one switched on stores its
      // index, at once. "UUEncoded" stores 3.
      if (on) s_.Settings.AttachmentEncoding = qint16(i);
    });
  connect(button_signature, &QPushButton::clicked, this, &fOptions::PickSignature);
  connect(button_link, &QPushButton::clicked, this, [this] { PickColour(true); });
  connect(button_text, &QPushButton::clicked, this, [this] { PickColour(false); });
  connect(button_fonts, &QPushButton::clicked, this, [this] { PickFont(false); });
  connect(button_pfonts, &QPushButton::clicked, this, [this] { PickFont(true); });
  connect(button_sound, &QPushButton::clicked, this, &fOptions::PickSound);
  connect(button_test, &QPushButton::clicked, this, [this] {
    // Plays the stored setting, which PickSound updates when a file is chosen, not a path typed
    // into the box.
    PlaySound(s_.Settings.NewMailSound);
  });
  connect(button_attachment, &QPushButton::clicked, this, &fOptions::PickAttachmentDir);
}

// Creates the pages in tab order. Controls are made without a parent and get one when a layout
// takes them, so each control created here has to be placed on a page.
void fOptions::BuildTabs() {
  tabs = Named(new QTabWidget(this), "tabs");

  Page user;
  oUserName = Named(new QLineEdit, "oUserName");
  oPassword = Named(new QLineEdit, "oPassword");
  oPassword->setEchoMode(QLineEdit::Password);
  // 42 is the character code of "*", shown in place of the style's usual dot.
  oPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  oRealName = Named(new QLineEdit, "oRealName");
  oReplyAddress = Named(new QLineEdit, "oReplyAddress");
  oSignatureFile = Named(new QLineEdit, "oSignatureFile");
  button_signature = SmallButton(QStringLiteral("..."), "button_signature");
  oCompanyName = Named(new QLineEdit, "oCompanyName");
  oRememberPassword = Named(new QCheckBox(QStringLiteral("Remember Password")), "oRememberPassword");
  oSecure = Named(new QCheckBox(QStringLiteral("Secure Message Format")), "oSecure");
  user.Add(oUserNameLabel = Label(QStringLiteral("User Name:"), "oUserNameLabel", oUserName), oUserName);
  user.Add(oPasswordLabel = Label(QStringLiteral("Password:"), "oPasswordLabel", oPassword), oPassword);
  user.Add(oRealNameLabel = Label(QStringLiteral("Real Name:"), "oRealNameLabel", oRealName), oRealName);
  user.Add(oReplyAddressLabel = Label(QStringLiteral("Reply Address:"), "oReplyAddressLabel", oReplyAddress),
           oReplyAddress);
  user.Add(oSignatureFileLabel = Label(QStringLiteral("Signature File:"), "oSignatureFileLabel", oSignatureFile),
           oSignatureFile, button_signature);
  user.Add(oCompanyNameLabel = Label(QStringLiteral("Company Name:"), "oCompanyNameLabel", oCompanyName),
           oCompanyName);
  user.Whole(oRememberPassword);
  user.Whole(oSecure);
  user.End();
  tabs->addTab(user.widget, QStringLiteral("User information"));

  Page server;
  oPOP3 = Named(new QLineEdit, "oPOP3");
  oSMTP = Named(new QLineEdit, "oSMTP");
  oCheckMail = Named(new QCheckBox(QStringLiteral("Check Mail?")), "oCheckMail");
  oCheckEvery = Named(new QLineEdit, "oCheckEvery");
  oCheckEvery->setMaximumWidth(80);
  oMinsLabel = Named(new QLabel(QStringLiteral("Mins:")), "oMinsLabel");
  oCheckOnStartup = Named(new QCheckBox(QStringLiteral("Check Mail on Startup?")), "oCheckOnStartup");
  oLeaveMailOnServer = Named(new QCheckBox(QStringLiteral("Leave Mail On Server?")), "oLeaveMailOnServer");
  oGMTOffset = Named(new QLineEdit, "oGMTOffset");
  oGMTOffset->setMaximumWidth(120);
  server.Add(oPOP3Label = Label(QStringLiteral("POP3 mail server name:"), "oPOP3Label", oPOP3), oPOP3);
  server.Add(oSMTPLabel = Label(QStringLiteral("SMTP mail server name:"), "oSMTPLabel", oSMTP), oSMTP);
  cboLogOn = Named(new QComboBox, "cboLogOn");
  // The position counts as well as the data: LoadFields, Fields and UpdateLogOn take index 0 as
  // password and index 1 as OAuth2, so the two entries must keep this order.
  cboLogOn->addItem(QStringLiteral("Password"), kLogOnPassword);
  cboLogOn->addItem(QStringLiteral("Sign in with the provider (OAuth2)"), kLogOnOAuth2);
  server.Add(lblLogOn = Label(QStringLiteral("Log on with:"), "lblLogOn", cboLogOn), cboLogOn);
  cboOAuthProvider = Named(new QComboBox, "cboOAuthProvider");
  // Offers just the presets that log on with OAuth2. The name is shown and the id is kept as item
  // data, which is what Fields returns and findData searches.
  for (const ProviderPreset& p : ProviderPresets::BuiltIn().All())
    if (p.logon.compare(kLogOnOAuth2, Qt::CaseInsensitive) == 0) cboOAuthProvider->addItem(p.name, p.id);
  server.Add(lblOAuthProvider = Label(QStringLiteral("Provider:"), "lblOAuthProvider", cboOAuthProvider),
             cboOAuthProvider);
  txtOAuthClientId = Named(new QLineEdit, "txtOAuthClientId");
  txtOAuthClientId->setPlaceholderText(QStringLiteral("the one built into TORVEL"));
  server.Add(lblOAuthClientId = Label(QStringLiteral("OAuth2 client id:"), "lblOAuthClientId", txtOAuthClientId),
             txtOAuthClientId);
  cmdSignIn = SmallButton(QStringLiteral("Sign In..."), "cmdSignIn");
  // Whether a sign-in is held; the provider's name in it is plain text.
  lblSignedIn = Named(new QLabel, "lblSignedIn");
  lblSignedIn->setTextFormat(Qt::PlainText);
  lblSignedIn->setWordWrap(true);
  // The status text takes the control's place in a row without a label, with the button beside it.
  server.Add(nullptr, lblSignedIn, cmdSignIn);
  server.Whole(oCheckMail);
  {
    // Add takes a single control, so the number box and "Mins:" are packed into one borderless
    // widget; the stretch keeps them together at the left.
    auto* every = new QWidget;
    auto* h = new QHBoxLayout(every);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(oCheckEvery);
    h->addWidget(oMinsLabel);
    h->addStretch();
    server.Add(oCheckEveryLabel = Label(QStringLiteral("Check Mail Every:"), "oCheckEveryLabel", oCheckEvery),
               every);
  }
  server.Whole(oCheckOnStartup);
  server.Whole(oLeaveMailOnServer);
  {
    auto* gmt = new QWidget;
    auto* h = new QHBoxLayout(gmt);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(oGMTOffset);
    h->addStretch();
    server.Add(oGMTOffsetLabel = Label(QStringLiteral("Time offset (from GMT):"), "oGMTOffsetLabel", oGMTOffset),
               gmt);
  }
  server.End();
  tabs->addTab(server.widget, QStringLiteral("Server"));

  Page format;
  oLineLength = Named(new QLineEdit, "oLineLength");
  oFonts = Named(new QLineEdit, "oFonts");
  oFontSize = Named(new QLineEdit, "oFontSize");
  oFontSize->setMaximumWidth(60);
  button_fonts = SmallButton(QStringLiteral("..."), "button_fonts");
  button_link = SmallButton(QStringLiteral("Link"), "button_link");
  button_text = SmallButton(QStringLiteral("Text"), "button_text");
  oSortOrder = Named(new QComboBox, "oSortOrder");
  // LoadFields and Fields match and return these entries by their text, not by position, so
  // changing a text changes the value handed to ApplyOptions.
  oSortOrder->addItems({QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Sender")});
  oAsc = Named(new QRadioButton(QStringLiteral("Asc")), "oAsc");
  oDesc = Named(new QRadioButton(QStringLiteral("Desc")), "oDesc");
  fraFormat = Named(new QGroupBox(QStringLiteral("Format Message:")), "fraFormat");
  oFormatWhen1 = Named(new QRadioButton(QStringLiteral("Format Message when read (Save Space, but Slower)")),
                       "oFormatWhen1");
  oFormatWhen2 = Named(
      new QRadioButton(QStringLiteral("Format Message when retrived from server (Faster to read)")), "oFormatWhen2");
  {
    // Radio buttons exclude one another only among children of the same parent. The group box
    // keeps this pair apart from "Asc" and "Desc", which share a widget of their own further down.
    auto* v = new QVBoxLayout(fraFormat);
    v->addWidget(oFormatWhen1);
    v->addWidget(oFormatWhen2);
  }
  oPreferPlainText = Named(new QCheckBox(QStringLiteral("Prefer Plain Text")), "oPreferPlainText");
  oPreferPlainText->setToolTip(
      QStringLiteral("Show the plain text of a message that also has an HTML version"));
  // Wraps a control so that it stays at the left with at least the given width; placed directly in
  // the grid it could be stretched across the columns.
  auto fixed = [](QWidget* w, int width) {
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    w->setMinimumWidth(width);
    h->addWidget(w);
    h->addStretch();
    return box;
  };
  oLineLength->setMaximumWidth(80);
  format.Add(oLineLengthLabel = Label(QStringLiteral("Number of Chars per Line:"), "oLineLengthLabel", oLineLength),
             fixed(oLineLength, 60));
  format.Add(oFontsLabel = Label(QStringLiteral("Font Type:"), "oFontsLabel", oFonts), oFonts, oFontSize,
             button_fonts);
  format.Add(oLinkLabel = Label(QStringLiteral("HyperLink Color:"), "oLinkLabel", button_link),
             fixed(button_link, 90));
  format.Add(oTextLabel = Label(QStringLiteral("Text Color:"), "oTextLabel", button_text), fixed(button_text, 90));
  {
    auto* order = new QWidget;
    auto* h = new QHBoxLayout(order);
    h->setContentsMargins(0, 0, 0, 0);
    oSortOrder->setMinimumWidth(120);
    h->addWidget(oSortOrder);
    h->addSpacing(12);
    h->addWidget(oAsc);
    h->addWidget(oDesc);
    h->addStretch();
    format.Add(oSortOrderLabel = Label(QStringLiteral("Message Order:"), "oSortOrderLabel", oSortOrder), order);
  }
  format.Whole(fraFormat);
  format.Whole(oPreferPlainText);
  format.End();
  tabs->addTab(format.widget, QStringLiteral("Format"));

  Page misc;
  oAttachmentDir = Named(new QLineEdit, "oAttachmentDir");
  button_attachment = SmallButton(QStringLiteral("..."), "button_attachment");
  oMailArrived = Named(new QLineEdit, "oMailArrived");
  button_sound = SmallButton(QStringLiteral("..."), "button_sound");
  button_test = SmallButton(QStringLiteral("Test"), "button_test");
  oPlaySound = Named(new QCheckBox(QStringLiteral("Play Sound?")), "oPlaySound");
  oShowStatus = Named(new QCheckBox(QStringLiteral("Show Status Window?")), "oShowStatus");
  oEmptyTrash = Named(new QCheckBox(QStringLiteral("Empty Trash on Exit?")), "oEmptyTrash");
  oUseFilters = Named(new QCheckBox(QStringLiteral("Use Mail filters when retreiving mail?")), "oUseFilters");
  oFilterSent = Named(new QCheckBox(QStringLiteral("Use Mail filters on Sent Mail?")), "oFilterSent");
  oNewWindow = Named(new QCheckBox(QStringLiteral("New Mail Window")), "oNewWindow");
  misc.Add(oAttachmentDirLabel = Label(QStringLiteral("Save Attachments in:"), "oAttachmentDirLabel", oAttachmentDir),
           oAttachmentDir, button_attachment);
  misc.Add(oMailArrivedLabel = Label(QStringLiteral("Play Sound:"), "oMailArrivedLabel", oMailArrived),
           oMailArrived, button_sound, button_test);
  // The order in the list is the order of the rows on the page.
  for (QCheckBox* c : {oPlaySound, oShowStatus, oEmptyTrash, oUseFilters, oFilterSent, oNewWindow}) misc.Whole(c);
  misc.End();
  tabs->addTab(misc.widget, QStringLiteral("Miscellaneous"));

  Page tray;
  oTrayFolder = Named(new QLineEdit, "oTrayFolder");
  oTrayReadOnly = Named(new QCheckBox(QStringLiteral("Show Unread messages only?")), "oTrayReadOnly");
  // This label is long, so it gets a full row above its box instead of the narrow label column.
  oTrayFolderLabel = Label(QStringLiteral("Which folder to monitor in the system tray:"), "oTrayFolderLabel",
                           oTrayFolder);
  tray.Whole(oTrayFolderLabel);
  tray.Whole(oTrayFolder);
  tray.Whole(oTrayReadOnly);
  tray.End();
  tabs->addTab(tray.widget, QStringLiteral("System Tray"));

  Page send;
  oSendRTF = Named(new QCheckBox(QStringLiteral("Send Message as Rich Text (highlighting etc..)")), "oSendRTF");
  oConfirmDelivery = Named(new QCheckBox(QStringLiteral("Confirm Mail Delivery")), "oConfirmDelivery");
  oConfirmRead = Named(new QCheckBox(QStringLiteral("Confirm Mail Read")), "oConfirmRead");
  oReplyAttachment = Named(new QCheckBox(QStringLiteral("Send Forwarded messages as Attachment")),
                           "oReplyAttachment");
  ofrChar = Named(new QComboBox, "ofrChar");
  ofrChar->setEditable(true);
  // The box is editable, so these are only suggestions; the empty first entry lets the user choose
  // no mark at all.
  ofrChar->addItems({QString(), QStringLiteral("> "), QStringLiteral("-> ")});
  ofrChar->setMinimumWidth(90);
  fraEncoding = Named(new QGroupBox(QStringLiteral("Attachment Encoding")), "fraEncoding");
  {
    // The position in this list is the number stored in AttachmentEncoding, so the names cannot be
    // reordered without changing what stored settings mean.
    const QString names[4] = {QStringLiteral("Base 64"), QStringLiteral("BinHex40"),
                              QStringLiteral("Quoted-Printable"), QStringLiteral("UUEncoded")};
    auto* g = new QGridLayout(fraEncoding);
    for (int i = 0; i < 4; ++i) {
      oSendAtt[i] = new QRadioButton(names[i]);
      oSendAtt[i]->setObjectName(QStringLiteral("oSendAtt%1").arg(i));
      // Fills a grid two wide, row by row: button 2 lands in row 1, column 0, and button 3 beside
      // it.
      g->addWidget(oSendAtt[i], i / 2, i % 2);
    }
  }
  for (QCheckBox* c : {oSendRTF, oConfirmDelivery, oConfirmRead, oReplyAttachment}) send.Whole(c);
  ofrCharLabel = Label(QStringLiteral("Reply/Forward indicating Charater:"), "ofrCharLabel", ofrChar);
  send.Add(ofrCharLabel, fixed(ofrChar, 90));
  send.Whole(fraEncoding);
  send.End();
  tabs->addTab(send.widget, QStringLiteral("Send"));

  Page print;
  oPrintFormat = Named(new QCheckBox(QStringLiteral("Format Printed Message?")), "oPrintFormat");
  oPrintAddressees = Named(new QCheckBox(QStringLiteral("Print All Addressees?")), "oPrintAddressees");
  oPrintMisc = Named(new QCheckBox(QStringLiteral("Print Miscellaneous Information?")), "oPrintMisc");
  oPrintText = Named(new QCheckBox(QStringLiteral("Print Main Message?")), "oPrintText");
  oPFonts = Named(new QLineEdit, "oPFonts");
  oPFontSize = Named(new QLineEdit, "oPFontSize");
  oPFontSize->setMaximumWidth(60);
  button_pfonts = SmallButton(QStringLiteral("..."), "button_pfonts");
  for (QCheckBox* c : {oPrintFormat, oPrintAddressees, oPrintMisc, oPrintText}) print.Whole(c);
  print.Add(oPFontsLabel = Label(QStringLiteral("Font Type:"), "oPFontsLabel", oPFonts), oPFonts, oPFontSize,
            button_pfonts);
  print.End();
  tabs->addTab(print.widget, QStringLiteral("Print"));

  // Tabs count from 0 in the order they were added, so a page inserted before this one shifts the
  // number.
  tabs->setCurrentIndex(3);  // "Miscellaneous"
  // All seven tabs in view at once.
  tabs->setUsesScrollButtons(false);
  // Measured after the last addTab, because the tab bar's size hint covers only the tabs it has by
  // then; the 16 pixels are spare room.
  tabs->setMinimumWidth(tabs->tabBar()->sizeHint().width() + 16);
}

// Copies one OptionsFields into the controls; Fields is its counterpart, so a new option needs a
// line in both. It relies on the signals not being connected yet.
void fOptions::LoadFields() {
  const OptionsFields f = LoadOptionsFields(s_);
  oUserName->setText(f.UserName);
  oPassword->setText(f.Password);
  oRealName->setText(f.RealName);
  oReplyAddress->setText(f.ReplyAddress);
  oSignatureFile->setText(f.SignatureFile);
  oCompanyName->setText(f.CompanyName);
  oRememberPassword->setChecked(f.RememberPassword);
  oSecure->setChecked(f.Secure);
  oPOP3->setText(f.POP3);
  oSMTP->setText(f.SMTP);
  oCheckMail->setChecked(f.CheckMail);
  oCheckEvery->setText(f.CheckEvery);
  oCheckOnStartup->setChecked(f.CheckOnStartup);
  oLeaveMailOnServer->setChecked(f.LeaveMailOnServer);
  oGMTOffset->setText(f.GMTOffset);
  // A stored provider that is not among the presets is added under its own id. Without this, the
  // list would show another provider and OK would hand that one over for saving.
  if (!f.OAuthProvider.isEmpty() && cboOAuthProvider->findData(f.OAuthProvider) < 0)
    cboOAuthProvider->addItem(f.OAuthProvider, f.OAuthProvider);
  // findData returns -1 when there is no match, as with no stored provider, and max turns that
  // into the first entry.
  cboOAuthProvider->setCurrentIndex(std::max(0, cboOAuthProvider->findData(f.OAuthProvider)));
  txtOAuthClientId->setText(f.OAuthClientId);
  cboLogOn->setCurrentIndex(f.OAuth ? 1 : 0);
  UpdateLogOn();
  oLineLength->setText(f.LineLength);
  oFonts->setText(f.Fonts);
  oFontSize->setText(f.FontSize);
  // The buttons only display a colour; these two members hold the values that Fields returns.
  linkColour_ = f.LinkColor;
  textColour_ = f.TextColor;
  ShowColour(button_link, linkColour_);
  ShowColour(button_text, textColour_);
  // An order missing from the list is added, so that it can be selected and comes back from Fields
  // unchanged.
  if (oSortOrder->findText(f.SortOrder) < 0) oSortOrder->addItem(f.SortOrder);
  oSortOrder->setCurrentIndex(oSortOrder->findText(f.SortOrder));
  // Starts the record of the user's own changes afresh, after the list has been set by code.
  sortChanged_ = false;
  (f.Asc ? oAsc : oDesc)->setChecked(true);
  (f.FormatWhen1 ? oFormatWhen1 : oFormatWhen2)->setChecked(true);
  oPreferPlainText->setChecked(f.PreferPlainText);
  oAttachmentDir->setText(f.AttachmentDir);
  oMailArrived->setText(f.MailArrived);
  oPlaySound->setChecked(f.PlaySound);
  oShowStatus->setChecked(f.ShowStatus);
  oEmptyTrash->setChecked(f.EmptyTrash);
  oUseFilters->setChecked(f.UseFilters);
  oFilterSent->setChecked(f.FilterSent);
  oNewWindow->setChecked(f.NewWindow);
  oTrayFolder->setText(f.TrayFolder);
  oTrayReadOnly->setChecked(f.TrayReadOnly);
  oSendRTF->setChecked(f.SendRTF);
  oConfirmDelivery->setChecked(f.ConfirmDelivery);
  oConfirmRead->setChecked(f.ConfirmRead);
  oReplyAttachment->setChecked(f.ReplyAttachment);
  ofrChar->setEditText(f.frChar);
  // SendAtt is used directly as an index into the four buttons, so it must be 0 to 3.
  oSendAtt[f.SendAtt]->setChecked(true);
  oPrintFormat->setChecked(f.PrintFormat);
  oPrintAddressees->setChecked(f.PrintAddressees);
  oPrintMisc->setChecked(f.PrintMisc);
  oPrintText->setChecked(f.PrintText);
  oPFonts->setText(f.PFonts);
  oPFontSize->setText(f.PFontSize);
  UpdateEnabled();
}

// Reads the controls as they stand, with no checks and no writes to the session. Both PerformOk
// and SignInNow rely on that: one passes the result to ApplyOptions, the other uses it for a trial
// sign-in.
OptionsFields fOptions::Fields() const {
  OptionsFields f;
  f.UserName = oUserName->text();
  f.Password = oPassword->text();
  f.RealName = oRealName->text();
  f.ReplyAddress = oReplyAddress->text();
  f.SignatureFile = oSignatureFile->text();
  f.CompanyName = oCompanyName->text();
  f.RememberPassword = oRememberPassword->isChecked();
  f.Secure = oSecure->isChecked();
  f.POP3 = oPOP3->text();
  f.SMTP = oSMTP->text();
  f.CheckMail = oCheckMail->isChecked();
  f.CheckEvery = oCheckEvery->text();
  f.CheckOnStartup = oCheckOnStartup->isChecked();
  f.LeaveMailOnServer = oLeaveMailOnServer->isChecked();
  f.GMTOffset = oGMTOffset->text();
  f.OAuth = cboLogOn->currentIndex() == 1;
  // With a password log-on the stored provider is kept, because the disabled list may merely be
  // showing its first entry.
  f.OAuthProvider = f.OAuth ? cboOAuthProvider->currentData().toString() : s_.Settings.OAuthProvider;
  f.OAuthClientId = txtOAuthClientId->text().trimmed();
  f.LineLength = oLineLength->text();
  f.Fonts = oFonts->text();
  f.FontSize = oFontSize->text();
  // Taken from the members, since PickColour keeps them up to date and the buttons have no value
  // to read.
  f.LinkColor = linkColour_;
  f.TextColor = textColour_;
  f.SortOrder = oSortOrder->currentText();
  f.Asc = oAsc->isChecked();
  f.FormatWhen1 = oFormatWhen1->isChecked();
  f.PreferPlainText = oPreferPlainText->isChecked();
  f.AttachmentDir = oAttachmentDir->text();
  f.MailArrived = oMailArrived->text();
  f.PlaySound = oPlaySound->isChecked();
  f.ShowStatus = oShowStatus->isChecked();
  f.EmptyTrash = oEmptyTrash->isChecked();
  f.UseFilters = oUseFilters->isChecked();
  f.FilterSent = oFilterSent->isChecked();
  f.NewWindow = oNewWindow->isChecked();
  f.TrayFolder = oTrayFolder->text();
  f.TrayReadOnly = oTrayReadOnly->isChecked();
  f.SendRTF = oSendRTF->isChecked();
  f.ConfirmDelivery = oConfirmDelivery->isChecked();
  f.ConfirmRead = oConfirmRead->isChecked();
  f.ReplyAttachment = oReplyAttachment->isChecked();
  f.frChar = ofrChar->currentText();
  // The index of the checked button is the value; if none is checked, SendAtt keeps the default of
  // OptionsFields.
  for (int i = 0; i < 4; ++i)
    if (oSendAtt[i]->isChecked()) f.SendAtt = i;
  f.PrintFormat = oPrintFormat->isChecked();
  f.PrintAddressees = oPrintAddressees->isChecked();
  f.PrintMisc = oPrintMisc->isChecked();
  f.PrintText = oPrintText->isChecked();
  f.PFonts = oPFonts->text();
  f.PFontSize = oPFontSize->text();
  return f;
}

// Greys out controls that have no effect at present. Their contents stay and are still returned by
// Fields, so unticking and ticking a box again loses nothing.
void fOptions::UpdateEnabled() {
  const bool every = oCheckMail->isChecked();
  oCheckEvery->setEnabled(every);
  oCheckEveryLabel->setEnabled(every);
  oMinsLabel->setEnabled(every);
  // A message forwarded as an attachment is not quoted, so the quoting mark is available only
  // while that option is off.
  const bool frChar = !oReplyAttachment->isChecked();
  ofrChar->setEnabled(frChar);
  ofrCharLabel->setEnabled(frChar);
}

// Shows the colour on the button's own caption, by changing only the text colour in the button's
// palette.
void fOptions::ShowColour(QPushButton* b, qint32 stored) {
  const Rgb c = StoredColourToRgb(stored);
  QPalette p = b->palette();
  p.setColor(QPalette::ButtonText, QColor(c.r, c.g, c.b));
  b->setPalette(p);
}

void fOptions::PickColour(bool link) {
  // A reference, so the choice below updates the member that Fields later returns; link selects
  // the member, the setting and the button together.
  qint32& colour = link ? linkColour_ : textColour_;
  const Rgb c = StoredColourToRgb(colour);
  // On cancel the colour keeps its value, and the lines below just store and show the same one
  // again. A chosen colour goes into the session's settings at once, without waiting for OK.
  if (const std::optional<QColor> chosen = ChooseColour(QColor(c.r, c.g, c.b)))
    colour = RgbToStoredColour(chosen->red(), chosen->green(), chosen->blue());
  (link ? s_.Settings.LinkColor : s_.Settings.TextColor) = colour;
  ShowColour(link ? button_link : button_text, colour);
}

void fOptions::PickFont(bool print) {
  // References into the session's settings: assigning to them below stores the font at once, and
  // print decides between the message font and the printing font.
  QString& name = print ? s_.Settings.PrintFonts : s_.Settings.Fonts;
  QString& size = print ? s_.Settings.PrintFontSize : s_.Settings.FontSize;
  // Only the stored family is offered as the starting point; the stored size is not passed on.
  const std::optional<QFont> chosen = ChooseFont(QFont(name));
  if (!chosen) return;  // cancelled: the stored font stays as it is
  name = chosen->family();
  // The size is kept as text and may have a fraction: 12 points gives "12" and 10.5 gives "10.5".
  size = QString::number(chosen->pointSizeF());
  (print ? oPFonts : oFonts)->setText(name);
  (print ? oPFontSize : oFontSize)->setText(size);
}

void fOptions::PickSignature() {
  FileRequest r;
  r.kind = FileRequest::Open;
  r.title = QStringLiteral("Signature File");
  r.fileName = QStringLiteral("*.txt");
  r.filter = QStringLiteral("text(*.txt) (*.txt)");
  // Fills in the box only; unlike PickSound it leaves the settings alone, so the choice counts
  // once OK applies the fields.
  if (const std::optional<QString> file = prompts_.ChooseFile(r)) oSignatureFile->setText(*file);
}

void fOptions::PickSound() {
  FileRequest r;
  r.kind = FileRequest::Open;
  r.title = QStringLiteral("New Mail Sound");
  r.fileName = QStringLiteral("*.wav");
  r.filter = QStringLiteral("Waves(*.wav,) (*.wav)");
  const std::optional<QString> file = prompts_.ChooseFile(r);
  if (!file) return;
  // Stored at once, so that the Test button plays the new file before OK is pressed. A cancelled
  // choice has already returned above, leaving both setting and box alone.
  s_.Settings.NewMailSound = *file;
  oMailArrived->setText(*file);
}

std::optional<QColor> fOptions::ChooseColour(const QColor& preset) {
  const QColor c = QColorDialog::getColor(preset, this);
  // QColorDialog reports a cancel as an invalid colour, which becomes nullopt for PickColour.
  if (!c.isValid()) return std::nullopt;
  return c;
}

std::optional<QFont> fOptions::ChooseFont(const QFont& preset) {
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, preset, this);
  // The flag is needed because QFontDialog returns the preset font on cancel, which could not be
  // told from choosing that same font.
  if (!ok) return std::nullopt;
  return f;
}

void fOptions::PlaySound(const QString& path) { PlayWaveFile(path); }

void fOptions::RunAttachmentLocation() {
  fDirectory dlg(s_, prompts_, this);
  dlg.exec();
}

// fDirectory works on the setting itself, so the box is refreshed from there whichever way that
// window closed: OK leaves the new directory, Cancel the earlier one. Text typed into the box
// beforehand is replaced.
void fOptions::PickAttachmentDir() {
  RunAttachmentLocation();
  oAttachmentDir->setText(s_.Settings.AttachmentDirectory);
}

// Leaves the decision to ApplyOptions: Saved and NotSaved both close the window, with different
// results, while Stay keeps it open and takes the user to the field named in bad.
void fOptions::PerformOk() {
  QString bad;
  switch (ApplyOptions(s_, prompts_, host_, Fields(), sortChanged_, &bad)) {
    case OptionsOutcome::Saved: accept(); return;
    case OptionsOutcome::NotSaved: reject(); return;
    case OptionsOutcome::Stay: break;
  }
  // bad is compared with the object names given in BuildTabs, so a renamed widget would no longer
  // be found and the user would be left without a hint.
  if (auto* w = findChild<QWidget*>(bad)) {
    // The field may be on another tab. Its page is brought to the front first, because a widget on
    // a hidden page cannot take the keyboard focus yet.
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->isAncestorOf(w)) tabs->setCurrentIndex(i);
    w->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
  }
}

void fOptions::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!centred_) {
    centred_ = true;
    // Given no window to centre over, it uses the middle of the screen, even when there is an
    // owner; only the first show does this.
    CentreWindow(this);
  }
}

// Serves two kinds of watched object: the owner, for its size, and the input controls listed in
// the constructor, for Enter.
bool fOptions::eventFilter(QObject* o, QEvent* e) {
  // Resizing the owner while this dialog is open closes it as a cancel would. Returning false lets
  // the owner still handle its own resize.
  if (o == owner_ && e->type() == QEvent::Resize && isVisible()) {
    reject();
    return false;
  }
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Key_Return is the main key and Key_Enter the one on the number pad. Returning true stops the
    // key here, so the control does not handle it as well.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// Runs the dialog modally and returns when it closes. The result is not passed on, so callers
// cannot tell OK from cancel; owner may be null.
void RunOptionsDialog(Session& session, UserPrompts& prompts, MainWindowHost* host, QWidget* owner) {
  fOptions dlg(session, prompts, host, owner);
  dlg.exec();
}

}  // namespace torvel

namespace torvel {

// Matches the Server and User tabs to the chosen kind of log-on. The provider controls and the
// password controls are enabled in turn, never both, and the sign-in status is cleared for a
// password account.
void fOptions::UpdateLogOn() {
  const bool oauth = cboLogOn->currentIndex() == 1;
  for (QWidget* w : std::initializer_list<QWidget*>{lblOAuthProvider, cboOAuthProvider, lblOAuthClientId,
                                                    txtOAuthClientId, cmdSignIn, lblSignedIn})
    w->setEnabled(oauth);
  // An account that signs in through its provider has no password here.
  oPassword->setEnabled(!oauth);
  oPasswordLabel->setEnabled(!oauth);
  oRememberPassword->setEnabled(!oauth);
  if (!oauth) {
    lblSignedIn->clear();
    return;
  }
  // Looks at the stored settings, not at the list: an account still stored with a password log-on
  // reads as not signed in, even just after OAuth2 has been selected here.
  const bool signedIn = s_.Tokens && UsesOAuth(s_.Settings) && s_.Tokens->HasGrant();
  lblSignedIn->setText(signedIn ? QStringLiteral("Signed in.")
                                : QStringLiteral("Not signed in yet: sign in now, or at the first log-on."));
}

void fOptions::SignInNow() {
  // The sign-in is made for the fields as they stand; the settings change only on OK.
  UserSettings settings = s_.Settings;
  const OptionsFields f = Fields();
  // Forced on the copy, because the stored account may still use a password until OK is pressed.
  settings.LogOn = kLogOnOAuth2;
  settings.OAuthProvider = f.OAuthProvider;
  settings.OAuthClientId = f.OAuthClientId;
  QString error;
  // Without a token store there is nothing to sign in with, and the button does nothing.
  if (!s_.Tokens) return;
  if (!s_.Tokens->SignIn(settings, &error)) {
    prompts_.MsgBox(error, QStringLiteral("TORVEL - Sign In"), Buttons::OK, Icon::Exclamation);
    return;
  }
  // Written directly instead of through UpdateLogOn, which checks the stored settings and could
  // still say "Not signed in yet" before OK.
  lblSignedIn->setText(QStringLiteral("Signed in to %1.").arg(cboOAuthProvider->currentText()));
}

}  // namespace torvel
