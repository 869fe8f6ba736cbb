#include "reading/PrintText.h"

#include "reading/HtmlText.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "store/MailStore.h"
#include "transport/MailTransport.h"
#include "util/VbText.h"

namespace torvel {

namespace {
bool IsType(const MailTransport& t, const char* type, const char* subtype) {
  return t.ContentType.toLower() == QLatin1String(type) &&
         t.ContentSubtype.toLower() == QLatin1String(subtype);
}

// The body of the open part (or of the message), lines ending in CRLF.
QString Body(const MailTransport& t) {
  QString text;
  for (int i = 0; i < t.BodyLineCount(); ++i) text += t.BodyLine(i) + CRLF;
  return text;
}

QString WithCrlf(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\n'), CRLF);
  if (!text.endsWith(CRLF)) text += CRLF;
  return text;
}
}  // namespace

std::optional<QString> PrintText(MailStore& store, const QString& folder, const QString& number,
                                 const PrintHooks& hooks) {
  if (number.trimmed().isEmpty()) return std::nullopt;
  const qint32 n = static_cast<qint32>(ValRound(number));
  const auto rec = store.FindIndexRecord(folder, n);
  const qint16 secure = rec ? rec->Secure : 0;
  MailTransport* t = store.Transport;
  if (!t || !store.LoadStoredMessage(folder, n)) return std::nullopt;

  const UserSettings& u = store.session().Settings;
  const auto on = [](const QString& v) { return v == QLatin1String("True"); };
  QString text = QStringLiteral("Subject: ") + t->HeaderSubject.toUpper() + CRLF +
                 QStringLiteral("From: ") + t->HeaderFrom + CRLF + CRLF;
  if (on(u.PrintAddressees))
    text += QStringLiteral("To: ") + t->HeaderTo + CRLF + QStringLiteral("CC: ") + t->HeaderCc +
            CRLF + QStringLiteral("Bcc: ") + t->HeaderBcc + CRLF + CRLF;
  if (on(u.PrintMiscellaneous)) text += WithCrlf(t->HeaderText) + CRLF;

  if (on(u.PrintMessage)) {
    auto check = [&] {
      if (hooks.CheckSecureMessage) hooks.CheckSecureMessage(secure);
    };
    const int parts = t->PartCount();
    if (parts > 0) {
      bool anyPlain = false;
      int firstHtml = -1;
      for (int i = 0; i < parts; ++i) {
        t->PartIndex = i;
        try {
          t->OpenPart();
        } catch (const MailError&) {
          continue;
        }
        if (IsType(*t, "text", "plain")) {
          anyPlain = true;
          check();
          text += Body(*t);
        } else if (firstHtml < 0 && IsType(*t, "text", "html")) {
          firstHtml = i;
        }
        t->StorePart();
      }
      if (!anyPlain && firstHtml >= 0) {
        t->PartIndex = firstHtml;
        try {
          t->OpenPart();
          check();
          text += WithCrlf(HtmlToText(Body(*t)));
          t->StorePart();
        } catch (const MailError&) {
        }
      }
    } else if (IsType(*t, "text", "plain")) {
      check();
      text += Body(*t);
    } else if (IsType(*t, "text", "html")) {
      check();
      text += WithCrlf(HtmlToText(Body(*t)));
    } else {
      store.prompts().MsgBox(QStringLiteral("what do I do?"), QStringLiteral("load_message"),
                             Buttons::OK, Icon::None);
    }
  }
  if (hooks.TrayToPlain) hooks.TrayToPlain();
  return text;
}

}  // namespace torvel
