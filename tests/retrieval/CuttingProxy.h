#pragma once
// A TCP relay on loopback between the program and a test server. It passes bytes
// both ways unchanged (TLS included) and, once the server has sent cutAfter bytes on
// the first connection, drops both sides of that connection. Later connections are
// relayed whole.
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace torvel::test {

class CuttingProxy : public QObject {
 public:
  CuttingProxy(const QHostAddress& serverHost, quint16 serverPort, qint64 cutAfter)
      : host_(serverHost), port_(serverPort), cutAfter_(cutAfter) {
    connect(&listener_, &QTcpServer::newConnection, this, [this] { Accept(); });
  }
  bool Listen() { return listener_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
  quint16 Port() const { return listener_.serverPort(); }
  bool Cut() const { return cut_; }
  qint64 Relayed() const { return relayed_; }

 private:
  void Accept() {
    while (QTcpSocket* client = listener_.nextPendingConnection()) {
      const bool first = connections_++ == 0;
      auto* server = new QTcpSocket(client);
      QPointer<QTcpSocket> c(client), s(server);
      auto cutBoth = [c, s] {
        if (s) s->abort();
        if (c) c->abort();
      };
      connect(client, &QTcpSocket::readyRead, server, [c, s] {
        if (c && s) s->write(c->readAll());
      });
      connect(server, &QTcpSocket::readyRead, client, [this, c, s, first, cutBoth] {
        if (!c || !s) return;
        const QByteArray data = s->readAll();
        if (first && !cut_) {
          relayed_ += data.size();
          if (relayed_ >= cutAfter_) {
            cut_ = true;
            c->write(data.left(data.size() - (relayed_ - cutAfter_)));
            c->flush();
            cutBoth();
            return;
          }
        }
        c->write(data);
      });
      connect(server, &QTcpSocket::disconnected, client, [c] {
        if (c) c->disconnectFromHost();
      });
      connect(client, &QTcpSocket::disconnected, client, [c, s] {
        if (s) s->disconnectFromHost();
        if (c) c->deleteLater();
      });
      server->connectToHost(host_, port_);
    }
  }

  QTcpServer listener_;
  QHostAddress host_;
  quint16 port_;
  qint64 cutAfter_;
  qint64 relayed_ = 0;
  int connections_ = 0;
  bool cut_ = false;
};

}  // namespace torvel::test
