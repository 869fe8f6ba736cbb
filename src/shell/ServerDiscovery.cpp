/*
 * Finds the POP3 and SMTP servers for a mail address on the event loop, trying the provider list,
 * then DNS records, then connections to the usual server names. Start settles a listed domain at
 * once; otherwise stage 1 waits for the SRV and MX answers and stage 2 for the trial connections,
 * each under the same timer. The two protocols are settled separately: once a result's "from" is
 * no longer Nothing, later steps leave it alone. A run ends in Finish, which emits Finished, or in
 * Cancel, which emits nothing.
 */
#include "shell/ServerDiscovery.h"

#include <QDnsLookup>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QTimer>
#include <algorithm>

namespace torvel {

namespace {

// A host name as the settings take it: letters, digits and hyphens in dotted labels.
// Anything else a DNS answer holds is not used.
bool HostName(const QString& name) {
  static const QRegularExpression re(QStringLiteral(
      "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
  return name.size() <= 253 && re.match(name).hasMatch();
}

// The root name "." becomes empty, which is how DnsDone recognises an SRV target that declines the
// service.
QString Unrooted(QString name) {
  while (name.endsWith(QLatin1Char('.'))) name.chop(1);
  return name;
}

// The SRV names of a service, TLS from the first byte first.
const char* const SrvNames[4] = {"_pop3s._tcp.", "_pop3._tcp.", "_submissions._tcp.", "_submission._tcp."};

}  // namespace

ServerDiscovery::ServerDiscovery(const ProviderPresets& presets, const QHostAddress& nameserver, QObject* parent)
    : QObject(parent), presets_(presets), nameserver_(nameserver), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    // When time runs out in stage 1, the search goes on with the answers received so far.
    if (stage_ == 1) {
      DnsDone();
    } else if (stage_ == 2) {
      // With no probe left pending, Judge has nothing to wait for and finishes the run.
      for (Probe& p : probes_)
        if (p.state == Probe::Pending) p.state = Probe::Failed;
      Judge();
    }
  });
}

ServerDiscovery::~ServerDiscovery() { Stop(); }

void ServerDiscovery::Stop() {
  // Socket signals are queued and can still arrive after the disconnect below. The new run number
  // makes their handlers drop them, as their probe index belongs to the old list.
  ++run_;
  timer_->stop();
  stage_ = 0;
  for (QDnsLookup* l : lookups_) {
    // Disconnected before abort(), which would otherwise emit finished and lead back into
    // DnsAnswered.
    l->disconnect(this);
    l->abort();
    l->deleteLater();
  }
  lookups_.clear();
  for (QTcpSocket* s : sockets_) {
    s->disconnect(this);
    s->abort();
    s->deleteLater();
  }
  sockets_.clear();
  srv_.clear();
  mx_.clear();
  probes_.clear();
  hosts_.clear();
}

void ServerDiscovery::Cancel() {
  Stop();
  running_ = false;
}

void ServerDiscovery::Start(const QString& address) {
  Cancel();
  result_ = DiscoveredServers();
  result_.domain = AddressDomain(address);
  running_ = true;
  // A listed domain needs no network. Finished is then emitted before Start returns, so a caller
  // must be connected beforehand; the same holds for an unusable domain below.
  if (const ProviderPreset* p = presets_.ForDomain(result_.domain)) {
    result_.preset = p;
    for (bool smtp : {false, true}) {
      FoundServer& f = smtp ? result_.smtp : result_.pop3;
      const QList<MailServer>& servers = smtp ? p->smtp : p->pop3;
      f.provider = p->name;
      f.from = servers.isEmpty() ? FoundFrom::NotOffered : FoundFrom::Presets;
      if (!servers.isEmpty()) {
        f.server = servers.first();
        f.setting = f.server.Setting(smtp);
      }
    }
    Finish();
    return;
  }
  // International names are checked in their ASCII form, "münchen.de" as "xn--mnchen-3ya.de". An
  // empty domain fails here too, and both results stay Nothing.
  if (!HostName(QString::fromLatin1(QUrl::toAce(result_.domain)))) {
    Finish();
    return;
  }
  stage_ = 1;
  // The order of srv_ matters: DnsDone takes entries 0 and 1 as POP3, 2 and 3 as SMTP.
  for (const char* name : SrvNames) {
    const QString n = QString::fromLatin1(name) + result_.domain;
    srv_.append({n, {}});
    Lookup(QDnsLookup::SRV, n);
  }
  Lookup(QDnsLookup::MX, result_.domain);
  timer_->start(DnsTimeoutMs);
}

QDnsLookup* ServerDiscovery::Lookup(int type, const QString& name) {
  auto* l = new QDnsLookup(QDnsLookup::Type(type), name, this);
  if (!nameserver_.isNull()) l->setNameserver(nameserver_);
  connect(l, &QDnsLookup::finished, this, [this, l] { DnsAnswered(l); });
  lookups_.append(l);
  l->lookup();
  return l;
}

