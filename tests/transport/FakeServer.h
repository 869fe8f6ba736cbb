#pragma once
// A scripted line server on 127.0.0.1 for the faults a real server does not produce
// on request: a greeting that never comes, a connection cut in the middle of a
// message, a server without STARTTLS. Each accepted connection runs the handler on
// the server's own thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <functional>
#include <thread>

namespace torvel::test {

class FakeServer {
 public:
  class Connection {
   public:
    explicit Connection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
    void Send(const QByteArray& data) { ::send(fd_, data.constData(), size_t(data.size()), MSG_NOSIGNAL); }
    // The next line from the client without its line end; empty when it went away.
    QByteArray ReadLine() {
      for (;;) {
        const qsizetype nl = buffer_.indexOf('\n');
        if (nl >= 0) {
          QByteArray line = buffer_.left(nl);
          buffer_.remove(0, nl + 1);
          if (line.endsWith('\r')) line.chop(1);
          return line;
        }
        pollfd p{fd_, POLLIN, 0};
        if (stop_ || ::poll(&p, 1, 100) < 0) return QByteArray();
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return QByteArray();
        buffer_.append(chunk, n);
      }
    }
    // True when more of the client's bytes wait to be read (a command sent before the
    // answer to the one before it).
    bool Waiting() {
      if (!buffer_.isEmpty()) return true;
      pollfd p{fd_, POLLIN, 0};
      return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    // False once the client closed its end or the server stops.
    bool Alive() {
      if (stop_) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return true;
      char c;
      return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Waits until the client closes or the server stops.
    void WaitForClose() {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
          char chunk[256];
          if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return;
        }
      }
    }

   private:
    int fd_;
    const std::atomic<bool>& stop_;
    QByteArray buffer_;
  };

  using Handler = std::function<void(Connection&)>;

  explicit FakeServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Connection c(fd, stop_);
        handler_(c);
        ::close(fd);
      }
    });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  int Connections() const { return connections_; }

  // A port on which nothing listens.
  static int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

 private:
  Handler handler_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace torvel::test
