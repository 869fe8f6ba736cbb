#pragma once
// A POP3 server on 127.0.0.1 (no TLS: the program reaches it as plain://) with a
// mailbox that lasts across connections and the faults a real server will not show
// on request: forged or odd ids, no UIDL, -ERR to one RETR or DELE, a trickle. It
// keeps a log of the commands, and commits deletions only at QUIT, as POP3 does.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "transport/FakeServer.h"

namespace torvel::test {

class ScriptedPop3 {
 public:
  struct Message {
    QByteArray uid;
    QByteArray text;  // with CR LF line ends
    friend bool operator==(const Message& a, const Message& b) { return a.uid == b.uid && a.text == b.text; }
  };
  // Faults; numbers are the message numbers of a session (1-based).
  bool uidl = true;
  bool pipelining = false;  // offers PIPELINING: commands may come before the answers
  QSet<int> refuseRetr;
  QSet<int> refuseDele;
  int trickle = 0;  // RETR of this message sends 2 bytes a second
  // Commands that came before the answer to the one before them was sent.
  std::atomic<int> ahead{0};

  ScriptedPop3() : server_([this](FakeServer::Connection& c) { Serve(c); }) {}

  QString Server() const { return QStringLiteral("plain://127.0.0.1:%1").arg(server_.Port()); }
  void Add(const QByteArray& uid, const QByteArray& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    box_ << Message{uid, text};
  }
  void RemoveUid(const QByteArray& uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (qsizetype i = 0; i < box_.size(); ++i)
      if (box_[i].uid == uid) box_.removeAt(i--);
  }
  QList<QByteArray> Uids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QList<QByteArray> u;
    for (const Message& m : box_) u << m.uid;
    return u;
  }
  // The commands of all sessions, "RETR 2", "QUIT"...; PASS without its argument.
  QStringList Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  int Count(const QString& command) const {
    int n = 0;
    for (const QString& l : Log())
      if (l == command || l.startsWith(command + QLatin1Char(' '))) ++n;
    return n;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }

  static QByteArray Mail(const QByteArray& subject, const QByteArray& extra = QByteArray()) {
    return "From: Ann <ann@example.com>\r\nTo: tester@example.com\r\nSubject: " + subject +
           "\r\nDate: Tue, 10 Dec 1996 14:22:33 +1000\r\n" + extra + "\r\nBody of " + subject +
           ".\r\n.starts with a dot\r\n";
  }

 private:
  void Serve(FakeServer::Connection& c) {
    QList<Message> session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      session = box_;
    }
    QSet<int> deleted;
    c.Send("+OK ready\r\n");
    for (;;) {
      const QByteArray line = c.ReadLine();
      if (line.isEmpty()) return;  // gone without QUIT: nothing is deleted
      if (c.Waiting()) ++ahead;
      const QList<QByteArray> w = line.split(' ');
      const QByteArray verb = w.value(0).toUpper();
      const int n = w.value(1).toInt();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        log_ << QString::fromLatin1(verb == "PASS" ? verb : line);
      }
      const bool valid = n >= 1 && n <= session.size() && !deleted.contains(n);
      if (verb == "CAPA") {
        c.Send("+OK\r\nUSER\r\n" + QByteArray(uidl ? "UIDL\r\n" : "") +
               QByteArray(pipelining ? "PIPELINING\r\n" : "") + ".\r\n");
      } else if (verb == "USER" || verb == "PASS" || verb == "NOOP" || verb == "RSET") {
        c.Send("+OK\r\n");
      } else if (verb == "STAT") {
        c.Send("+OK " + QByteArray::number(session.size()) + " 0\r\n");
      } else if (verb == "LIST") {
        QByteArray a = "+OK\r\n";
        for (int i = 1; i <= session.size(); ++i)
          if (!deleted.contains(i)) a += QByteArray::number(i) + " " + QByteArray::number(session[i - 1].text.size()) + "\r\n";
        c.Send(a + ".\r\n");
      } else if (verb == "UIDL") {
        if (!uidl) {
          c.Send("-ERR unknown command\r\n");
          continue;
        }
        QByteArray a = "+OK\r\n";
        for (int i = 1; i <= session.size(); ++i)
          if (!deleted.contains(i)) a += QByteArray::number(i) + " " + session[i - 1].uid + "\r\n";
        c.Send(a + ".\r\n");
      } else if (verb == "RETR") {
        if (!valid || refuseRetr.contains(n)) {
          c.Send("-ERR cannot read that message now\r\n");
          continue;
        }
        QByteArray body;
        QByteArray text = session[n - 1].text;
        if (text.endsWith("\r\n")) text.chop(2);
        for (QByteArray l : text.split('\n')) {
          if (l.endsWith('\r')) l.chop(1);
          if (l.startsWith('.')) l.prepend('.');
          body += l + "\r\n";
        }
        const QByteArray answer = "+OK\r\n" + body + ".\r\n";
        if (n == trickle) {
          for (qsizetype i = 0; i < answer.size(); i += 2) {
            c.Send(answer.mid(i, 2));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (!c.Alive()) return;
          }
        } else {
          c.Send(answer);
        }
      } else if (verb == "DELE") {
        if (!valid || refuseDele.contains(n)) {
          c.Send("-ERR cannot delete that message\r\n");
          continue;
        }
        deleted.insert(n);
        c.Send("+OK deleted\r\n");
      } else if (verb == "QUIT") {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i : deleted) box_.removeAll(session[i - 1]);
        c.Send("+OK bye\r\n");
        return;
      } else {
        c.Send("-ERR what?\r\n");
      }
    }
  }

  mutable std::mutex mutex_;
  QList<Message> box_;
  QStringList log_;
  FakeServer server_;  // last: its thread stops before the mailbox goes
};

}  // namespace torvel::test