void ServerDiscovery::DnsAnswered(QDnsLookup* l) {
  // Taken off the list first, so that the empty check below is right and Stop does not handle this
  // object again.
  lookups_.removeOne(l);
  l->deleteLater();
  // A failed lookup simply has no records, so it counts as answered.
  if (stage_ == 1) {
    if (l->type() == QDnsLookup::SRV) {
      for (auto& [name, records] : srv_) {
        if (name != l->name()) continue;
        for (const QDnsServiceRecord& r : l->serviceRecords())
          records.append({Unrooted(r.target()), r.port(), r.priority(), r.weight()});
      }
    } else {
      for (const QDnsMailExchangeRecord& r : l->mailExchangeRecords())
        mx_.append({r.preference(), Unrooted(r.exchange())});
    }
    if (lookups_.isEmpty()) DnsDone();
    return;
  }
  if (stage_ == 2) {
    // Each host waits for two answers, IPv4 and IPv6, and is resolved only when both are in.
    for (auto& [host, hl] : hosts_) {
      if (host != l->name()) continue;
      for (const QDnsHostAddressRecord& r : l->hostAddressRecords()) hl.addresses.append(r.value());
      if (--hl.pending == 0) HostResolved(QString(host));  // may finish: hosts_ cleared
      return;
    }
  }
}

