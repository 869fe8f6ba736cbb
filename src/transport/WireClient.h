#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "transport/MailError.h"

namespace torvel {

namespace transport {
class CurlSession;
}

// One connection to a mail server: the wire, and nothing of any message. The POP3 and
// SMTP clients below share it. Every call is synchronous for the caller: the network
// step runs on the client's one worker thread while the caller waits in a local event
// loop, so windows keep painting; trace lines, status texts and progress arrive as
// signals on the caller's thread. Failures throw MailError.
//
// Server text forms: "host" or "host:port" (STARTTLS required, ports 110 / 587),
// "pop3s://host[:port]" and "smtps://host[:port]" (implicit TLS, 995 / 465),
// "plain://host[:port]" (no encryption: only when the user writes exactly that).
class WireClient : public QObject {
  Q_OBJECT
 public:
  ~WireClient() override;

  QString ServerHost;
  QString AccountName;
  QString AccountPassword;
  // An OAuth2 access token: when not empty the client logs on with it (SASL
  // OAUTHBEARER or XOAUTH2, on the same TLS rules) and never with the password.
  // A refused token throws kTokenRefused, a server without such a log-on
  // kNoOAuthLogOn.
  QString AccessToken;
  bool TraceEnabled = false;
  int TimeoutSeconds = 30;  // every network step gives up after this long
  // ...and a transfer that brings fewer bytes than this within TimeoutSeconds gives up
  // too, so a server that trickles cannot hold a message for ever.
  qint64 MinimumBytesPerTimeout = 1024;
  // While true, user input reaches the windows during network steps (the progress
  // window's Stop); otherwise only painting and timers run.
  bool AcceptInput = false;

  // POP3: connect and log on; SMTP: connect (and AUTH when offered). A connection
  // held before is dropped first.
  void Connect();
  bool IsConnected() const;
  // Gives up the network step in progress (and every later one) and drops the
  // connection without a goodbye. For the user's Stop.
  void Abort();

 Q_SIGNALS:
  void TraceLine(const QString& text);
  void StatusText(const QString& text);
  void Progress(qint64 done, qint64 total);

 protected:
  WireClient(bool smtp, QObject* parent);
  // Runs one step on the connected session (worker thread, local event loop).
  void Run(const std::function<void(transport::CurlSession&)>& step);
  // Runs work with no session (the goodbye of a session given away).
  void RunDetached(const std::function<void()>& work);
  // Runs work on a session given away (its goodbye): traced, and cut short by Abort,
  // as every step of a connected session is.
  void RunOn(const std::shared_ptr<transport::CurlSession>& session, const std::function<void()>& work);
  // Takes the session away from the client (null when none).
  std::shared_ptr<transport::CurlSession> Release();
  bool HasSession() const { return session_ != nullptr; }
  std::shared_ptr<transport::CurlSession> CurrentSession() const { return session_; }
  // A step that runs on the worker while the caller goes on (Pop3Client's retrieval
  // of many messages): the client is busy, traced and stoppable from Begin until End.
  // End waits for nothing: the step must have finished.
  void BeginBackground(const std::shared_ptr<transport::CurlSession>& session, std::function<void()> work);
  void EndBackground();
  // The event-loop flags of a wait (AcceptInput).
  int WaitFlags() const;
  // Called after each successful Connect (a fresh connection).
  virtual void Reset() {}

 private:
  struct Worker;
  const bool smtp_;
  std::shared_ptr<transport::CurlSession> session_;
  std::shared_ptr<transport::CurlSession> running_;
  std::unique_ptr<Worker> worker_;
  bool busy_ = false;
  void Attach(transport::CurlSession& session);
};

// The POP3 client: list, ids, retrieve message n as bytes, delete, quit.
class Pop3Client : public WireClient {
  Q_OBJECT
  struct Stream;  // a retrieval of many messages under way

 public:
  explicit Pop3Client(QObject* parent = nullptr);
  ~Pop3Client() override;

