#include "shell/InstanceLink.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "core/Session.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// A link longer than this is not a link anyone clicked.
constexpr qint64 kMaxLink = 64 * 1024;
const QByteArray kTaken("ok\n");
// A later start hands its link over at once: a client that has not sent a whole line
// within this time is dropped, and no more than kMaxClients are held at a time.
constexpr int kClientDeadlineMs = 2000;
constexpr int kMaxClients = 4;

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
    if (clients_ >= kMaxClients) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++clients_;
    connect(socket, &QObject::destroyed, this, [this] { --clients_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    deadline->start(kClientDeadlineMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, deadline] {
      if (socket->bytesAvailable() > kMaxLink) {
        socket->abort();
        socket->deleteLater();
        return;
      }
      if (!socket->canReadLine()) return;
      deadline->stop();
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
  // A socket in a directory others can write to may be anyone's.
  if (!PrivateDirProblem(Session::ProgramDir()).isEmpty()) return false;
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
