/*
 * Logs an account on with its password or its OAuth2 token. ConnectAsAccount chooses by the Log On
 * setting and, for a token, passes its connect step to LogOnWithToken, which fetches tokens
 * through the session.
 */
#include "core/AccessTokens.h"

#include "core/Session.h"
#include "core/UserSettings.h"
#include "transport/MailError.h"
#include "transport/WireClient.h"

namespace torvel {

bool UsesOAuth(const UserSettings& settings) {
  return settings.LogOn.trimmed().compare(kLogOnOAuth2, Qt::CaseInsensitive) == 0;
}

void LogOnWithToken(const Session& session, const std::function<void(const QString& token)>& logOn) {
  if (!session.Tokens)
    throw MailError(kNoSignIn, QStringLiteral("This account signs in through its provider (OAuth2), "
                                              "which this program cannot do here."));
  using Need = AccessTokens::Need;
  // Only a refused token leads to the next round; any other error is thrown at once. In the last
  // round a refusal is thrown too, so the loop always ends in a return or an exception.
  for (Need need : {Need::Held, Need::Refreshed, Need::SignInAgain}) {
    QString error;
    const QString token = session.Tokens->AccessToken(need, &error);
    if (token.isEmpty()) throw MailError(kNoSignIn, error);
    try {
      logOn(token);
      return;
    } catch (const MailError& e) {
      if (e.Number() != kTokenRefused || need == Need::SignInAgain) throw;
    }
  }
}

void ConnectAsAccount(const Session& session, WireClient& client) {
  if (!UsesOAuth(session.Settings)) {
    client.AccountPassword = session.CurrentPassword;
    client.Connect();
    return;
  }
  // Leaves no earlier password in the client while it uses a token.
  client.AccountPassword.clear();
  LogOnWithToken(session, [&client](const QString& token) {
    client.AccessToken = token;
    client.Connect();
  });
}

}  // namespace torvel