  // Messages waiting on the server (LIST; their sizes are kept for the progress).
  int MessageCount();
  // The server's unique id (UIDL) of each waiting message, asked once per connection.
  // *supported is false, and the map empty, when the server has no UIDL command.
  QHash<int, QString> ServerMessageIds(bool* supported = nullptr);
  // Message n (1-based) as the server sends it, dot-unstuffed. A "-ERR" answer throws
  // and leaves the connection usable.
  QByteArray RetrieveMessage(int n);
  // Marks each number deleted, in one go; returns the numbers the server refused.
  QList<int> DeleteMessages(const QList<int>& numbers);
  // QUIT, so deletions take effect now (a retrieval still open is ended first).
  // Nothing when not connected.
  void Disconnect();

  // ---- many messages in one go ----
  // Starts fetching the messages numbered in numbers, in that order, on the client's
  // worker while the caller deals with the ones already here. Where the server offers
  // PIPELINING their RETRs go ahead of the answers (a window of about
  // CurlSession::kPipelineWindow bytes by their LIST sizes), otherwise one after the
  // other. Until EndRetrieval the client is busy: other commands throw as while a step
  // runs, and Abort stops the retrieval.
  void StartRetrieval(const QList<int>& numbers);
  // The next of those messages, as RetrieveMessage gives it; waits for it while events
  // run. A "-ERR" answer to its RETR throws and leaves the connection usable (the next
  // call gives the next message); a broken connection or the user's stop throws, here
  // and at every later call.
  QByteArray NextMessage();
  // DELE for each number, sent within the retrieval behind the commands sent before;
  // EndRetrieval gives the numbers the server refused.
  void DeleteDuringRetrieval(const QList<int>& numbers);
  // Ends the retrieval: the RETRs not sent yet are dropped and the answers to those
  // sent are read (messages not taken are dropped: they stay on the server). Returns
  // the numbers whose DELE the server refused. A broken connection shows at the next
  // command. Nothing when no retrieval runs.
  QList<int> EndRetrieval();
  bool Retrieving() const { return stream_ != nullptr; }

  // A handle through which another thread (the one that makes the messages durable)
  // adds DELEs to the retrieval under way, as DeleteDuringRetrieval does. Add is false,
  // and nothing sent, once the retrieval is ending or its connection gone: the caller
  // then sends them itself.
  class Deletes {
   public:
    bool Add(const QList<int>& numbers) const;

   private:
    friend class Pop3Client;
    std::weak_ptr<Stream> stream_;
  };
  Deletes DeletesDuringRetrieval() const;

 protected:
  void Reset() override;

 private:
  // Waits, running events, until the stream has an answer or is done.
  void AwaitStream(const std::shared_ptr<Stream>& stream, bool untilDone);
  std::shared_ptr<Stream> stream_;
  QHash<int, qint64> sizes_;
  bool haveIds_ = false;
  bool idsSupported_ = true;
  QHash<int, QByteArray> ids_;
};

// Who a message goes to on the wire: the sender and every recipient's address, the Cc
// ones also in cc (for the trace's account of who was refused).
struct Envelope {
  QByteArray From;
  QList<QByteArray> Recipients;
  QSet<QByteArray> Cc;
  QString FromText;  // the From text it came from, for the error that names it
  // Out of header texts (From, To, Cc, Bcc as the program writes them).
  static Envelope Of(const QString& from, const QString& to, const QString& cc, const QString& bcc);
};

// The SMTP client: sends an envelope and the message bytes.
class SmtpClient : public WireClient {
  Q_OBJECT
 public:
  explicit SmtpClient(QObject* parent = nullptr);
  ~SmtpClient() override;

  // Sends bytes (a whole message) to the envelope; a Bcc header line in them never
  // reaches the server. Throws MailError 211 without a sender, 212 without recipients,
  // 210 when not connected.
  void SendMessage(const Envelope& envelope, const QByteArray& bytes);
  // Closes the connection (the goodbye runs on the worker).
  void Disconnect();
};

// The stored form of a retrieved message: the server's unique id in front of it as its
// first "X-UIDL:" line (an id the message carries itself is never taken for it). A
// message without a header block keeps its first lines as body text. Empty id: the
// bytes as they are.
QByteArray WithServerId(QByteArray bytes, const QString& id);

}  // namespace torvel
