// The provider list and the discovery of an address's servers, against a DNS server on
// loopback that this test runs (it needs port 53: root, as CI runs) and TCP listeners
// standing for mail servers that answer a probe.
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>

#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "shell/ProviderPresets.h"
#include "shell/ServerDiscovery.h"
#include "shell/windows/fSetup.h"
#include "transport/CurlSession.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// A DNS server on 127.0.0.x port 53 answering from a zone of lines
// "name A 1.2.3.4", "name SRV priority weight port target" and "name MX preference host".
class DnsServer : public QObject {
 public:
  // Tries the loopback addresses in order and keeps the first whose port 53 can be bound, so an
  // address already taken by another resolver only moves the choice on. On failure address_ stays
  // unset, and the tests that need DNS skip themselves.
  bool Listen() {
    for (const char* a : {"127.0.0.153", "127.0.53.53", "127.0.53.54"}) {
      if (socket_.bind(QHostAddress(QLatin1String(a)), 53)) {
        address_ = QHostAddress(QLatin1String(a));
        // A lambda as the slot spares this class a Q_OBJECT. It runs only while the test's thread
        // is in its event loop, so a query is answered during a wait and not before.
        connect(&socket_, &QUdpSocket::readyRead, this, [this] { Answer(); });
        return true;
      }
    }
    return false;
  }
  QHostAddress Address() const { return address_; }
  // Replaces the whole zone, so no record of an earlier test stays. The split is on one space and
  // Answer() indexes the fields directly: r[0] is the name, r[1] the type, r[2] onwards the data.
  // An SRV line therefore needs six fields, the port in r[4] and the target in r[5].
  void SetZone(const QStringList& lines) {
    zone_.clear();
    for (const QString& l : lines) zone_ << l.split(QLatin1Char(' '));
  }
  // Counts each datagram read, repeats included. It runs on across tests, so a test that compares
  // it sets it to 0 first.
  int queries = 0;

 private:
  // DNS wire form: each label after its length byte, then a zero byte. "srv.test" becomes 3 srv 4
  // test 0. The root name "." is the zero byte alone; splitting it would give two empty labels and
  // so stray zero bytes.
  static QByteArray Name(const QString& name) {
    QByteArray out;
    if (name != QLatin1String("."))
      for (const QString& label : name.split(QLatin1Char('.'))) out += char(label.size()) + label.toLatin1();
    return out + '\0';
  }
  // High byte first, as DNS has it: 995 (0x03E3) gives 03 E3. Bits above the low 16 are dropped,
  // which the A record below relies on. The explicit length keeps zero bytes in the array.
  static QByteArray U16(int v) {
    const char bytes[2] = {char(v >> 8), char(v & 0xff)};
    return QByteArray(bytes, 2);
  }

