#pragma once
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "shell/ProviderPresets.h"

class QDnsLookup;
class QTcpSocket;
class QTimer;

namespace torvel {

// Where a server of an address's domain was found.
enum class FoundFrom {
  Nothing,        // nothing found: the user enters it
  Presets,        // the provider list, by the address domain
  DnsRecords,     // the domain's SRV records (_pop3s/_pop3, _submissions/_submission)
  MailExchanger,  // the provider list, by the domain's MX host
  UsualNames,     // a usual name (pop.<domain>, smtp.<domain>, mail.<domain>) answered
  NotOffered,     // the provider list or the domain's SRV records say there is none
};

struct FoundServer {
  FoundFrom from = FoundFrom::Nothing;
  MailServer server;  // when found
  QString setting;    // the setting's text for it (MailServer::Setting); empty when none
  QString provider;   // the provider's name, when the provider list named it
};

struct DiscoveredServers {
  QString domain;
  FoundServer pop3, smtp;
  const ProviderPreset* preset = nullptr;  // the provider list's entry, when one matched
};

// Finds the POP3 and SMTP servers of an e-mail address, in this order for each:
// the provider list by the address domain; else the domain's SRV records (RFC 6186,
// RFC 8314: TLS from the first byte first; lowest priority, then highest weight; a
// target of "." means the service is not offered); else the provider list by the
// domain's MX host; else the generic entry's usual names, each probed with a TCP
// connect, the first in the list that answers being taken. Runs on the event loop
// with time-outs of a few seconds; a new Start or Cancel stops the one running.
class ServerDiscovery : public QObject {
  Q_OBJECT
 public:
  static constexpr int DnsTimeoutMs = 4000;
  static constexpr int ProbeTimeoutMs = 3000;

  // nameserver: the DNS server asked (port 53), for the records and for the addresses
  // of the usual names alike; null, as the program leaves it: the system's resolver
  // (its DNS servers; /etc/hosts is not read).
  explicit ServerDiscovery(const ProviderPresets& presets = ProviderPresets::BuiltIn(),
                           const QHostAddress& nameserver = QHostAddress(), QObject* parent = nullptr);
  ~ServerDiscovery() override;

  // Starts for address. A domain of the provider list is answered before Start
  // returns (Finished emitted, no network used).
  void Start(const QString& address);
  void Cancel();
  bool Running() const { return running_; }
  const DiscoveredServers& Result() const { return result_; }

 Q_SIGNALS:
  void Finished();

 private:
  struct Srv {
    QString target;
    int port, priority, weight;
  };
  struct Probe {
    bool smtp;
    MailServer server;
    enum { Pending, Answered, Failed } state = Pending;
    int connecting = 0;
  };
  struct HostLookup {
    int pending = 0;
    QList<QHostAddress> addresses;
  };

  QDnsLookup* Lookup(int type, const QString& name);
  void DnsAnswered(QDnsLookup* lookup);
  void DnsDone();
  void StartProbes();
  void HostResolved(const QString& host);
  void ProbeAnswered(int probe, bool answered);
  void Judge();
  void Finish();
  void Stop();

  const ProviderPresets& presets_;
  QHostAddress nameserver_;
  bool running_ = false;
  int stage_ = 0;  // 1: DNS records, 2: probes
  int run_ = 0;    // raised by each stop: a probe's late answer is dropped
  DiscoveredServers result_;
  QTimer* timer_;
  QList<QDnsLookup*> lookups_;
  QList<QTcpSocket*> sockets_;
  // DNS stage: the SRV answers by name, the MX hosts by preference.
  QList<QPair<QString, QList<Srv>>> srv_;
  QList<QPair<int, QString>> mx_;
  // Probe stage.
  QList<Probe> probes_;
  QList<QPair<QString, HostLookup>> hosts_;
};

// The line the new-user wizard shows under a server it filled in: where it came from.
QString FoundText(const FoundServer& found, const QString& domain, bool smtp);

}  // namespace torvel
