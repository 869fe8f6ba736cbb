/*
 * Turns the JSON list of mail providers into a table and answers lookups on it by address domain,
 * by mail exchanger or for the generic entry. Parse reads and checks the text, and BuiltIn does
 * this once for the embedded resource, then lays the client ids of the build over it. Names in the
 * table and names asked for pass through the same normalising step, so plain comparisons are
 * enough. The lookups return pointers into the table's own list, so a result must not outlive the
 * table.
 */
#include "shell/ProviderPresets.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace torvel {

namespace {

// " Example.COM. " becomes "example.com". The blanks go first, because a blank after the final dot
// would stop the loop below.
QString Normal(QString name) {
  name = name.trimmed().toLower();
  while (name.endsWith(QLatin1Char('.'))) name.chop(1);
  return name;
}

QStringList Names(const QJsonValue& v) {
  QStringList out;
  for (const QJsonValue& e : v.toArray()) {
    const QString n = Normal(e.toString());
    if (!n.isEmpty()) out << n;
  }
  return out;
}

// One server object, or a list of them; null: none offered.
bool Servers(const QJsonValue& v, QList<MailServer>& out, QString& error) {
  // A missing key is success with an empty list, which callers read as "not offered", not as an
  // error.
  if (v.isNull() || v.isUndefined()) return true;
  const QJsonArray list = v.isArray() ? v.toArray() : QJsonArray{v};
  for (const QJsonValue& e : list) {
    const QJsonObject o = e.toObject();
    MailServer s;
    s.host = o.value(QLatin1String("host")).toString().trimmed();
    // toInt() gives 0 for a missing port or one written as a string, so the range check below
    // refuses both.
    s.port = o.value(QLatin1String("port")).toInt();
    const QString tls = o.value(QLatin1String("tls")).toString();
    if (s.host.isEmpty() || s.port < 1 || s.port > 65535 ||
        (tls != QLatin1String("implicit") && tls != QLatin1String("starttls"))) {
      // The text does not name the provider; Parse puts the id in front of it.
      error = QStringLiteral("a server needs a host, a port and \"tls\": \"implicit\" or \"starttls\"");
      return false;
    }
    s.implicitTls = tls == QLatin1String("implicit");
    out << s;
  }
  return true;
}

// With the ending "example.com", "mx1.example.com" matches but "myexample.com" does not, because
// the dot is part of the comparison.
bool EndsAtLabel(const QString& name, const QString& ending) {
  return name == ending || name.endsWith(QLatin1Char('.') + ending);
}

}  // namespace

QString MailServer::Setting(bool smtp) const {
  // Example for SMTP: STARTTLS on 587 gives just the host, and on 2525 the host followed by
  // ":2525".
  const int usual = smtp ? (implicitTls ? 465 : 587) : (implicitTls ? 995 : 110);
  QString text = implicitTls ? (smtp ? QStringLiteral("smtps://") : QStringLiteral("pop3s://")) : QString();
  text += host;
  if (port != usual) text += QLatin1Char(':') + QString::number(port);
  return text;
}

const ProviderPresets& ProviderPresets::BuiltIn() {
  // Built at the first call and kept until the program ends, so pointers taken from this table
  // stay valid.
  static const ProviderPresets table = [] {
    QFile f(QStringLiteral(":/torvel/providers.json"));
    f.open(QIODevice::ReadOnly);
    ProviderPresets parsed = Parse(f.readAll());
    parsed.SetClientIds(BuiltClientIds());
    return parsed;
  }();
  return table;
}

