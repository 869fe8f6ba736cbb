#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "reading/HtmlMessage.h"
#include "reading/HtmlText.h"
#include "transport/MailMessage.h"

class QFrame;
class QLabel;
class QPushButton;
class QTextDocument;
class QTextEdit;

namespace torvel {

class MailStore;
struct UserSettings;

// A stored colour setting ("Text Color", "Link Color") as a colour: the Windows value
// 0x00BBGGRR (16711680 is pure blue).
QColor WindowsColor(qint32 value);

// The viewer's formatting of a message text: the whole text in the user's font, size
// and text colour; e-mail addresses and "http://", "ftp://" and "news://" links in the
// link colour and bold; a text holding "ENCODED." wholly dark red and bold.
// FormatBodyInto formats a document in place; FormatBody returns the rich text (HTML).
void FormatBodyInto(QTextDocument* doc, const QString& text, const UserSettings& settings);
QString FormatBody(const QString& text, const UserSettings& settings);


// What a display asks of the window it is in. Each does nothing unless overridden.
class MessageDisplayActions {
 public:
  virtual ~MessageDisplayActions() = default;
  // The saved-message check of a text part (-1: the single-part body) of the message
  // being shown, with the record's Secure value; it may change the part's lines.
  virtual void CheckSecureMessage(MailMessage& message, int part, qint16 secure) {}
  // Puts the tray icon back to its plain state.
  virtual void TrayToPlain() {}
  // Shows or hides the status bar's "Attachment" panel.
  virtual void SetAttachmentPanelVisible(bool visible) {}
  // ShowMessage has filled the viewer, the header box and the attachments.
  virtual void Shown() {}
};

// The stored-message display: the header box mbMisc, the viewer mbText, the list of
// attachments of the message shown, saving an attachment and the message source. The
// message is read by value (MailStore::ReadStoredMessage).
class MessageDisplay : public QObject {
  Q_OBJECT
 public:
  // The viewer is given a MessageDocument, and the bar mbRemoteContent is put above it
  // in its parent's layout (the bar has no parent when the viewer has none).
  MessageDisplay(MailStore& store, QTextEdit* viewer, QTextEdit* header, QObject* parent = nullptr);
  ~MessageDisplay() override;

  // ---- wiring (nothing happens until set) ----
  MessageDisplayActions* Actions = nullptr;

  // ---- showing ----
  // Shows message number of CurrentFolder. An empty (negative) number does nothing.
  void ShowMessage(qint32 number);
  // Shows message number of folder (a message window shows its own folder's).
  void ShowMessage(const QString& folder, qint32 number);
  void ShowMessage(const QString& number);
  // Empties the viewer and the header box (the attachment list stays).
  void ClearViewer();
  // True while the viewer shows the message's HTML (not its plain text).
  bool ShowsHtml() const { return showsHtml_; }
  // The bar above the viewer that offers "Show remote content": shown only for an HTML
  // message that refers to remote images or style sheets (which were not loaded).
  QFrame* RemoteContentBar() const { return bar_; }
  // The viewer's plain text as built part by part (lines end in "\n").
  QString ViewerText() const { return plain_; }

  // ---- attachments ----
  // One line per attachment of the message shown: the part index, ". ", the name and
  // CRLF. Empty when no message is shown or it has no attachment.
  QString AttachmentList() const { return attachments_; }
  // The lines without their CRLF: the captions of the "Attachments" menu.
  QStringList AttachmentCaptions() const;
  // The attachments of the message shown with their sizes (of the decoded part, in
  // bytes, as near as the transport tells), in the order of AttachmentCaptions.
  struct AttachmentEntry {
    QString caption;  // as in AttachmentCaptions: index, ". ", name
    QString name;
    qint64 size = 0;
  };
  QList<AttachmentEntry> Attachments() const { return entries_; }
  // Saves the attachment of a caption after asking where; the name offered is the
  // attachment's name without any directory part. False when nothing was written.
  bool SaveAttachment(const QString& caption);
  // The name of the attachment last being saved (CurrentMessage's AttachmentPath).
  QString AttachmentPath;

  // ---- source ----
  // The message shown as text, as it is stored ("" when none is shown).
  QString MessageSource() const;

  // A safe file name out of an attachment's name: the text after its last "/" or "\";
  // "", "." and ".." give "".
  static QString SafeFileName(const QString& name);

 private:
  QString PartName(const QString& parameters) const;
  QString AttachmentName(const MailMessage::Fields& f, int index) const;
  void AddAttachment(const MailMessage& m, int part, int index);
  QList<AttachmentEntry> entries_;
  void AppendText(const QString& text);
  void Render();
  void RenderHtml(const SafeHtml& html, const HtmlBody& body);
  void ShowRemoteContent();
  void TellError(const QString& text) const;

  MailStore& store_;
  QTextEdit* viewer_;
  QTextEdit* header_;
  MessageDocument* document_ = nullptr;
  QFrame* bar_ = nullptr;
  QLabel* barText_ = nullptr;
  QPushButton* barButton_ = nullptr;
  bool showsHtml_ = false;
  QString plain_;
  QString attachments_;
  // Set while ShowMessage gathers the parts: the viewer is formatted once at the end.
  bool deferRender_ = false;
  // The message shown (its attachments are saved from it).
  QString shownFolder_;
  qint32 shownNumber_ = -1;
  std::optional<MailMessage> shown_;
};

}  // namespace torvel
