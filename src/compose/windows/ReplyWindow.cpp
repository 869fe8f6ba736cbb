/*
 * Fills a compose window from a stored message. PrepareReply has the content built for the
 * session's current folder, fills the boxes, sets and formats the body and only then calls
 * QuoteBody, since setting the body would wipe out marks already there. The hooks run at the end,
 * after the status letter was added.
 */
#include "compose/windows/ReplyWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "compose/Reply.h"
#include "compose/windows/fNewMail.h"
#include "core/Session.h"
#include "core/SettingsTable.h"
#include "core/UserPrompts.h"
#include "reading/windows/MessageDisplay.h"
#include "store/MailStore.h"

namespace torvel {

void QuoteBody(fNewMail& w, const QString& mark) {
  if (mark.isEmpty()) return;
  QTextDocument* doc = w.nMessage->document();
  QTextCursor c(doc);
  c.beginEditBlock();
  // Starts at the second block, so the introduction line stays unmarked. The surrounding edit
  // block makes all the marks a single undo step.
  for (QTextBlock b = doc->begin().next(); b.isValid(); b = b.next()) {
    c.setPosition(b.position());
    c.insertText(mark);
  }
  c.endEditBlock();
}

void PrepareReply(fNewMail& w, MailStore& store, const QString& number, const QString& action,
                  const ReplyHooks& hooks) {
  if (number.trimmed().isEmpty()) return;
  Session& s = store.session();
  const QString folder = s.CurrentFolder;
  // Cleared before the message is read, so it is empty even when reading fails.
  w.composer().CurrentMessage.Addressee.clear();
  QString error;
  const auto content = PrepareReplyContent(store, folder, number, action, &error);
  if (!content) {
    // No error text means a refused number or action, and the window is then left as it is without
    // a message.
    if (!error.isEmpty())
      store.prompts().MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return;
  }
  if (!content->KeepAddresses) {
    w.nTO->setEditText(content->To);
    w.nCC->setEditText(content->Cc);
    w.nBCC->setEditText(content->Bcc);
    // Each box shows the start of its addresses.
    for (QComboBox* box : {w.nTO, w.nCC, w.nBCC})
      if (box->lineEdit()) box->lineEdit()->setCursorPosition(0);
  }
  w.nSubject->setText(content->Subject);
  w.SetThreadHeaders(content->ThreadHeaders);
  if (!content->AttachPath.isEmpty()) {
    w.composer().CurrentMessage.AttachmentPath = content->AttachPath;
    w.AttachMessageFile(content->AttachPath);
  }

  const UserSettings& st = s.Settings;
  if (!IsYes(st.FormatWhenRead)) {
    w.nMessage->setPlainText(content->Text);
    QTextCursor all(w.nMessage->document());
    all.select(QTextCursor::Document);
    QTextCharFormat f;
    f.setForeground(WindowsColor(st.TextColor));
    f.setFontFamilies({st.Fonts});
    // Text that is not a number converts to 0, and the font size is then left alone.
    const double size = st.FontSize.trimmed().toDouble();
    if (size > 0) f.setFontPointSize(size);
    all.mergeCharFormat(f);
  } else {
    w.nMessage->setHtml(FormatBody(content->Text, st));
  }
  QuoteBody(w, st.ForwardReplyCharacter);
  w.nMessage->moveCursor(QTextCursor::Start);

  if (hooks.FillMessageList) hooks.FillMessageList(folder);
  if (hooks.TrayToPlain) hooks.TrayToPlain();
}

}  // namespace torvel