void ServerDiscovery::DnsDone() {
  timer_->stop();
  // The SRV records, service by service.
  for (int service = 0; service < 2; ++service) {
    FoundServer& f = service ? result_.smtp : result_.pop3;
    bool declined = false;
    // For SMTP, i runs over 2 and 3. The even index is TLS from the first byte, and the loop stops
    // at the first service with a usable record, so STARTTLS is considered only when the other has
    // none.
    for (int i = service * 2; i < service * 2 + 2 && f.from == FoundFrom::Nothing; ++i) {
      QList<Srv> usable;
      for (const Srv& r : srv_.value(i).second) {
        if (r.target.isEmpty()) {  // "." : not offered
          declined = true;
          continue;
        }
        if (HostName(r.target) && r.port > 0) usable.append(r);
      }
      if (usable.isEmpty()) continue;
      // The lowest priority number wins, then the largest weight. Of (10, 5), (10, 20) and (20,
      // 100), given as priority and weight, the second is taken.
      const Srv best = *std::min_element(usable.begin(), usable.end(), [](const Srv& a, const Srv& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
      });
      f.from = FoundFrom::DnsRecords;
      f.server = MailServer{best.target, best.port, i % 2 == 0};
      f.setting = f.server.Setting(service == 1);
    }
    // A refusal counts only when neither service gave a usable record. It also keeps the later
    // steps from guessing a server for this protocol.
    if (f.from == FoundFrom::Nothing && declined) f.from = FoundFrom::NotOffered;
  }
  // The provider list by the mail exchanger.
  std::sort(mx_.begin(), mx_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Exchangers are tried from the lowest preference number up, and the first one a provider claims
  // ends the search. It fills only what the SRV records left open.
  for (const auto& [preference, host] : mx_) {
    const ProviderPreset* p = presets_.ForExchanger(host);
    if (!p) continue;
    for (bool smtp : {false, true}) {
      FoundServer& f = smtp ? result_.smtp : result_.pop3;
      if (f.from != FoundFrom::Nothing) continue;
      const QList<MailServer>& servers = smtp ? p->smtp : p->pop3;
      f.provider = p->name;
      f.from = servers.isEmpty() ? FoundFrom::NotOffered : FoundFrom::MailExchanger;
      if (!servers.isEmpty()) {
        f.server = servers.first();
        f.setting = f.server.Setting(smtp);
      }
      result_.preset = p;
    }
    break;
  }
  srv_.clear();
  mx_.clear();
  StartProbes();
}

void ServerDiscovery::StartProbes() {
  for (QDnsLookup* l : lookups_) {  // answers that came too late
    l->disconnect(this);
    l->abort();
    l->deleteLater();
  }
  lookups_.clear();
  const ProviderPreset* generic = presets_.Generic();
  for (bool smtp : {false, true}) {
    if ((smtp ? result_.smtp : result_.pop3).from != FoundFrom::Nothing || !generic) continue;
    for (MailServer s : smtp ? generic->smtp : generic->pop3) {
      // An entry "pop.{domain}" becomes "pop.example.com". The check is repeated below because the
      // added labels can make the name too long.
      s.host.replace(QLatin1String("{domain}"), result_.domain);
      if (!HostName(QString::fromLatin1(QUrl::toAce(s.host)))) continue;
      probes_.append({smtp, s});
    }
  }
  if (probes_.isEmpty()) {
    Finish();
    return;
  }
  stage_ = 2;
  for (const Probe& p : probes_) {
    // A host tried on several ports is looked up once; its addresses then serve all its probes.
    if (std::any_of(hosts_.begin(), hosts_.end(), [&](const auto& h) { return h.first == p.server.host; }))
      continue;
    hosts_.append({p.server.host, HostLookup{2, {}}});
  }
  const auto hosts = hosts_;
  for (const auto& h : hosts) {
    Lookup(QDnsLookup::A, h.first);
    Lookup(QDnsLookup::AAAA, h.first);
  }
  timer_->start(ProbeTimeoutMs);
}

void ServerDiscovery::HostResolved(const QString& host) {
  QList<QHostAddress> addresses;
  for (const auto& h : hosts_)
    if (h.first == host) addresses = h.second.addresses;
  for (int i = 0; i < probes_.size(); ++i) {
    Probe& p = probes_[i];
    if (p.server.host != host || p.state != Probe::Pending) continue;
    if (addresses.isEmpty()) {
      p.state = Probe::Failed;
      continue;
    }
    // Set before any connection starts, since each failure counts it down. With two addresses, the
    // first refusal leaves 1 and the second marks the probe failed.
    p.connecting = int(addresses.size());
    const quint16 port = quint16(p.server.port);
    for (const QHostAddress& a : addresses) {
      auto* s = new QTcpSocket(this);
      sockets_.append(s);
      // Answers are judged on the event loop, never inside this loop.
      const int run = run_;
      connect(s, &QTcpSocket::connected, this, [this, i, run] {
        if (run == run_) ProbeAnswered(i, true);
      }, Qt::QueuedConnection);
      connect(s, &QTcpSocket::errorOccurred, this, [this, i, run] {
        if (run == run_) ProbeAnswered(i, false);
      }, Qt::QueuedConnection);
      // An accepted TCP connection is the whole test: nothing is sent or read, and no TLS is
      // started.
      s->connectToHost(a, port);
    }
  }
  Judge();
}

void ServerDiscovery::ProbeAnswered(int i, bool answered) {
  if (stage_ != 2 || i >= probes_.size()) return;
  Probe& p = probes_[i];
  // A settled probe ignores later signals, such as the error when a server closes a connection it
  // had accepted.
  if (p.state != Probe::Pending) return;
  if (answered)
    p.state = Probe::Answered;
  else if (--p.connecting == 0)
    p.state = Probe::Failed;
  Judge();
}

// List order beats speed. If the second probe of a protocol has answered while the first is
// pending, the result waits; it goes to the second only once the first has failed or time runs
// out.
void ServerDiscovery::Judge() {
  bool waiting = false;
  for (bool smtp : {false, true}) {
    FoundServer& f = smtp ? result_.smtp : result_.pop3;
    if (f.from != FoundFrom::Nothing) continue;
    for (const Probe& p : probes_) {
      if (p.smtp != smtp || p.state == Probe::Failed) continue;
      if (p.state == Probe::Pending) {
        waiting = true;
      } else {
        f.from = FoundFrom::UsualNames;
        f.server = p.server;
        f.setting = p.server.Setting(smtp);
      }
      break;
    }
  }
  if (!waiting) Finish();
}

void ServerDiscovery::Finish() {
  // Stop clears the working lists but leaves result_. As the state is idle before the signal goes
  // out, a slot may call Start again; callers must therefore not touch probes or hosts after this
  // returns.
  Stop();
  running_ = false;
  Q_EMIT Finished();
}

QString FoundText(const FoundServer& found, const QString& domain, bool smtp) {
  const QString kind = smtp ? QStringLiteral("SMTP") : QStringLiteral("POP3");
  switch (found.from) {
    case FoundFrom::Presets:
      return QStringLiteral("Found in Torvel's list of providers (%1). You may change it.").arg(found.provider);
    case FoundFrom::DnsRecords:
      return QStringLiteral("Found in the DNS records of %1. You may change it.").arg(domain);
    case FoundFrom::MailExchanger:
      return QStringLiteral("%1 receives its mail at %2, found in Torvel's list of providers. You may change it.")
          .arg(domain, found.provider);
    case FoundFrom::UsualNames:
      return QStringLiteral("Found by trying the usual server names of %1. You may change it.").arg(domain);
    case FoundFrom::NotOffered:
      // Only the provider-based steps fill in provider, so an empty one means that the refusal
      // came from the SRV records.
      return found.provider.isEmpty()
                 ? QStringLiteral("The DNS records of %1 say it offers no %2 server. Enter one if you have it.")
                       .arg(domain, kind)
                 : QStringLiteral("%1 offers no %2 server. Enter one if you have it.").arg(found.provider, kind);
    case FoundFrom::Nothing: break;
  }
  // Without a domain there was nothing to search for, so no message is shown.
  if (domain.isEmpty()) return QString();
  return QStringLiteral("No %1 server found for %2: enter it yourself.").arg(kind, domain);
}

}  // namespace torvel
