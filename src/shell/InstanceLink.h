#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

namespace torvel {

// The running program's ear for later starts: a local socket in ProgramDir (readable
// by the user only, like the rest of it), through which a second start hands over the
// mailto: link it was given before it ends. A client gets 2 s to send its link and at
// most 4 are held at once, so idle connections cannot pile up.
class InstanceLink : public QObject {
  Q_OBJECT
 public:
  explicit InstanceLink(QObject* parent = nullptr);
  ~InstanceLink() override;

  // The running program (holding the SingleInstance lock) listens. False when the
  // socket cannot be made; the program runs on without it.
  bool Listen();
  // A later start: hands link to the running program. True when that one took it.
  static bool Hand(const QString& link, int timeoutMs = 3000);
  // Where the socket lives.
  static QString SocketPath();

 Q_SIGNALS:
  // A link handed over by a later start.
  void Received(const QString& link);

 private:
  void Accept();
  QLocalServer* server_ = nullptr;
  int clients_ = 0;  // connections held now
};

}  // namespace torvel
