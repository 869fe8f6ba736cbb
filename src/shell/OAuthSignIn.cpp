/*
 * Obtains OAuth2 tokens for a mail account, either by a sign-in in the user's browser or by
 * renewing them with a refresh token. OAuthAccountOf merges a built-in provider preset with the
 * user's own settings into the account description that both ways take. OAuthSignIn::Run drives
 * Qt's authorization code flow inside a local event loop, where the first signal that settles the
 * outcome wins. RefreshAccessToken posts its form directly and tells a revoked grant from other
 * failures. Both write the tokens to the caller's grant and give an error text worded for the
 * user.
 */
#include "shell/OAuthSignIn.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include "core/UserSettings.h"
#include "shell/ProviderPresets.h"
#include "shell/PasswordVault.h"

namespace torvel {

namespace {

QString Shown(const QString& provider) {
  return provider.isEmpty() ? QStringLiteral("your mail provider") : provider;
}

// A text that came from the provider, for an error message: one line, not too long.
QString ProviderText(QString text) {
  // Line breaks and runs of blanks are folded before the length is measured, so they do not use up
  // the 200 characters.
  text = text.simplified();
  if (text.size() > 200) text = text.left(200) + QStringLiteral("...");
  return text;
}

// The "error" and "error_description" of an OAuth2 error answer (RFC 6749, 5.2).
QPair<QString, QString> ErrorOf(const QByteArray& body) {
  // A body that is not a JSON object gives two empty strings, and WhyFailed then falls back on the
  // network's text.
  const QJsonObject o = QJsonDocument::fromJson(body).object();
  return {o.value(QStringLiteral("error")).toString(), o.value(QStringLiteral("error_description")).toString()};
}

// Why an OAuth2 request failed, for an error message: the answer's error and its
// description, else the network's own text.
QString WhyFailed(const QString& code, const QString& description, const QString& networkText) {
  // For example, code "invalid_scope" with description "Unknown scope" gives "invalid_scope:
  // Unknown scope". The length limit applies to the joined text.
  QString why = code.isEmpty() ? networkText : code;
  if (!description.isEmpty()) why += QStringLiteral(": ") + description;
  return ProviderText(why);
}

// The URL-safe alphabet without padding is the form PKCE asks for: 32 bytes become 43 characters,
// 64 bytes become 86.
QString Base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString FailedText(const QString& provider, const QString& why) {
  return QStringLiteral("The sign-in to %1 failed: %2").arg(Shown(provider), why);
}

}  // namespace

// Values are layered: the preset first, then each setting that is not blank. The checks come last,
// so they judge the merged result. problem may be null and is left alone on success.
std::optional<OAuthAccount> OAuthAccountOf(const UserSettings& s, QString* problem) {
  OAuthAccount a;
  a.providerId = s.OAuthProvider.trimmed();
  const ProviderPreset* preset = nullptr;
  // An empty id must match no preset; otherwise the id is compared without regard to letter case.
  for (const ProviderPreset& p : ProviderPresets::BuiltIn().All())
    if (!a.providerId.isEmpty() && p.id.compare(a.providerId, Qt::CaseInsensitive) == 0) preset = &p;
  if (preset) {
    a.providerName = preset->name;
    a.authorization = QUrl(preset->authorizationEndpoint);
    a.token = QUrl(preset->tokenEndpoint);
    a.scopes = preset->scopes;
    a.clientId = preset->clientId;
    a.clientSecret = preset->clientSecret;
  } else {
    // An id without a preset is not an error in itself: it serves as the name in messages, and the
    // account works if the settings supply the rest.
    a.providerName = a.providerId;
  }
  // Each address is replaced on its own, so a user can override the token address and keep the
  // preset's authorization address.
  if (!s.OAuthAuthorizationUrl.trimmed().isEmpty()) a.authorization = QUrl(s.OAuthAuthorizationUrl.trimmed());
  if (!s.OAuthTokenUrl.trimmed().isEmpty()) a.token = QUrl(s.OAuthTokenUrl.trimmed());
  if (!s.OAuthScopes.trimmed().isEmpty())
    a.scopes = s.OAuthScopes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // The account's own client id (and its secret) replaces the one built in.
  if (!s.OAuthClientId.trimmed().isEmpty()) {
    // Id and secret are replaced as a pair, even when the user's secret is empty: the preset's
    // secret belongs to the preset's client id and must not be sent with another one.
    a.clientId = s.OAuthClientId.trimmed();
    a.clientSecret = s.OAuthClientSecret.trimmed();
  }
  auto refuse = [&](const QString& text) {
    if (problem) *problem = text;
    return std::nullopt;
  };
  const QString name = Shown(a.providerName);
  // Tested before the general address check, so that a user who has chosen no provider is told to
  // choose one. With no provider but both addresses set, the account passes on.
  if (a.providerId.isEmpty() && (a.authorization.isEmpty() || a.token.isEmpty()))
    return refuse(QStringLiteral("No provider is set for the OAuth2 sign-in of this account: choose one in Options "
                                 "(Server), or log on with the password."));
  if (!a.authorization.isValid() || a.authorization.isEmpty() || !a.token.isValid() || a.token.isEmpty())
    return refuse(QStringLiteral("The sign-in addresses of %1 are not known: enter them in Options (Server).").arg(name));
  // Only the id is required. An empty secret is allowed, and both token requests then leave it
  // out.
  if (a.clientId.isEmpty())
    return refuse(QStringLiteral("No OAuth2 client id is set for %1: enter the client id TORVEL is registered "
                                 "with in Options (Server).").arg(name));
  return a;
}

QString SignInCancelledText(const QString& provider) {
  return QStringLiteral("The sign-in to %1 was cancelled. Nothing was changed.").arg(Shown(provider));
}

QString SignInTimedOutText(const QString& provider) {
  return QStringLiteral("The sign-in to %1 did not come back from the browser in time. Nothing was changed: "
                        "sign in again, and finish it in the browser window that opens.")
      .arg(Shown(provider));
}

QString GrantRevokedText(const QString& provider) {
  return QStringLiteral("%1 no longer accepts TORVEL's sign-in for this account (it was withdrawn, or it "
                        "expired). You need to sign in again in your browser.")
      .arg(Shown(provider));
}

// Run listens to this signal only while it is at work, so a cancel sent before Run starts is not
// remembered.
void OAuthSignIn::Cancel() { Q_EMIT CancelRequested(); }

// Blocks its caller until the sign-in is settled, while the event loop keeps windows and network
// alive. view and error may be null, grant may not. grant is written only after the flow has
// reported success.
OAuthSignIn::Outcome OAuthSignIn::Run(const OAuthAccount& account, int timeoutMs, SignInView* view,
                                      OAuthGrant* grant, QString* error) {
  const QString provider = account.providerName;
  auto fail = [&](Outcome o, const QString& text) {
    if (error) *error = text;
    return o;
  };

  QNetworkAccessManager network;
  QOAuth2AuthorizationCodeFlow flow(&network);
  // Answers the browser's last redirect on 127.0.0.1, on a port the system gives.
  auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, &flow);
  // Without a listening port the browser's redirect could not arrive, so this ends before the view
  // or the browser opens.
  if (!handler->isListening())
    return fail(Outcome::Failed, FailedText(provider, QStringLiteral("TORVEL could not listen for the answer "
                                                                     "of the browser on this computer.")));
  handler->setCallbackText(QStringLiteral("TORVEL has the answer of the sign-in. You may close this page."));
  flow.setReplyHandler(handler);
  flow.setAuthorizationUrl(account.authorization);
  flow.setAccessTokenUrl(account.token);
  flow.setClientIdentifier(account.clientId);
  if (!account.clientSecret.isEmpty()) flow.setClientIdentifierSharedKey(account.clientSecret);
  flow.setScope(account.scopes.join(QLatin1Char(' ')));

