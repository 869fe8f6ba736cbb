#pragma once
#include <curl/curl.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>

#include "transport/MailError.h"

// One POP3 or SMTP connection through libcurl. Every call blocks and throws MailError;
// the wire clients run the calls on a worker thread, one at a time. Internal to the transport.
namespace torvel::transport {

// What the server text of the settings asks for.
struct ServerSpec {
  enum class Security { StartTls, Implicit, None };
  QString host;
  int port = 0;
  Security security = Security::StartTls;
  bool smtp = false;
  QByteArray BaseUrl() const;  // scheme://host:port
};

// "host", "host:port", "pop3://..." or "smtp://..." (STARTTLS required, ports 110 / 587),
// "pop3s://..." / "smtps://..." (TLS from the first byte, 995 / 465),
// "plain://host[:port]" (no encryption). Anything else throws MailError 25.
ServerSpec ParseServerText(const QString& text, bool smtp);

// Replaces passwords and authentication payloads in one protocol line from the client.
// Used by the trace; exposed for tests.
class TraceMasker {
 public:
  explicit TraceMasker(const QByteArray& password = QByteArray());
  // Another secret masked wherever it shows (an access token).
  void AddSecret(const QByteArray& secret);
  QString Client(const QByteArray& line);  // a command line sent
  QString Server(const QByteArray& line);  // an answer line received
 private:
  QList<QByteArray> secrets_;
  bool inAuth_ = false;
};

class CurlSession {
 public:
  using TraceFn = std::function<void(const QString&)>;
  using ProgressFn = std::function<void(qint64, qint64)>;

  CurlSession(const ServerSpec& server, const QByteArray& user, const QByteArray& password,
              int timeoutSeconds);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  void SetTrace(TraceFn trace) { trace_ = std::move(trace); }
  void SetProgress(ProgressFn progress) { progress_ = std::move(progress); }
  void Abort() { abort_ = true; }  // any thread: the running call gives up soon

  // Logs on with an OAuth2 access token (SASL OAUTHBEARER or XOAUTH2, whichever the
  // server offers; OAUTHBEARER when both) and never with the password. Before LogOn.
  // A server offering neither throws kNoOAuthLogOn at LogOn, a refused token
  // kTokenRefused.
  void SetBearer(const QByteArray& token);
  void LogOn();                       // connect, STARTTLS, log on
  // POP3 commands after the log-on are spoken on the connection itself: a "-ERR"
  // answer to one command leaves the session usable, and nothing but Quit ever sends
  // QUIT (a QUIT commits every DELE sent before it).
  QMap<int, qint64> List();           // POP3 LIST: message number to size
  // POP3 UIDL: message number to unique id. *supported is false (and the map empty)
  // when the server does not know the command.
  QHash<int, QByteArray> Uidl(bool* supported = nullptr);
  // RETR: the whole message, dot-unstuffed. A "-ERR" answer throws MailError 227 and
  // leaves the session usable (Broken() stays false).
  QByteArray Retrieve(int n, qint64 expectedSize);
  void Delete(int n);
  // DELE for each number, one after the other, in one go (all sent before the first
  // answer is read when the server offers PIPELINING); returns the numbers the server
  // refused. A broken connection throws.
  QList<int> DeleteMany(const QList<int>& numbers);