ProviderPresets ProviderPresets::Parse(const QByteArray& json, QString* error) {
  ProviderPresets table;
  QString why;
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (!doc.isObject()) why = parseError.errorString();
  for (const QJsonValue& e : doc.object().value(QLatin1String("providers")).toArray()) {
    // A non-empty reason doubles as the failure flag: the first bad entry ends the reading, and
    // its message is the one reported.
    if (!why.isEmpty()) break;
    const QJsonObject o = e.toObject();
    ProviderPreset p;
    p.id = o.value(QLatin1String("id")).toString();
    p.name = o.value(QLatin1String("name")).toString();
    p.domains = Names(o.value(QLatin1String("domains")));
    p.exchangers = Names(o.value(QLatin1String("exchangers")));
    p.logon = o.value(QLatin1String("logon")).toString(QStringLiteral("password"));
    const QJsonObject oauth = o.value(QLatin1String("oauth2")).toObject();
    p.authorizationEndpoint = oauth.value(QLatin1String("authorization")).toString();
    p.tokenEndpoint = oauth.value(QLatin1String("token")).toString();
    for (const QJsonValue& s : oauth.value(QLatin1String("scopes")).toArray()) p.scopes << s.toString();
    p.clientId = oauth.value(QLatin1String("clientId")).toString().trimmed();
    p.clientSecret = oauth.value(QLatin1String("clientSecret")).toString().trimmed();
    // The checks run in order and the server lists come last, since Servers writes its own reason
    // into why. Only an entry that passes them all is added.
    if (p.id.isEmpty() || p.name.isEmpty())
      why = QStringLiteral("a provider needs an id and a name");
    else if (p.logon != QLatin1String("password") && p.logon != QLatin1String("OAuth2"))
      why = QStringLiteral("%1: the log-on method is \"password\" or \"OAuth2\"").arg(p.id);
    else if (p.logon == QLatin1String("OAuth2") &&
             (p.authorizationEndpoint.isEmpty() || p.tokenEndpoint.isEmpty() || p.scopes.isEmpty()))
      why = QStringLiteral("%1: OAuth2 needs its endpoints and scopes").arg(p.id);
    else if (Servers(o.value(QLatin1String("pop3")), p.pop3, why) &&
             Servers(o.value(QLatin1String("smtp")), p.smtp, why))
      table.providers_ << p;
    else
      why = p.id + QStringLiteral(": ") + why;
  }
  // All or nothing: one bad entry also discards the good ones read before it.
  if (!why.isEmpty()) table.providers_.clear();
  if (error) *error = why;
  return table;
}

const ProviderPreset* ProviderPresets::ForDomain(const QString& domain) const {
  const QString d = Normal(domain);
  if (d.isEmpty()) return nullptr;
  for (const ProviderPreset& p : providers_)
    if (p.domains.contains(d)) return &p;
  return nullptr;
}

const ProviderPreset* ProviderPresets::ForExchanger(const QString& exchanger) const {
  const QString x = Normal(exchanger);
  if (x.isEmpty()) return nullptr;
  // The first match in table order wins, not the longest ending. If an earlier provider lists
  // "example.com" and a later one "mx.example.com", the host "a.mx.example.com" goes to the
  // earlier one.
  for (const ProviderPreset& p : providers_)
    for (const QString& ending : p.exchangers)
      if (EndsAtLabel(x, ending)) return &p;
  return nullptr;
}

const ProviderPreset* ProviderPresets::Generic() const {
  for (const ProviderPreset& p : providers_)
    if (p.id == QLatin1String("generic")) return &p;
  return nullptr;
}

QStringList ProviderPresets::SetClientIds(const QList<BuiltClientId>& ids) {
  QStringList unknown;
  for (const BuiltClientId& id : ids) {
    auto p = std::find_if(providers_.begin(), providers_.end(),
                          [&](const ProviderPreset& e) { return e.id == id.provider; });
    if (p == providers_.end()) {
      unknown << id.provider;
      continue;
    }
    // Id and secret are replaced together, even by an empty secret, so a secret from the list is
    // not paired with another client id.
    p->clientId = id.clientId.trimmed();
    p->clientSecret = id.clientSecret.trimmed();
  }
  return unknown;
}

QString AddressDomain(const QString& address) {
  // The last "@" counts because a quoted local part may hold one too: "a@b"@example.com gives
  // example.com.
  const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return QString();
  return Normal(address.mid(at + 1));
}

}  // namespace torvel
