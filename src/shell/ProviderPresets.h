#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace torvel {

// One mail server: where it is and how its TLS starts.
struct MailServer {
  QString host;
  int port = 0;
  bool implicitTls = true;  // TLS from the first byte; false: STARTTLS, required
  // The text of the "POP3" or "SMTP" setting that names it: "pop3s://host" /
  // "smtps://host" for TLS from the first byte, "host" for STARTTLS, with ":port"
  // unless it is the usual one (995, 110; 465, 587). Never "plain://".
  QString Setting(bool smtp) const;
  bool operator==(const MailServer&) const = default;
};

// An OAuth2 client id built into the program: the CMake option
// TORVEL_OAUTH_CLIENT_IDS, a list of "provider=clientid[:secret]".
struct BuiltClientId {
  QString provider;  // a provider id of data/providers.json: "google", "microsoft"
  QString clientId, clientSecret;
};
// The ones of this build (generated from the option); empty when none was given.
QList<BuiltClientId> BuiltClientIds();

// A known mail provider, one entry of data/providers.json.
struct ProviderPreset {
  QString id;    // "google", "microsoft", ..., "generic"
  QString name;  // shown to the user
  QStringList domains;     // the address domains it serves, lower case
  QStringList exchangers;  // endings of the MX host names of the domains it hosts
  // Its servers; for the generic entry the usual names, in the order they are tried,
  // "{domain}" standing for the address domain. Empty: the provider offers none.
  QList<MailServer> pop3, smtp;
  QString logon;  // "password" or "OAuth2"
  QString authorizationEndpoint, tokenEndpoint;  // OAuth2 only
  QStringList scopes;                            // OAuth2 only
  // OAuth2: the program's own registration with the provider, from the build
  // (TORVEL_OAUTH_CLIENT_IDS) or the list's "clientId" / "clientSecret". Empty: none
  // built in, the user gives one. The secret is empty for a public client.
  QString clientId, clientSecret;
};

// The table of known providers. The program's own is built in from
// data/providers.json (BuiltIn()); Parse() reads any text of the same form.
class ProviderPresets {
 public:
  // The table built into the program.
  static const ProviderPresets& BuiltIn();
  // Reads the table; on a malformed text an empty table and the reason in *error.
  static ProviderPresets Parse(const QByteArray& json, QString* error = nullptr);

  const QList<ProviderPreset>& All() const { return providers_; }
  // The provider serving domain (whole, any letter case, a final "." ignored);
  // nullptr when none is listed.
  const ProviderPreset* ForDomain(const QString& domain) const;
  // The provider whose exchangers end the MX host name exchanger (at a label
  // boundary); nullptr when none.
  const ProviderPreset* ForExchanger(const QString& exchanger) const;
  // The entry "generic": the usual server names to try. nullptr when the table has none.
  const ProviderPreset* Generic() const;
  // Puts client ids into the providers they name (an id given here wins over one of
  // the list); returns the provider ids the table does not hold.
  QStringList SetClientIds(const QList<BuiltClientId>& ids);

 private:
  QList<ProviderPreset> providers_;
};

// The domain of an e-mail address (after the last "@"), trimmed, lower case, without a
// final "."; empty when there is none.
QString AddressDomain(const QString& address);

}  // namespace torvel
