// The socket through which a later start hands over its mailto: link.
#include <QLocalSocket>
#include <QSignalSpy>
#include <memory>
#include <thread>
#include <vector>

#include "common/TestMain.h"
#include "shell/InstanceLink.h"

using namespace torvel;

class TestInstanceLink : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { test::ResetHome(); }

  // Clients that connect and say nothing are not held: no more than a few at once, and
  // each only for a short while; a real hand-over still gets through afterwards.
  void idleClientsAreDropped() {
    InstanceLink link;
    QVERIFY(link.Listen());
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 10; ++i) {
      idle.push_back(std::make_unique<QLocalSocket>());
      idle.back()->connectToServer(InstanceLink::SocketPath());
      QVERIFY(idle.back()->waitForConnected(2000));
    }
    auto connected = [&] {
      int n = 0;
      for (auto& c : idle) n += c->state() == QLocalSocket::ConnectedState;
      return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(connected() <= 4, 1500);
    QTRY_COMPARE_WITH_TIMEOUT(connected(), 0, 10000);

    QSignalSpy received(&link, &InstanceLink::Received);
    bool handed = false;
    std::thread t([&] { handed = InstanceLink::Hand(QStringLiteral("mailto:ann@example.com")); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    t.join();
    QVERIFY(handed);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("mailto:ann@example.com"));
  }
};

TORVEL_TEST_MAIN(TestInstanceLink)
#include "tst_instancelink.moc"
