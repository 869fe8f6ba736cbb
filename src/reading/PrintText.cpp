/*
 * Builds the printed text of one stored message as a single growing string. The index record
 * supplies only the Secure value, while headers and bodies come from the message as the store
 * reads it. The user's settings switch the blocks on one by one, and a body passes through the
 * caller's check before its text is taken.
 */
#include "reading/PrintText.h"

#include "reading/HtmlText.h"
#include "core/SettingsTable.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"
#include "transport/MailMessage.h"
#include "util/VbText.h"

namespace torvel {

namespace {
// CRLF is first reduced to LF so that an existing pair does not turn into CR CR LF: "a\r\nb"
// becomes "a\nb", then "a\r\nb\r\n".
QString WithCrlf(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\n'), CRLF);
  if (!text.endsWith(CRLF)) text += CRLF;
  return text;
}
}  // namespace

std::optional<QString> PrintText(MailStore& store, const QString& folder, const QString& number,
                                 PrintActions* actions) {
  if (number.trimmed().isEmpty()) return std::nullopt;
  const qint32 n = static_cast<qint32>(ValRound(number));
  const auto rec = store.FindIndexRecord(folder, n);
  // A message without an index record can still be printed; it counts as Secure 0.
  const qint16 secure = rec ? rec->Secure : 0;
  auto m = store.ReadStoredMessage(folder, n);
  if (!m) return std::nullopt;

  const UserSettings& u = store.session().Settings;
  QString text = QStringLiteral("Subject: ") + m->HeaderSubject.toUpper() + CRLF +
                 QStringLiteral("From: ") + m->HeaderFrom + CRLF + CRLF;
  if (IsYes(u.PrintAddressees))
    text += QStringLiteral("To: ") + m->HeaderTo + CRLF + QStringLiteral("CC: ") + m->HeaderCc +
            CRLF + QStringLiteral("Bcc: ") + m->HeaderBcc + CRLF + CRLF;
  if (IsYes(u.PrintMiscellaneous)) text += WithCrlf(m->HeaderText) + CRLF;

  if (IsYes(u.PrintMessage)) {
    // Must run before BodyText for the same part, because the check may change the part's lines.
    auto check = [&](int part) {
      if (actions) actions->CheckSecureMessage(*m, part, secure);
    };
    const int parts = m->PartCount();
    if (parts > 0) {
      bool anyPlain = false;
      int firstHtml = -1;
      for (int i = 0; i < parts; ++i) {
        const MailMessage::Fields f = m->PartFields(i);
        if (f.Is("text", "plain")) {
          anyPlain = true;
          check(i);
          text += m->BodyText(i, CRLF);
        } else if (firstHtml < 0 && f.Is("text", "html")) {
          firstHtml = i;
        }
      }
      // HTML is only a fallback: one plain part anywhere suppresses it, and of several HTML parts
      // the first is used.
      if (!anyPlain && firstHtml >= 0) {
        check(firstHtml);
        text += WithCrlf(HtmlToText(m->BodyText(firstHtml, CRLF)));
      }
    } else if (const MailMessage::Fields f = m->PartFields(-1); f.Is("text", "plain")) {
      check(-1);
      text += m->BodyText(-1, CRLF);
    } else if (f.Is("text", "html")) {
      check(-1);
      text += WithCrlf(HtmlToText(m->BodyText(-1, CRLF)));
    } else {
      store.prompts().MsgBox(QStringLiteral("what do I do?"), QStringLiteral("load_message"),
                             Buttons::OK, Icon::None);
    }
  }
  if (actions) actions->TrayToPlain();
  return text;
}

}  // namespace torvel