  void Answer() {
    // One readyRead may stand for several datagrams, so the queue is emptied here.
    while (socket_.hasPendingDatagrams()) {
      QHostAddress from;
      quint16 port = 0;
      QByteArray q(int(socket_.pendingDatagramSize()), '\0');
      socket_.readDatagram(q.data(), q.size(), &from, &port);
      ++queries;
      // The question: labels, type, class.
      int at = 12;
      QStringList labels;
      // Each length byte leads to the next one. The header takes 12 bytes, so for "srv.test" the
      // position goes 12, 16, 21 and stops on the zero byte that ends the name.
      while (at < q.size() && q[at] != 0) {
        labels << QString::fromLatin1(q.mid(at + 1, uchar(q[at])));
        at += uchar(q[at]) + 1;
      }
      // Names compare without regard to letter case; the question sent back below keeps the bytes
      // as they were asked.
      const QString name = labels.join(QLatin1Char('.')).toLower();
      const int type = (uchar(q[at + 1]) << 8) | uchar(q[at + 2]);
      // After the zero byte come two bytes of type and two of class, so the question ends before
      // at + 5. For "srv.test" that is 26 - 12 = 14 bytes: 10 of name and 4 of type and class.
      const QByteArray question = q.mid(12, at + 5 - 12);
      const char* const types[] = {"A", "MX", "SRV"};
      const int codes[] = {1, 15, 33};
      bool known = false;
      QList<QByteArray> answers;
      for (const QStringList& r : zone_) {
        if (r[0].toLower() != name) continue;
        // Set on a match of the name, before the type is looked at. A name that exists without a
        // record of the asked type then gets an empty answer and not "no such name".
        known = true;
        for (int t = 0; t < 3; ++t) {
          if (codes[t] != type || r[1] != QLatin1String(types[t])) continue;
          QByteArray data;
          if (type == 1) data = U16(QHostAddress(r[2]).toIPv4Address() >> 16) + U16(QHostAddress(r[2]).toIPv4Address());
          if (type == 15) data = U16(r[2].toInt()) + Name(r[3]);
          if (type == 33) data = U16(r[2].toInt()) + U16(r[3].toInt()) + U16(r[4].toInt()) + Name(r[5]);
          // C0 0C is a compressed name pointing to offset 12, where the question's name starts.
          // After it come the type, class 1 (Internet), a 32-bit lifetime of 60 seconds written as
          // two halves, and the length of the data.
          answers << QByteArray("\xc0\x0c", 2) + U16(type) + U16(1) + U16(0) + U16(60) + U16(data.size()) + data;
        }
      }
      // The id is copied so that the client can match the reply to its query. 0x8400 marks an
      // authoritative response, the lowest bit of q[2] hands back the "recursion desired" flag,
      // and code 3 says that the name does not exist. The four counts follow: one question, the
      // answers, and none in the two other sections.
      QByteArray reply = q.left(2) + U16(0x8400 | (uchar(q[2]) & 1) << 8 | (known ? 0 : 3)) + U16(1) +
                         U16(int(answers.size())) + U16(0) + U16(0) + question;
      for (const QByteArray& a : answers) reply += a;
      socket_.writeDatagram(reply, from, port);
    }
  }

  QUdpSocket socket_;
  QHostAddress address_;
  QList<QStringList> zone_;
};

// Turns the source into the words of the discover_data() columns. Without a default label a
// compiler can warn when a new enumerator has no case; the return after the switch covers a value
// outside the enumeration.
const char* FromName(FoundFrom f) {
  switch (f) {
    case FoundFrom::Nothing: return "nothing";
    case FoundFrom::Presets: return "presets";
    case FoundFrom::DnsRecords: return "dns";
    case FoundFrom::MailExchanger: return "mx";
    case FoundFrom::UsualNames: return "usual";
    case FoundFrom::NotOffered: return "not offered";
  }
  return "";
}