  // PKCE (RFC 7636, S256): a fresh verifier for each sign-in; the challenge goes with the
  // authorization request, the verifier with the token request.
  QByteArray random(64, Qt::Uninitialized);
  // system() draws on the operating system's random source, which a verifier needs because it must
  // not be guessable.
  QRandomGenerator::system()->generate(random.begin(), random.end());
  // The 64 random bytes give 86 characters, within the 43 to 128 that PKCE allows for a verifier.
  const QString verifier = Base64Url(random);
  // The hash is taken over the verifier's text, not the raw bytes, because that text is what the
  // provider receives and hashes to compare.
  const QString challenge = Base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
  flow.setModifyParametersFunction([verifier, challenge](QAbstractOAuth::Stage stage,
                                                         QMultiMap<QString, QVariant>* parameters) {
    // replace overwrites a value already present under the key, where insert would add a second
    // one and send the parameter twice.
    if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
      parameters->replace(QStringLiteral("code_challenge"), challenge);
      parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
      parameters->replace(QStringLiteral("code_verifier"), verifier);
    }
  });

  QEventLoop loop;
  // Stays empty until the sign-in is settled, which also lets the code after grant() see whether
  // the loop still has to run.
  std::optional<Outcome> outcome;
  QString text;
  auto finish = [&](Outcome o, const QString& t = QString()) {
    // One failure can raise several signals, such as a failed reply and a flow error; the first
    // keeps its outcome and text, and later ones are ignored.
    if (outcome) return;
    outcome = o;
    text = t;
    loop.quit();
  };
  // The loop is the context object of these connections, so they end with it and the lambdas,
  // which hold references to locals of Run, are not called afterwards.
  connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &loop, [&](const QUrl& url) {
    if (!QDesktopServices::openUrl(url))
      finish(Outcome::Failed, FailedText(provider, QStringLiteral("no web browser could be opened.")));
  });
  // The answer must belong to this sign-in (its state).
  connect(handler, &QAbstractOAuthReplyHandler::callbackReceived, &loop, [&](const QVariantMap& values) {
    const QString state = values.value(QStringLiteral("state")).toString();
    // An answer that carries an error is passed over here, since the flow's own error signal
    // reports it.
    if (!values.contains(QStringLiteral("error")) && state != flow.state())
      finish(Outcome::Failed, FailedText(provider, QStringLiteral("the answer that came back does not belong to "
                                                                  "this sign-in.")));
  });
  connect(&flow, &QAbstractOAuth2::error, &loop, [&](const QString& e, const QString& description, const QUrl&) {
    // access_denied is the code for a refused consent. It gets an outcome of its own, so the
    // caller can tell a refusal from a fault.
    if (e == QLatin1String("access_denied"))
      finish(Outcome::Denied, QStringLiteral("The sign-in to %1 was declined. Nothing was changed.").arg(Shown(provider)));
    else
      finish(Outcome::Failed, FailedText(provider, ProviderText(description.isEmpty() ? e : e + QStringLiteral(": ") + description)));
  });
  // Qt's flow says nothing when the token request fails: its answer is read here.
  connect(&network, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply* reply) {
    // A successful reply settles nothing here; the granted signal does that once the flow has
    // taken the tokens from it.
    if (reply->error() == QNetworkReply::NoError) return;
    const auto [code, description] = ErrorOf(reply->readAll());
    finish(Outcome::Failed, FailedText(provider, WhyFailed(code, description, reply->errorString())));
  });
  connect(&flow, &QAbstractOAuth::granted, &loop, [&] { finish(Outcome::SignedIn); });
  connect(this, &OAuthSignIn::CancelRequested, &loop, [&] { finish(Outcome::Cancelled, SignInCancelledText(provider)); });
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, [&] { finish(Outcome::TimedOut, SignInTimedOutText(provider)); });
  // One limit covers the whole sign-in: the time the user spends in the browser and the token
  // request after it.
  timer.start(timeoutMs);

  // The view gets this object so that it can call Cancel while the loop below runs.
  if (view) view->ShowWaiting(provider, *this);
  flow.grant();
  // grant() can settle the outcome at once, for example when no browser opens. quit() has then
  // been called on a loop that was not running, and since finish ignores later signals, exec()
  // would keep waiting.
  if (!outcome) loop.exec();
  if (view) view->CloseWaiting();
  handler->close();

  if (*outcome != Outcome::SignedIn) return fail(*outcome, text);
  // Called before the tokens are copied into the caller's grant, as the log-in does before it
  // takes a password.
  KeepPasswordOutOfCoreDumps();
  grant->accessToken = flow.token();
  grant->refreshToken = flow.refreshToken();
  grant->expires = flow.expirationAt();
  // A provider may name no expiry; the date is then invalid and the lifetime 0. Otherwise it is
  // the seconds left from now, so it can be slightly below what the provider stated.
  grant->lifetimeSeconds =
      grant->expires.isValid() ? int(QDateTime::currentDateTime().secsTo(grant->expires)) : 0;
  if (grant->accessToken.isEmpty())
    return fail(Outcome::Failed, FailedText(provider, QStringLiteral("the provider gave no access token.")));
  return Outcome::SignedIn;
}

