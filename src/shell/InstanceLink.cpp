#include "shell/InstanceLink.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "core/Session.h"

namespace torvel {

namespace {

// A link longer than this is not a link anyone clicked.
constexpr qint64 kMaxLink = 64 * 1024;
const QByteArray kTaken("ok\n");

}  // namespace

InstanceLink::InstanceLink(QObject* parent) : QObject(parent) {}
InstanceLink::~InstanceLink() = default;

QString InstanceLink::SocketPath() { return Session::ProgramDir() + QStringLiteral("/torvel.socket"); }

bool InstanceLink::Listen() {
  if (server_) return server_->isListening();
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Only the holder of the instance lock gets here: a socket file left by a program
  // that has gone is taken over.
  QLocalServer::removeServer(SocketPath());
  connect(server_, &QLocalServer::newConnection, this, &InstanceLink::Accept);
  return server_->listen(SocketPath());
}

void InstanceLink::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxLink) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QString link = QString::fromUtf8(socket->readLine()).trimmed();
      socket->write(kTaken);
      socket->flush();
      socket->disconnectFromServer();
      if (!link.isEmpty()) Q_EMIT Received(link);
    });
  }
}

bool InstanceLink::Hand(const QString& link, int timeoutMs) {
  QByteArray line = link.toUtf8();
  line.replace('\r', ' ').replace('\n', ' ');
  if (line.size() >= kMaxLink) return false;
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(line + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  while (answer.size() < kTaken.size() && socket.waitForReadyRead(timeoutMs))
    answer += socket.readAll();
  return answer.startsWith(kTaken);
}

}  // namespace torvel