QByteArray BuiltInJson() {
  QFile f(QStringLiteral(":/torvel/providers.json"));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

// The servers and the probe table are set up once in initTestCase() and shared by the tests, so a
// test that uses dns_ sets its own zone or counter. The DNS server lives in the same thread as the
// tests: only a wait that runs the event loop lets it answer.
class TestDiscovery : public QObject {
  Q_OBJECT

  DnsServer dns_;
  // False makes the tests that query the DNS server skip, while the others still run.
  bool dnsUp_ = false;
  QTcpServer open_;  // a mail server that answers the probe
  int closed_ = 0;   // a port nothing listens on
  // The built-in list with only the "generic" entry changed, so the named providers are still
  // found by domain and by exchanger.
  ProviderPresets probeTable_;

 private Q_SLOTS:
  void initTestCase() {
    dnsUp_ = dns_.Listen();
    QVERIFY(open_.listen(QHostAddress::LocalHost));
    // Listening lets the system pick a free port; closing it again leaves a known port number
    // where a connection is refused.
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    closed_ = gone.serverPort();
    gone.close();
    // The program's provider list, its usual names tried on the test ports: the first
    // of each name refused, the second answering.
    QJsonObject doc = QJsonDocument::fromJson(BuiltInJson()).object();
    QJsonArray providers = doc.value(QLatin1String("providers")).toArray();
    auto server = [](const char* host, int port, bool implicit) {
      return QJsonObject{{QStringLiteral("host"), QLatin1String(host)}, {QStringLiteral("port"), port},
                         {QStringLiteral("tls"), implicit ? QStringLiteral("implicit") : QStringLiteral("starttls")}};
    };
    for (qsizetype i = 0; i < providers.size(); ++i) {
      QJsonObject p = providers[i].toObject();
      // The entry with the {domain} hosts is the one to change.
      if (p.value(QLatin1String("id")) != QLatin1String("generic")) continue;
      const int open = open_.serverPort();
      p[QStringLiteral("pop3")] = QJsonArray{server("pop.{domain}", closed_, true), server("pop.{domain}", open, false),
                                             server("mail.{domain}", open, true)};
      p[QStringLiteral("smtp")] = QJsonArray{server("smtp.{domain}", open, true), server("mail.{domain}", closed_, true),
                                             server("mail.{domain}", open, false)};
      // p is a copy of the array's element, so it has to be stored back; the same goes for the
      // array in doc below.
      providers[i] = p;
    }
    doc[QStringLiteral("providers")] = providers;
    QString error;
    probeTable_ = ProviderPresets::Parse(QJsonDocument(doc).toJson(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }

  // The list built into the program: every provider it promises, each well formed.
  void builtInList() {
    QString error;
    const ProviderPresets table = ProviderPresets::Parse(BuiltInJson(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ProviderPresets::BuiltIn().All().size(), table.All().size());
    QStringList ids;
    for (const ProviderPreset& p : table.All()) ids << p.id;
    for (const char* id : {"google", "microsoft", "yahoo", "icloud", "fastmail", "gmx-net", "gmx-com", "generic"})
      QVERIFY2(ids.contains(QLatin1String(id)), id);
    const ProviderPreset* google = table.ForDomain(QStringLiteral("gmail.com"));
    QCOMPARE(google->logon, QStringLiteral("OAuth2"));
    QCOMPARE(google->scopes, QStringList{QStringLiteral("https://mail.google.com/")});
    const ProviderPreset* ms = table.ForDomain(QStringLiteral("outlook.com"));
    QCOMPARE(ms->logon, QStringLiteral("OAuth2"));
    QCOMPARE(ms->scopes, (QStringList{QStringLiteral("https://outlook.office.com/POP.AccessAsUser.All"),
                                      QStringLiteral("https://outlook.office.com/SMTP.Send"),
                                      QStringLiteral("offline_access")}));
    QVERIFY(ms->tokenEndpoint.startsWith(QStringLiteral("https://login.microsoftonline.com/")));
    // Every server of the list makes a setting the transport reads back as listed.
    for (const ProviderPreset& p : table.All()) {
      for (bool smtp : {false, true}) {
        for (const MailServer& m : smtp ? p.smtp : p.pop3) {
          // {domain} is a placeholder and no host name, so a sample domain takes its place before
          // the setting is parsed. Since the text leaves out a usual port, the comparison also
          // proves that the parser puts the same port back.
          const QString setting = MailServer{QString(m.host).replace(QLatin1String("{domain}"), QLatin1String("example.com")),
                                             m.port, m.implicitTls}
                                      .Setting(smtp);
          const transport::ServerSpec parsed = transport::ParseServerText(setting, smtp);
          QCOMPARE(parsed.port, m.port);
          QCOMPARE(parsed.security, m.implicitTls ? transport::ServerSpec::Security::Implicit
                                                : transport::ServerSpec::Security::StartTls);
        }
      }
    }
  }

  // OAuth2 client ids: the list's own, and the build's (TORVEL_OAUTH_CLIENT_IDS) over them.
  void clientIds() {
    // (one raw string per line: moc loses its way in one that spans lines)
    const QByteArray json = QByteArray(R"({"providers":[)") +
        R"({"id":"google","name":"G","logon":"OAuth2",)" +
        R"("oauth2":{"authorization":"https://a","token":"https://t","scopes":["s"],"clientId":"listed-id"}},)" +
        R"({"id":"microsoft","name":"M","logon":"OAuth2",)" +
        R"("oauth2":{"authorization":"https://a","token":"https://t","scopes":["s"],)" +
        R"("clientId":"listed-ms","clientSecret":"listed-secret"}},)" +
        R"({"id":"yahoo","name":"Y"}]})";
    ProviderPresets table = ProviderPresets::Parse(json);
    QCOMPARE(table.All().value(0).clientId, QStringLiteral("listed-id"));
    // The returned list holds the ids that match no provider. A build's entry replaces the id and
    // the secret together, so its empty secret clears a listed one.
    const QStringList unknown = table.SetClientIds({{QStringLiteral("microsoft"), QStringLiteral("built-ms"), QString()},
                                                    {QStringLiteral("nobody"), QStringLiteral("x"), QStringLiteral("y")}});
    QCOMPARE(unknown, QStringList{QStringLiteral("nobody")});
    QCOMPARE(table.All().value(0).clientId, QStringLiteral("listed-id"));  // not named: kept
    QCOMPARE(table.All().value(1).clientId, QStringLiteral("built-ms"));
    QCOMPARE(table.All().value(1).clientSecret, QString());  // a public client now: the listed secret goes too
    QCOMPARE(table.All().value(2).clientId, QString());
    // The program's own table carries every id of the build.
    for (const BuiltClientId& built : BuiltClientIds()) {
      const auto& all = ProviderPresets::BuiltIn().All();
      const auto p = std::find_if(all.begin(), all.end(), [&](const ProviderPreset& e) { return e.id == built.provider; });
      QVERIFY2(p != all.end(), qPrintable(built.provider));
      QCOMPARE(p->clientId, built.clientId);
      QCOMPARE(p->clientSecret, built.clientSecret);
    }
  }

  // The exchanger column chooses between the two lookups. A domain must match whole, so
  // "eu.gmail.com" finds nothing, while an exchanger matches by its ending from a label's start:
  // "mx.notgoogle.com" ends in "google.com" but not in ".google.com".
  void lookups_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exchanger");
    QTest::addColumn<QString>("id");
    QTest::newRow("domain") << "gmail.com" << false << "google";
    QTest::newRow("letter case") << "GoogleMail.COM" << false << "google";
    QTest::newRow("final dot") << "hotmail.co.uk." << false << "microsoft";
    QTest::newRow("subdomain not listed") << "eu.gmail.com" << false << "";
    QTest::newRow("unknown") << "example.com" << false << "";
    QTest::newRow("no POP3 still listed") << "me.com" << false << "icloud";
    QTest::newRow("exchanger") << "alt1.aspmx.l.google.com" << true << "google";
    QTest::newRow("exchanger of 365") << "contoso-com.mail.protection.outlook.com" << true << "microsoft";
    QTest::newRow("exchanger at a label only") << "mx.notgoogle.com" << true << "";
  }
  void lookups() {
    QFETCH(QString, name);
    QFETCH(bool, exchanger);
    QFETCH(QString, id);
    const ProviderPresets& table = ProviderPresets::BuiltIn();
    const ProviderPreset* p = exchanger ? table.ForExchanger(name) : table.ForDomain(name);
    // No match is a null pointer, turned into a null string here, which compares equal to the
    // empty id of the rows.
    QCOMPARE(p ? p->id : QString(), id);
  }

  void malformedList_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("{\"providers\": [");
    QTest::newRow("unknown log-on") << QByteArray(
        R"({"providers":[{"id":"x","name":"X","logon":"magic"}]})");
    QTest::newRow("OAuth2 without endpoints") << QByteArray(
        R"({"providers":[{"id":"x","name":"X","logon":"OAuth2"}]})");
    QTest::newRow("server without TLS form") << QByteArray(
        R"({"providers":[{"id":"x","name":"X","pop3":{"host":"pop.x","port":110}}]})");
  }
  void malformedList() {
    QFETCH(QByteArray, json);
    QString error;
    // A bad entry has to give both an empty table and an error text, so that a caller checking
    // either one notices it.
    QVERIFY(ProviderPresets::Parse(json, &error).All().isEmpty());
    QVERIFY(!error.isEmpty());
  }

  // The scheme carries the TLS form, and the port is written only when it is not the usual one for
  // that form. STARTTLS on 995 keeps its port, because "m.example" alone would mean 110.
  void settingText_data() {
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("implicitTls");
    QTest::addColumn<QString>("setting");
    QTest::newRow("POP3 TLS usual") << false << 995 << true << "pop3s://m.example";
    QTest::newRow("POP3 TLS other") << false << 1995 << true << "pop3s://m.example:1995";
    QTest::newRow("POP3 STARTTLS usual") << false << 110 << false << "m.example";
    QTest::newRow("POP3 STARTTLS on 995") << false << 995 << false << "m.example:995";
    QTest::newRow("SMTP TLS usual") << true << 465 << true << "smtps://m.example";
    QTest::newRow("SMTP STARTTLS usual") << true << 587 << false << "m.example";
    QTest::newRow("SMTP STARTTLS on 25") << true << 25 << false << "m.example:25";
  }
  void settingText() {
    QFETCH(bool, smtp);
    QFETCH(int, port);
    QFETCH(bool, implicitTls);
    QFETCH(QString, setting);
    QCOMPARE(MailServer({QStringLiteral("m.example"), port, implicitTls}).Setting(smtp), setting);
  }

  // Discovery against the DNS server: {open} stands for the listener's port.
  void discover_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("zone");
    QTest::addColumn<QString>("pop3");
    QTest::addColumn<QString>("pop3From");
    QTest::addColumn<QString>("smtp");
    // In the first row priority 0 falls out, its target being no host name. Of the two records
    // with priority 10, weight 60 beats 40, which gives pop-a on port 1995; priority 20 loses
    // despite its weight of 90. The _pop3 record has priority 0 but is STARTTLS, so it comes after
    // all of these.
    QTest::addColumn<QString>("smtpFrom");
    // TLS from the first byte before STARTTLS; lowest priority, then highest weight; a
    // target no host name is passed over.
    QTest::newRow("SRV records") << "bob@srv.test"
        << QStringList{"_pop3s._tcp.srv.test SRV 20 90 995 backup.srv.test",
                       "_pop3s._tcp.srv.test SRV 10 40 995 pop-b.srv.test",
                       "_pop3s._tcp.srv.test SRV 10 60 1995 pop-a.srv.test",
                       "_pop3s._tcp.srv.test SRV 0 0 995 pop3s://evil.test",
                       "_pop3._tcp.srv.test SRV 0 0 110 clear.srv.test",
                       "_submission._tcp.srv.test SRV 0 0 587 smtp.srv.test"}
        << "pop3s://pop-a.srv.test:1995" << "dns" << "smtp.srv.test" << "dns";
    // "." : not offered, and not looked for under the usual names either.
    QTest::newRow("SRV target .") << "bob@dot.test"
        << QStringList{"_pop3s._tcp.dot.test SRV 0 0 0 .", "_submissions._tcp.dot.test SRV 0 0 0 .",
                       "_submission._tcp.dot.test SRV 5 0 2525 out.dot.test", "pop.dot.test A 127.0.0.1"}
        << "" << "not offered" << "out.dot.test:2525" << "dns";
    // No SRV records: the usual names, the first in the list that answers.
    QTest::newRow("usual names") << "bob@probe.test"
        << QStringList{"pop.probe.test A 127.0.0.1", "smtp.probe.test A 127.0.0.2", "mail.probe.test A 127.0.0.1"}
        << "pop.probe.test:{open}" << "usual" << "mail.probe.test:{open}" << "usual";
    // pop.hosted.test has an address where the usual names would find the open port, so the
    // expected Gmail servers show that the exchanger is considered before those names.
    QTest::newRow("MX of a listed provider") << "bob@hosted.test"
        << QStringList{"hosted.test MX 5 aspmx.l.google.com", "pop.hosted.test A 127.0.0.1"}
        << "pop3s://pop.gmail.com" << "mx" << "smtps://smtp.gmail.com" << "mx";
    QTest::newRow("nothing") << "bob@nothing.test" << QStringList{} << "" << "nothing" << "" << "nothing";
  }
  void discover() {
    if (!dnsUp_) QSKIP("The test DNS server needs port 53 on a loopback address (root); none was free.");
    QFETCH(QString, address);
    QFETCH(QStringList, zone);
    QFETCH(QString, pop3);
    QFETCH(QString, pop3From);
    QFETCH(QString, smtp);
    QFETCH(QString, smtpFrom);
    const QString open = QString::number(open_.serverPort());
    dns_.SetZone(zone);
    // A new object for each row, so no result carries over from the row before.
    ServerDiscovery d(probeTable_, dns_.Address());
    // The spy has to exist before Start(), which can emit Finished before it returns, as
    // presetUsesNoNetwork() shows.
    QSignalSpy finished(&d, &ServerDiscovery::Finished);
    d.Start(address);
    // Holds because no domain of the rows is in the provider list; a listed one would be finished
    // already.
    QVERIFY(d.Running());
    // The wait covers the DNS phase and the probes one after the other, with two seconds to spare.
    // It also runs the event loop in which dns_ answers.
    QVERIFY(finished.wait(ServerDiscovery::DnsTimeoutMs + ServerDiscovery::ProbeTimeoutMs + 2000));
    QVERIFY(!d.Running());
    const DiscoveredServers& r = d.Result();
    // The listener's port is known only at run time, so the rows hold {open} in its place.
    QCOMPARE(r.pop3.setting, QString(pop3).replace(QLatin1String("{open}"), open));
    QCOMPARE(QLatin1String(FromName(r.pop3.from)), pop3From);
    QCOMPARE(r.smtp.setting, QString(smtp).replace(QLatin1String("{open}"), open));
    QCOMPARE(QLatin1String(FromName(r.smtp.from)), smtpFrom);
    // The line the wizard shows names the domain, or the provider.
    const QString line = FoundText(r.pop3, r.domain, false);
    QVERIFY2(line.contains(pop3From == QLatin1String("mx") ? QStringLiteral("Gmail") : r.domain), qPrintable(line));
  }

  // A domain of the provider list is answered at once, with no DNS query.
  void presetUsesNoNetwork() {
    if (!dnsUp_) QSKIP("The test DNS server needs port 53 on a loopback address (root); none was free.");
    // The discover() rows have raised the shared counter.
    dns_.queries = 0;
    ServerDiscovery d(probeTable_, dns_.Address());
    QSignalSpy finished(&d, &ServerDiscovery::Finished);
    // The spaces and the capitals are part of the test: the address must still be recognised as
    // one at me.com.
    d.Start(QStringLiteral(" Ann@Me.com "));
    // No event loop has run since Start(), so the signal must have come from within that call.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(d.Result().pop3.from, FoundFrom::NotOffered);
    QCOMPARE(d.Result().smtp.setting, QStringLiteral("smtp.mail.me.com"));
    QCOMPARE(d.Result().preset->id, QStringLiteral("icloud"));
    // A query sent by mistake would be counted only once the event loop delivers it. Without this
    // wait the count would be 0 in any case.
    QTest::qWait(200);
    QCOMPARE(dns_.queries, 0);
  }

  // The wizard: an address of a listed provider fills both server pages; going back to
  // another address replaces what the user took unchanged, not what the user typed.
  void wizardFillsFromProviderList() {
    Session s;
    ScriptedPrompts p;
    fSetup dlg(s, p);
    dlg.show();
    // The pages share one text field and one Next button, so the same step serves the address, the
    // password and the name, in that order.
    auto next = [&](const QString& text) {
      dlg.frText->setText(text);
      dlg.button_next->click();
    };
    next(QStringLiteral("Bob@GMail.com"));
    next(QStringLiteral("pw"));
    next(QStringLiteral("Bob"));
    QCOMPARE(dlg.Logic().Page(), int(SetupWizardLogic::Pop3Page));
    QCOMPARE(dlg.frText->text(), QStringLiteral("pop3s://pop.gmail.com"));
    // The proposal is selected, so that typing replaces it.
    QCOMPARE(dlg.frText->selectedText(), QStringLiteral("pop3s://pop.gmail.com"));
    QCOMPARE(dlg.lblFound->text(),
             QStringLiteral("Found in Torvel's list of providers (Gmail / Google Workspace). You may change it."));
    QCOMPARE(dlg.lblFound->textFormat(), Qt::PlainText);
    // Next without an edit: this POP3 server counts as taken unchanged and may be replaced later.
    dlg.button_next->click();
    QCOMPARE(dlg.frText->text(), QStringLiteral("smtps://smtp.gmail.com"));
    dlg.frText->setText(QStringLiteral("smtp.gmail.com"));  // the user's own choice
    // Four steps back lead from the SMTP page over POP3, name and password to the address.
    for (int i = 0; i < 4; ++i) dlg.button_back->click();
    next(QStringLiteral("bob@icloud.com"));
    next(QStringLiteral("pw"));
    next(QStringLiteral("Bob"));
    // The Gmail proposal is gone, and as the new provider has no POP3 server, no other takes its
    // place.
    QCOMPARE(dlg.frText->text(), QStringLiteral("<none>"));
    QCOMPARE(dlg.lblFound->text(), QStringLiteral("iCloud Mail offers no POP3 server. Enter one if you have it."));
    next(QStringLiteral("pop.elsewhere.test"));
    // The typed server stays, although the list has smtp.mail.me.com for this provider.
    QCOMPARE(dlg.frText->text(), QStringLiteral("smtp.gmail.com"));
    dlg.button_next->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(s.Settings.ReplyAddress, QStringLiteral("bob@icloud.com"));
    QCOMPARE(s.Settings.POP3, QStringLiteral("pop.elsewhere.test"));
    QCOMPARE(s.Settings.SMTP, QStringLiteral("smtp.gmail.com"));
  }

  // The wizard goes on while the servers are looked for in the DNS; a server page shown
  // meanwhile fills when they are found.
  void wizardFillsFromDnsRecords() {
    if (!dnsUp_) QSKIP("The test DNS server needs port 53 on a loopback address (root); none was free.");
    dns_.SetZone({"_pop3s._tcp.srv.test SRV 0 0 995 pop.srv.test", "_submissions._tcp.srv.test SRV 0 0 465 smtp.srv.test"});
    Session s;
    ScriptedPrompts p;
    // The last argument sends the wizard's lookups to the test's own DNS server.
    fSetup dlg(s, p, nullptr, dns_.Address());
    dlg.show();
    // The clicks follow each other without a return to the event loop, so the DNS reply cannot
    // have been handled yet and the page must still show that it is looking.
    for (const char* text : {"bob@srv.test", "pw", "Bob"}) {
      dlg.frText->setText(QLatin1String(text));
      dlg.button_next->click();
    }
    QCOMPARE(dlg.lblFound->text(), QStringLiteral("Looking for the mail servers of srv.test..."));
    QCOMPARE(dlg.frText->text(), QStringLiteral("<none>"));
    // Retries while running the event loop, which lets the server answer and the open page fill
    // itself in.
    QTRY_COMPARE(dlg.frText->text(), QStringLiteral("pop3s://pop.srv.test"));
    QCOMPARE(dlg.lblFound->text(), QStringLiteral("Found in the DNS records of srv.test. You may change it."));
    // The SMTP page was not open when the reply came, yet it must show its server as soon as it is
    // reached.
    dlg.button_next->click();
    QCOMPARE(dlg.frText->text(), QStringLiteral("smtps://smtp.srv.test"));
  }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it.
TORVEL_TEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