// Needs no browser and no user, but also blocks in a local event loop. grant must not be null; it
// is written only when the request itself succeeds.
RefreshOutcome RefreshAccessToken(const OAuthAccount& account, const QString& refreshToken, int timeoutMs,
                                  OAuthGrant* grant, QString* error) {
  QNetworkAccessManager network;
  QNetworkRequest request(account.token);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  // A stalled transfer is aborted after this time and ends as a network error, so the loop below
  // does not wait forever on a silent server.
  request.setTransferTimeout(timeoutMs);
  QUrlQuery form;
  auto add = [&form](const QString& key, const QString& value) {
    // Values are encoded beforehand because QUrlQuery leaves a plus sign alone, and a form decoder
    // reads that as a blank: "a+b" must go out as "a%2Bb".
    form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
  };
  add(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  add(QStringLiteral("refresh_token"), refreshToken);
  add(QStringLiteral("client_id"), account.clientId);
  if (!account.clientSecret.isEmpty()) add(QStringLiteral("client_secret"), account.clientSecret);
  QNetworkReply* reply = network.post(request, form.toString(QUrl::FullyEncoded).toLatin1());
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  // Body, status and error texts are all copied out before the reply is handed to deleteLater.
  const QByteArray body = reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError netError = reply->error();
  const QString errorString = reply->errorString();
  reply->deleteLater();

  const QString provider = account.providerName;
  if (netError == QNetworkReply::NoError) {
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    grant->accessToken = o.value(QStringLiteral("access_token")).toString();
    // A provider may leave out the refresh token when the old one stays valid; the old one is then
    // carried over, so the caller can store the grant as it is.
    grant->refreshToken = o.value(QStringLiteral("refresh_token")).toString(refreshToken);
    // Going through QVariant accepts the lifetime both as a number and as text: 3600 and "3600"
    // give the same. A missing value gives 0 and, below, an invalid expiry date.
    grant->lifetimeSeconds = o.value(QStringLiteral("expires_in")).toVariant().toInt();
    grant->expires = grant->lifetimeSeconds > 0 ? QDateTime::currentDateTime().addSecs(grant->lifetimeSeconds)
                                                : QDateTime();
    if (!grant->accessToken.isEmpty()) return RefreshOutcome::Refreshed;
    if (error) *error = FailedText(provider, QStringLiteral("the provider gave no access token."));
    return RefreshOutcome::Failed;
  }
  const auto [code, description] = ErrorOf(body);
  // invalid_grant: the refresh token was revoked or has expired (RFC 6749, 5.2).
  if (status == 400 && code == QLatin1String("invalid_grant")) {
    // Only status 400 together with this code counts as revoked and calls for a new sign-in. A
    // timeout or a 503 falls through to Failed, which says nothing against the refresh token.
    if (error) *error = GrantRevokedText(provider);
    return RefreshOutcome::Revoked;
  }
  if (error) *error = FailedText(provider, WhyFailed(code, description, errorString));
  return RefreshOutcome::Failed;
}

}  // namespace torvel