  // The POP3 pipeline. RETR and DELE commands are queued; NextAnswer sends what may go
  // and reads the answer to the oldest command sent. Where the server offers
  // PIPELINING (RFC 2449, asked once with CAPA), commands go ahead of their answers
  // while the answers in flight come to at most kPipelineWindow bytes by their LIST
  // sizes (always at least one command); otherwise one command waits for its answer
  // before the next goes. Answers come in the order of the commands.
  static constexpr qint64 kPipelineWindow = qint64(512) * 1024;
  struct Answer {
    int number = 0;         // the message number of the command
    bool deletion = false;  // DELE; otherwise RETR
    bool ok = false;        // "+OK"
    QByteArray message;     // RETR answered "+OK": the message, dot-unstuffed
    QString refusal;        // "-ERR": the server's words
  };
  void QueueRetrieve(int n, qint64 expectedSize);
  void QueueDelete(int n);
  // Commands queued or waiting for their answer.
  bool Pending() const { return !queued_.empty() || !inFlight_.empty(); }
  // Drops the RETRs not sent yet (the ones sent are still answered).
  void DropUnsentRetrieves();
  // The answer to the oldest command sent. A broken connection throws (MailError 227
  // for a RETR, 226 for a DELE) and so does the user's stop.
  Answer NextAnswer();
  bool Aborted() const { return abort_; }
  void Quit();                        // POP3 QUIT: the server now removes deleted mail
  // A transfer that brings fewer bytes than this within the timeout gives up, so a
  // server that trickles cannot hold a command for ever.
  void SetMinimumProgress(qint64 bytesPerTimeout) { minProgress_ = bytesPerTimeout; }
  void Send(const QByteArray& from, const QList<QByteArray>& recipients,
            const QSet<QByteArray>& ccRecipients, const QByteArray& data);
  void DropConnection();              // closes the socket without a goodbye
  bool Broken() const { return broken_; }

 private:
  enum class Op { LogOn, List, Uidl, Retrieve, Delete, Quit, Send };
  void Perform(Op op);
  MailError ErrorFor(int code, Op op) const;
  int OpNumber(Op op) const;
  static int DebugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
  static int ProgressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow);
  static curl_socket_t OpenSocketCallback(void* self, curlsocktype purpose, curl_sockaddr* address);
  void ReportProgress(qint64 done, qint64 total, bool final);
  // The POP3 dialogue on the connection.
  void SendCommand(Op op, const QByteArray& line);
  void SendCommands(Op op, const QList<QByteArray>& lines);  // written in one go
  bool Pipelining();
  QByteArray ReadLine(Op op, qint64* total = nullptr);
  // Bytes consumed at the front of in_ go, so that a long pipeline keeps it short.
  void Compact();
  void SendAhead();
  // The status line of an answer; true for "+OK". The session stays usable either way.
  bool ReadStatus(Op op);
  // A multi-line answer's lines up to the end mark, dot-unstuffed, lines ended by CR LF.
  QByteArray ReadMultiline(Op op, bool progress, qint64 expectedSize = 0);
  void Fill(Op op);
  [[noreturn]] void Lost(Op op, const QString& detail);
  void TraceListing();
  void TraceLines(const char* prefix, QByteArray& carry, const char* data, size_t size, bool client);
  void NoteMechanisms(const QByteArray& line, bool client);

  CURL* curl_ = nullptr;
  curl_slist* recipients_ = nullptr;
  ServerSpec server_;
  QByteArray user_, password_;
  QByteArray bearer_;
  QByteArray offered_;  // the log-on mechanisms of the last CAPA / EHLO answer
  bool OAuthOffered() const;
  int timeout_ = 30;
  TraceFn trace_;
  ProgressFn progress_;
  std::atomic<bool> abort_{false};
  TraceMasker masker_;

  Op op_ = Op::LogOn;
  bool loggedOn_ = false;
  bool blockNewConnections_ = false;
  bool reconnectAttempted_ = false;
  bool capaAsked_ = false;
  bool pipelining_ = false;
  std::atomic<bool> broken_{false};  // read by the client's thread while a pipeline runs
  QByteArray body_;
  QByteArray upload_;
  qsizetype uploadAt_ = 0;
  qint64 expected_ = 0;
  qint64 lastProgress_ = -1;
  QByteArray lastVerb_, lastAnswer_, lastRcpt_;
  QSet<QByteArray> cc_;
  bool dataSent_ = false;
  bool closing_ = false;
  QByteArray inCarry_, outCarry_;
  QByteArray in_;          // bytes received and not yet read as lines
  qsizetype inAt_ = 0;
  qint64 minProgress_ = 1024;
  qint64 windowBytes_ = 0;
  QElapsedTimer windowStart_;  // bytes received in the current timeout window
  struct Command {
    int number = 0;
    bool deletion = false;
    qint64 size = 0;  // its share of the window
  };
  std::deque<Command> queued_, inFlight_;
  qint64 inFlightBytes_ = 0;
  char errorBuffer_[CURL_ERROR_SIZE + 1] = {0};
};

}  // namespace torvel::transport
