/*
 * Runs one mail session with an SMTP or POP3 server through a single libcurl handle. LogOn comes
 * first. SMTP then sends each message with curl_easy_perform, while for POP3 curl only connects,
 * secures and logs on, and the commands after that are written and read here over the raw
 * connection. POP3 retrievals and deletions are queued, sent ahead within a byte window and
 * answered in order. The debug callback notes the last command and answer, and failures are turned
 * into numbered errors from these. Once broken_ is set, further commands are refused.
 */
#include "transport/CurlSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QElapsedTimer>
#include <cerrno>
#include <poll.h>
#include <mutex>

#include "transport/Errors.h"

namespace torvel::transport {

namespace {

// Limits a received body, a multi-line answer and a line without an end, so a server cannot make
// the buffers grow without bound.
constexpr qint64 kLargestMessage = qint64(512) * 1024 * 1024;
constexpr int kSmtpLogonRefused = 230;  // no number of the table fits an SMTP log-on

// libcurl's global setup must come before the first handle, and call_once keeps sessions starting
// on several threads from running it together.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Prepares a server's answer for an error text: trimmed, and cut to 200 bytes with dots after it.
QString Printable(const QByteArray& answer) {
  QByteArray a = answer.trimmed();
  if (a.size() > 200) a = a.left(200) + "...";
  return QString::fromUtf8(a);
}

// The system's trust store plus the CA bundle named by TORVEL_CA_FILE, if any.
QByteArray TrustBundle(CURL* curl) {
  // An empty result, for an unset variable or an unreadable file, makes the constructor leave
  // curl's own trust settings as they are.
  const QByteArray extraPath = qgetenv("TORVEL_CA_FILE");
  if (extraPath.isEmpty()) return QByteArray();
  QFile extra(QFile::decodeName(extraPath));
  if (!extra.open(QIODevice::ReadOnly)) return QByteArray();
  QByteArray bundle;
  char* builtIn = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CAINFO, &builtIn);
  // A bundle given to curl as a blob takes the place of its CA file, so the system's certificates
  // have to be copied in too. The first file that opens is used, with curl's built-in path tried
  // before the fixed one.
  for (const QString& path : {builtIn ? QString::fromLocal8Bit(builtIn) : QString(),
                              QStringLiteral("/etc/ssl/certs/ca-certificates.crt")}) {
    if (path.isEmpty()) continue;
    QFile system(path);
    if (system.open(QIODevice::ReadOnly)) {
      bundle = system.readAll();
      break;
    }
  }
  // The added line feeds keep the last line of one certificate file from running into the first
  // line of the next.
  return bundle + "\n" + extra.readAll() + "\n";
}

QByteArray EhloName() {
  // The name becomes the path of the SMTP URL and from there the EHLO argument, so a host name
  // with other characters is replaced by "localhost".
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
  // The buffer is zeroed and one byte is held back from gethostname, so the name is terminated
  // even when it fills the rest.
  char buffer[256] = {0};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return "localhost";
  const QString name = QString::fromLatin1(buffer);
  return valid.match(name).hasMatch() ? name.toLatin1() : QByteArray("localhost");
}

}  // namespace

// ---------------------------------------------------------------- server text

QByteArray ServerSpec::BaseUrl() const {
  QByteArray scheme = smtp ? "smtp" : "pop3";
  // Only implicit TLS changes the scheme. STARTTLS and plain connections have the same URL and
  // differ in the CURLOPT_USE_SSL setting made by the constructor.
  if (security == Security::Implicit) scheme += "s";
  // A colon in the host marks an IPv6 address, which needs brackets in a URL to keep it apart from
  // the port.
  const QByteArray h = host.contains(QLatin1Char(':')) ? "[" + host.toLatin1() + "]" : host.toLatin1();
  return scheme + "://" + h + ":" + QByteArray::number(port);
}

ServerSpec ParseServerText(const QString& text, bool smtp) {
  ServerSpec server;
  server.smtp = smtp;
  QString rest = text.trimmed();
  const QString protocol = smtp ? QStringLiteral("smtp") : QStringLiteral("pop3");
  // Without a scheme, security keeps the default of ServerSpec. A scheme of the other protocol,
  // such as pop3 for an SMTP server, is refused.
  const qsizetype sep = rest.indexOf(QStringLiteral("://"));
  if (sep >= 0) {
    const QString scheme = rest.left(sep).toLower();
    rest = rest.mid(sep + 3);
    if (scheme == QLatin1String("plain"))
      server.security = ServerSpec::Security::None;
    else if (scheme == protocol + QLatin1Char('s'))
      server.security = ServerSpec::Security::Implicit;
    else if (scheme == protocol)
      server.security = ServerSpec::Security::StartTls;
    else
      throw Failure(25, QStringLiteral("(\"%1\" names no %2 server.)").arg(text.trimmed(), protocol.toUpper()));
  }
  if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);

  QString host = rest;
  QString portText;
  // Brackets mark an IPv6 address, whose own colons must not be taken for the start of a port.
  // After the closing bracket there may be nothing or a colon and the port.
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0) throw Failure(25, QStringLiteral("(%1)").arg(text.trimmed()));
    host = rest.mid(1, close - 1);
    const QString after = rest.mid(close + 1);
    if (!after.isEmpty()) {
      if (!after.startsWith(QLatin1Char(':'))) throw Failure(25, QStringLiteral("(%1)").arg(text.trimmed()));
      portText = after.mid(1);
    }
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    if (!ipv6.match(host).hasMatch()) throw Failure(25, QStringLiteral("(%1)").arg(text.trimmed()));
  } else {
    // The last colon splits off the port. An IPv6 address without brackets leaves colons in the
    // host part and then fails the name test.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
      host = rest.left(colon);
      portText = rest.mid(colon + 1);
    }
    // International names are turned into their ASCII form before the test, and it is this form
    // that is stored as the host. An empty result means that the name could not be converted.
    const QByteArray ace = QUrl::toAce(host);
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_.])?$"));
    if (ace.isEmpty() || !name.match(QString::fromLatin1(ace)).hasMatch())
      throw Failure(25, QStringLiteral("(%1)").arg(text.trimmed()));
    if (ace.size() > 253) throw Failure(63);
    host = QString::fromLatin1(ace);
  }
  server.host = host;
  // A missing port and a bare colon at the end both select the default for the protocol and
  // security: smtps gives 465, plain SMTP 25, pop3s 995.
  if (portText.isEmpty()) {
    if (smtp)
      server.port = server.security == ServerSpec::Security::Implicit ? 465
                  : server.security == ServerSpec::Security::None   ? 25
                                                                  : 587;
    else
      server.port = server.security == ServerSpec::Security::Implicit ? 995 : 110;
  } else {
    bool ok = false;
    const int port = portText.toInt(&ok);
    // toInt also accepts a sign, as in "+25", so the text must consist of one to five digits as
    // well as lie in the range.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!ok || !digits.match(portText).hasMatch() || port < 1 || port > 65535)
      throw Failure(25, QStringLiteral("(%1: the port is not a number from 1 to 65535.)").arg(text.trimmed()));
    server.port = port;
  }
  return server;
}

// ---------------------------------------------------------------- trace masking

TraceMasker::TraceMasker(const QByteArray& password) {
  if (password.size() >= 3) {
    // The base64 form is kept too, because log-on exchanges can carry the secret encoded.
    secrets_ << password << password.toBase64();
  }
}

void TraceMasker::AddSecret(const QByteArray& secret) {
  if (secret.size() >= 3) secrets_ << secret << secret.toBase64();
}

// Client and Server share inAuth_, so lines must be passed to them in the order they cross the
// connection.
QString TraceMasker::Client(const QByteArray& raw) {
  QByteArray line = raw;
  const QByteArray upper = line.trimmed().toUpper();
  // This test comes first because a reply within an exchange is bare data with no command word to
  // recognise it by.
  if (inAuth_) {
    line = "****";  // a reply inside an authentication exchange
  } else if (upper.startsWith("PASS ") || upper == "PASS") {
    line = "PASS ****";
  } else if (upper.startsWith("AUTH ") || upper.startsWith("AUTHENTICATE ")) {
    // The command and mechanism stay readable while an initial response is hidden: a line of AUTH,
    // PLAIN and a payload is shown as "AUTH PLAIN ****".
    const QList<QByteArray> words = line.trimmed().split(' ');
    line = words.value(0) + " " + words.value(1);
    if (words.size() > 2) line += " ****";
    inAuth_ = true;
  } else if (upper.startsWith("APOP ")) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    line = words.value(0) + " " + words.value(1) + " ****";
  }
  // Replaces registered secrets wherever else they appear, in lines that matched none of the
  // commands above.
  for (const QByteArray& secret : secrets_) line.replace(secret, "****");
  return QString::fromUtf8(line);
}

QString TraceMasker::Server(const QByteArray& line) {
  // An authentication exchange goes on while the server asks for more
  // ("+ ..." in POP3, "334 ..." in SMTP).
  if (inAuth_ && !(line.startsWith("+ ") || line == "+" || line.startsWith("334"))) inAuth_ = false;
  QByteArray text = line;
  for (const QByteArray& secret : secrets_) text.replace(secret, "****");
  return QString::fromUtf8(text);
}

// ---------------------------------------------------------------- session

CurlSession::CurlSession(const ServerSpec& server, const QByteArray& user, const QByteArray& password,
                         int timeoutSeconds)
    : server_(server), user_(user), password_(password), timeout_(qMax(1, timeoutSeconds)), masker_(password) {
  EnsureCurl();
  curl_ = curl_easy_init();
  if (!curl_) throw Failure(93);
  CURL* c = curl_;
  // Keeps curl from using signals for its timeouts, which would affect the whole process when
  // sessions run on other threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, server.smtp ? "smtp,smtps" : "pop3,pop3s");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeout_));
  // Less than one byte a second for a whole timeout ends a transfer. The limit for the entire
  // transfer is 40 timeouts but at least 300 seconds: a timeout of 60 gives 2400, a timeout of 5
  // gives 300.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(qMax(300, timeout_ * 40)));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // CURLUSESSL_ALL makes curl fail when the server offers no encryption instead of going on in
  // clear text. ErrorFor reports that case as number 38.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(server.security == ServerSpec::Security::None
                                                             ? CURLUSESSL_NONE
                                                             : CURLUSESSL_ALL));
  const QByteArray bundle = TrustBundle(c);
  if (!bundle.isEmpty()) {
    // curl must copy the blob, because bundle is a local variable that ends with the constructor.
    curl_blob blob{const_cast<char*>(bundle.constData()), static_cast<size_t>(bundle.size()), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  // Without a user name no credentials are set, so an SMTP session goes on without logging on.
  // LogOn refuses this for POP3.
  if (!user_.isEmpty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.constData());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=*");
  }
  // Verbose output is on even when nobody traces: the debug callback fills lastVerb_, lastAnswer_,
  // dataSent_ and offered_, and ErrorFor picks its numbers from them.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &CurlSession::DebugCallback);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlSession::WriteCallback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &CurlSession::ReadCallback);
  curl_easy_setopt(c, CURLOPT_READDATA, this);
  // curl calls the progress function only while NOPROGRESS is 0, and a cancel reaches a running
  // transfer through that function.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlSession::ProgressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &CurlSession::OpenSocketCallback);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
}

CurlSession::~CurlSession() {
  if (curl_) {
    // A goodbye may not wait long.
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(qMin(timeout_, 5)));
    // A POP3 session ends with our own QUIT or with none: a QUIT from curl would
    // commit deletions nobody asked for.
    if (!server_.smtp && loggedOn_) DropConnection();
    // Cleanup can still send a goodbye and call the debug callback, so the owner's functions are
    // detached first.
    trace_ = nullptr;
    progress_ = nullptr;
    curl_easy_cleanup(curl_);
  }
  // curl keeps a pointer to the recipient list and does not copy it, so the list is freed after
  // the handle.
  if (recipients_) curl_slist_free_all(recipients_);
}

void CurlSession::DropConnection() {
  if (!curl_) return;
  curl_socket_t socket = CURL_SOCKET_BAD;
  // The socket is shut down and not closed, because its descriptor belongs to curl, which closes
  // it during cleanup.
  if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
    ::shutdown(socket, SHUT_RDWR);
  broken_ = true;
}

curl_socket_t CurlSession::OpenSocketCallback(void* self, curlsocktype, curl_sockaddr* address) {
  auto* s = static_cast<CurlSession*>(self);
  if (s->blockNewConnections_) {
    // A POP3 session lives on one connection: a new one would lose its state.
    s->reconnectAttempted_ = true;
    // A bad socket makes curl report a failed connection. reconnectAttempted_ lets ErrorFor
    // describe it as a lost session instead.
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps child processes from inheriting the connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void CurlSession::TraceLines(const char* prefix, QByteArray& carry, const char* data, size_t size,
                             bool client) {
  // curl may deliver part of a line or several at once. The unfinished rest stays in carry, one
  // buffer for each direction, until its line feed arrives.
  carry.append(data, static_cast<qsizetype>(size));
  for (;;) {
    const qsizetype nl = carry.indexOf('\n');
    if (nl < 0) break;
    QByteArray line = carry.left(nl);
    carry.remove(0, nl + 1);
    if (line.endsWith('\r')) line.chop(1);
    if (op_ == Op::LogOn) NoteMechanisms(line, client);
    // The masker sees the line even without a trace, so its record of a running authentication
    // stays in step.
    const QString text = client ? masker_.Client(line) : masker_.Server(line);
    // The goodbye after a failure is not what failed: the command and answer before it are.
    if (!client && !closing_) lastAnswer_ = line;
    if (client) {
      const QByteArray verb = line.trimmed().split(' ').value(0).toUpper();
      // After a refused RCPT curl sends QUIT. Leaving QUIT and RSET out of lastVerb_ keeps RCPT
      // there, so the error number names the step that failed. When QUIT is itself the operation
      // it is recorded.
      closing_ = verb == "QUIT" || verb == "RSET";
      if (!closing_ || op_ == Op::Quit) lastVerb_ = verb;
      if (verb == "RCPT") {
        const qsizetype lt = line.indexOf('<'), gt = line.lastIndexOf('>');
        lastRcpt_ = lt >= 0 && gt > lt ? line.mid(lt + 1, gt - lt - 1) : QByteArray();
      }
    }
    if (trace_) trace_(QString::fromLatin1(prefix) + text);
  }
}

void CurlSession::NoteMechanisms(const QByteArray& line, bool client) {
  // The mechanisms of the latest capability answer count: POP3 lists "SASL ..." in
  // its CAPA answer, SMTP "AUTH ..." (or the old "AUTH=...") in its EHLO answer.
  QByteArray upper = line.trimmed().toUpper();
  if (client) {
    // A new capability command starts the list afresh: the answer given after STARTTLS replaces
    // the one from before it.
    if (upper == "CAPA" || upper.startsWith("EHLO ") || upper.startsWith("HELO ")) offered_.clear();
    return;
  }
  if (server_.smtp) {
    if (!upper.startsWith("250")) return;
    // Drops the reply code and the separator after it. "250-AUTH LOGIN XOAUTH2" adds " LOGIN
    // XOAUTH2", with the leading space keeping mechanisms from several lines apart.
    upper = upper.mid(4);
    if (upper.startsWith("AUTH ") || upper.startsWith("AUTH=")) offered_ += ' ' + upper.mid(5);
  } else if (upper.startsWith("SASL ")) {
    offered_ += ' ' + upper.mid(5);
  }
}

int CurlSession::DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* s = static_cast<CurlSession*>(self);
  switch (type) {
    case CURLINFO_TEXT:
      if (s->trace_) {
        // curl's notes on the connection (trying, connected, TLS), without its bookkeeping.
        const QByteArray text = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
        static const char* const noise[] = {"Found bundle", "Re-using existing", "left intact",
                                            "DNS cache", "Hostname", "STATE:", "Server greeting"};
        for (const char* n : noise)
          if (text.contains(n)) return 0;
        s->trace_(QStringLiteral("* ") + QString::fromUtf8(text));
      }
      break;
    case CURLINFO_HEADER_OUT:
      s->TraceLines("C: ", s->outCarry_, data, size, true);
      break;
    case CURLINFO_HEADER_IN:
      s->TraceLines("S: ", s->inCarry_, data, size, false);
      break;
    case CURLINFO_DATA_OUT:
      // Message data has started to go out. OpNumber uses this to tell a failure during or after
      // the text (215) from one before it (214).
      s->dataSent_ = true;
      break;
    default:
      break;
  }
  return 0;
}

size_t CurlSession::WriteCallback(char* data, size_t size, size_t count, void* self) {
  auto* s = static_cast<CurlSession*>(self);
  const size_t n = size * count;
  // Returning fewer bytes than were offered makes curl stop with a write error, which ErrorFor
  // turns into the message about the size limit.
  if (s->body_.size() + static_cast<qint64>(n) > kLargestMessage) return 0;
  s->body_.append(data, static_cast<qsizetype>(n));
  if (s->op_ == Op::Retrieve) s->ReportProgress(s->body_.size(), qMax<qint64>(s->expected_, s->body_.size()), false);
  return n;
}

size_t CurlSession::ReadCallback(char* buffer, size_t size, size_t count, void* self) {
  auto* s = static_cast<CurlSession*>(self);
  // Copies the next slice of upload_, as much as curl's buffer takes. Returning 0 at the end tells
  // curl that the message is complete.
  const qsizetype n = qMin<qsizetype>(static_cast<qsizetype>(size * count), s->upload_.size() - s->uploadAt_);
  if (n <= 0) return 0;
  memcpy(buffer, s->upload_.constData() + s->uploadAt_, static_cast<size_t>(n));
  s->uploadAt_ += n;
  s->ReportProgress(s->uploadAt_, s->upload_.size(), false);
  return static_cast<size_t>(n);
}

int CurlSession::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes curl abandon the transfer. ErrorFor looks at abort_ first and so
  // reports a cancel.
  return static_cast<CurlSession*>(self)->abort_ ? 1 : 0;
}

void CurlSession::ReportProgress(qint64 done, qint64 total, bool final) {
  // Often enough for a progress bar, not for every network read.
  if (!progress_ || done == lastProgress_) return;
  // After the first report, the next needs 16384 more bytes, unless the total is reached or the
  // call is marked final. After a report at 16384, a call with 30000 of 100000 is dropped and one
  // with 32768 goes out.
  if (!final && lastProgress_ >= 0 && done - lastProgress_ < 16384 && done < total) return;
  lastProgress_ = done;
  progress_(done, total);
}

void CurlSession::Perform(Op op) {
  if (broken_) throw Failure(OpNumber(op), ErrorTableText(58));
  op_ = op;
  // The notes of the previous operation are cleared, because ErrorFor would otherwise blame an old
  // command or quote an old answer.
  lastVerb_.clear();
  lastAnswer_.clear();
  lastRcpt_.clear();
  dataSent_ = false;
  closing_ = false;
  reconnectAttempted_ = false;
  body_.clear();
  inCarry_.clear();
  outCarry_.clear();
    lastProgress_ = -1;
  // curl does not fill the buffer for every error, so an old text must not remain in it.
  errorBuffer_[0] = 0;
  const CURLcode rc = curl_easy_perform(curl_);
  long newConnections = 0;
  curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &newConnections);
  if (rc != CURLE_OK) {
    if (!server_.smtp && loggedOn_) broken_ = true;
    throw ErrorFor(rc, op);
  }
  if (!server_.smtp && loggedOn_ && newConnections > 0) {
    broken_ = true;
    throw Failure(OpNumber(op), ErrorTableText(58));
  }
}

// Gives the error number for the step that was under way. For a send that depends on the notes
// from the debug callback, so it must be asked before the next Perform clears them.
int CurlSession::OpNumber(Op op) const {
  switch (op) {
    case Op::LogOn: return server_.smtp ? 210 : 220;
    case Op::List: return 221;
    case Op::Uidl: return 229;
    case Op::Retrieve: return 227;
    case Op::Delete: return 226;
    case Op::Quit: return 225;
    case Op::Send:
      if (lastVerb_ == "MAIL") return 211;
      // The refused recipient is looked up among the copy recipients to choose between 217 and
      // 212. The match is exact, so cc_ must spell the addresses as the recipient list does.
      if (lastVerb_ == "RCPT") return cc_.contains(lastRcpt_) ? 217 : 212;
      if (dataSent_) return 215;
      return 214;
  }
  return 210;
}

MailError CurlSession::ErrorFor(int code, Op op) const {
  const CURLcode rc = static_cast<CURLcode>(code);
  const QString where = QStringLiteral("(%1:%2)").arg(server_.host).arg(server_.port);
  const QString curlText = QString::fromUtf8(errorBuffer_).trimmed();
  const QString answer = Printable(lastAnswer_);
  // The server's own words when it refused something, else curl's account of it.
  auto detailOr = [&](const QString& fallback) {
    if (answer.startsWith(QLatin1String("-ERR")) || answer.startsWith(QLatin1Char('4')) ||
        answer.startsWith(QLatin1Char('5')))
      return QStringLiteral("(%1)").arg(answer);
    return fallback.isEmpty() ? QString() : QStringLiteral("(%1)").arg(fallback);
  };
  long osError = 0;
  curl_easy_getinfo(curl_, CURLINFO_OS_ERRNO, &osError);
  const QString lostText = ErrorTableText(osError == ECONNRESET ? 54 : 58);
  // A cancel and a blocked reconnect are tested before curl's code, which would show them as an
  // aborted transfer or a failed connection.
  if (abort_) return Failure(53, QStringLiteral("(The operation was cancelled.)"));
  if (reconnectAttempted_) return Failure(OpNumber(op), ErrorTableText(58));
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure(25, QStringLiteral("(%1)").arg(server_.host));
    case CURLE_COULDNT_CONNECT: {
      // curl has one code for a failed connection, so the system's error number decides which
      // cause is named; an unlisted one is reported as 61.
      switch (osError) {
        case ENETUNREACH: return Failure(51, where);
        case EHOSTUNREACH: return Failure(65, where);
        case ETIMEDOUT: return Failure(60, where);
        case EADDRNOTAVAIL: return Failure(49, where);
        default: return Failure(61, where);
      }
    }
    case CURLE_OPERATION_TIMEDOUT:
      return Failure(60, where);
    case CURLE_PEER_FAILED_VERIFICATION:
      return TlsRefusal(curlText, where);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return TlsRefusal(curlText, where);
    case CURLE_USE_SSL_FAILED:
      if (!bearer_.isEmpty())
        return MailError(38, QStringLiteral("The server does not offer an encrypted connection (STARTTLS), "
                                            "so no sign-in token was sent. %1")
                                 .arg(where));
      return MailError(38, QStringLiteral("The server does not offer an encrypted connection (STARTTLS), "
                                          "so no password was sent. %1")
                               .arg(where));
    case CURLE_LOGIN_DENIED:
      if (!bearer_.isEmpty()) {
        // A server that lists no token mechanism is told apart from one that refused the token,
        // because a new token would not help with the first.
        if (!OAuthOffered()) return Failure(kNoOAuthLogOn, where);
        QString text = Failure(kTokenRefused, detailOr(QString())).Text();
        // The server's answer is quoted in this text and might repeat the token, so it is struck
        // out.
        text.replace(QString::fromUtf8(bearer_), QStringLiteral("****"));
        return MailError(kTokenRefused, text);
      }
      if (server_.smtp)
        return MailError(kSmtpLogonRefused,
                         QStringLiteral("The SMTP server refused the account name or password. %1").arg(detailOr(curlText)).trimmed());
      // A refusal right after USER concerns the account name (223); after another command it is
      // put down to the password (224).
      return Failure(lastVerb_ == "USER" ? 223 : 224, detailOr(curlText));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      // A server may send its refusal and close at once, which curl sees as a connection error.
      // The refusal is then the better explanation and takes precedence.
      if (server_.smtp && op == Op::Send && !lastAnswer_.isEmpty() &&
          (lastAnswer_.startsWith('4') || lastAnswer_.startsWith('5')))
        return Failure(OpNumber(op), detailOr(QString()));
      if (!server_.smtp && lastAnswer_.startsWith("-ERR")) return Failure(OpNumber(op), detailOr(QString()));
      return Failure(OpNumber(op), lostText);
    case CURLE_WRITE_ERROR:
      // The shift by 20 turns bytes into megabytes, here 512.
      return Failure(OpNumber(op), QStringLiteral("(The message is larger than %1 MB.)").arg(kLargestMessage >> 20));
    default:
      return Failure(OpNumber(op), detailOr(curlText));
  }
}

void CurlSession::SetBearer(const QByteArray& token) {
  // Switches the session from password to token. It has to be called before LogOn, which uses
  // these settings; the user name stays as it was.
  bearer_ = token;
  password_.clear();
  CURL* c = curl_;
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.constData());
  curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, bearer_.constData());
  // Only the token mechanisms: a server without them gets nothing, never the password.
  curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=OAUTHBEARER;AUTH=XOAUTH2");
  // The token and the log-on payloads that carry it, as they would show in a trace.
  masker_.AddSecret(token);
  // The whole payloads are registered as well, since base64 works in groups of three bytes: the
  // encoded payload need not contain the encoded token as a piece.
  masker_.AddSecret("user=" + user_ + "\x01" "auth=Bearer " + token + "\x01\x01");
  masker_.AddSecret("n,a=" + user_ + ",\x01" "host=" + server_.host.toUtf8() + "\x01" "port=" +
                    QByteArray::number(server_.port) + "\x01" "auth=Bearer " + token + "\x01\x01");
}

bool CurlSession::OAuthOffered() const {
  // Meaningful once the log-on dialogue has run, since offered_ is filled from the capability
  // answers seen during it.
  return offered_.contains("XOAUTH2") || offered_.contains("OAUTHBEARER");
}

void CurlSession::LogOn() {
  if (!server_.smtp && user_.isEmpty()) throw Failure(223);
  CURL* c = curl_;
  // For SMTP, curl takes the path of the URL as the name it announces in EHLO.
  const QByteArray url = server_.smtp ? server_.BaseUrl() + "/" + EhloName() : server_.BaseUrl() + "/";
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  // SMTP needs some command to perform when there is no message, and NOOP changes nothing on the
  // server. Send removes it again.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
  curl_easy_setopt(c, CURLOPT_NOBODY, server_.smtp ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  // POP3: curl connects, secures and logs on; the commands after that are ours.
  if (!server_.smtp) curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  // Connecting is allowed during the log-on itself; the block is set again below for POP3.
  blockNewConnections_ = false;
  Perform(Op::LogOn);
  loggedOn_ = true;
  // An SMTP server that offers no log-on at all lets curl go on without one.
  if (server_.smtp && !bearer_.isEmpty() && !OAuthOffered())
    throw Failure(kNoOAuthLogOn, QStringLiteral("(%1:%2)").arg(server_.host).arg(server_.port));
  // The POP3 dialogue from here on is ours and traced as it goes: curl's notes on
  // every read would only cost time.
  if (!server_.smtp) curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  // From now on a POP3 session must keep its connection.
  blockNewConnections_ = !server_.smtp;
}

// ---------------------------------------------------------------- the POP3 dialogue

void CurlSession::Lost(Op op, const QString& detail) {
  // Used when the dialogue cannot go on, for instance with an answer half read. It always ends in
  // an exception, so code after a call to it does not run.
  DropConnection();
  throw Failure(OpNumber(op), detail);
}

void CurlSession::SendCommand(Op op, const QByteArray& line) { SendCommands(op, {line}); }

void CurlSession::SendCommands(Op op, const QList<QByteArray>& lines) {
  if (broken_ || !loggedOn_) throw Failure(OpNumber(op), ErrorTableText(58));
  if (abort_) Lost(op, QStringLiteral("(The operation was cancelled.)"));  // nothing goes after a stop
  op_ = op;
  QByteArray data;
  // The lines go into one buffer so that pipelined commands leave together, but each is traced on
  // its own.
  for (const QByteArray& line : lines) {
    if (trace_) trace_(QStringLiteral("C: ") + masker_.Client(line));
    data += line + "\r\n";
  }
  size_t at = 0;
  QElapsedTimer idle;
  idle.start();
  // curl_easy_send may take just part of the buffer, so at moves on by what was sent. The idle
  // clock restarts with that progress, which makes the timeout one for silence and not for the
  // whole send.
  while (at < size_t(data.size())) {
    if (abort_) Lost(op, QStringLiteral("(The operation was cancelled.)"));
    size_t sent = 0;
    const CURLcode rc = curl_easy_send(curl_, data.constData() + at, size_t(data.size()) - at, &sent);
    if (rc == CURLE_AGAIN) {
      if (idle.elapsed() > qint64(timeout_) * 1000) Lost(op, ErrorTableText(60));
      curl_socket_t socket = CURL_SOCKET_BAD;
      curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket);
      // Waits at most 100 ms for room in the socket, so that a cancel is noticed soon.
      pollfd p{socket, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (rc != CURLE_OK) Lost(op, ErrorTableText(58));
    at += sent;
    idle.restart();
  }
}

// Reads more bytes into in_. Gives up when the user stops, or when a whole timeout
// passes with fewer than minProgress_ bytes (a silent or trickling server).
void CurlSession::Fill(Op op) {
  QElapsedTimer window;
  window.start();
  // Consumed bytes are dropped before more are read. This can move the contents of in_, so a
  // pointer into it does not stay valid across a call to Fill.
  Compact();
  constexpr qsizetype kChunk = 65536;
  for (;;) {
    if (abort_) Lost(op, QStringLiteral("(The operation was cancelled.)"));
    // Received straight into in_'s room at its end.
    const qsizetype had = in_.size();
    // The buffer grows by a full chunk and is then cut to what came: with 100 bytes present and
    // 1460 received it ends at 1560. After an error it returns to its old size.
    in_.resize(had + kChunk);
    size_t got = 0;
    const CURLcode rc = curl_easy_recv(curl_, in_.data() + had, size_t(kChunk), &got);
    in_.resize(had + (rc == CURLE_OK ? qsizetype(got) : 0));
    if (rc == CURLE_OK && got > 0) {
      windowBytes_ += qint64(got);
      // A window that has lasted a whole timeout is judged by its bytes: too few end the session,
      // enough start a new window. ReadStatus opens the first one for each answer.
      if (windowStart_.elapsed() > qint64(timeout_) * 1000) {
        if (windowBytes_ < minProgress_) Lost(op, ErrorTableText(60));
        windowStart_.restart();
        windowBytes_ = 0;
      }
      return;
    }
    // Success with no bytes means that the server closed the connection, so it is handled like an
    // error.
    if (rc == CURLE_OK || (rc != CURLE_AGAIN)) {
      long osError = 0;
      curl_easy_getinfo(curl_, CURLINFO_OS_ERRNO, &osError);
      Lost(op, ErrorTableText(osError == ECONNRESET ? 54 : 58));
    }
    if (window.elapsed() > qint64(timeout_) * 1000 ||
        (windowStart_.elapsed() > qint64(timeout_) * 1000 && windowBytes_ < minProgress_))
      Lost(op, ErrorTableText(60));
    curl_socket_t socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket);
    if (socket == CURL_SOCKET_BAD) Lost(op, ErrorTableText(58));
    pollfd p{socket, POLLIN, 0};
    ::poll(&p, 1, 100);
  }
}

void CurlSession::Compact() {
  if (inAt_ == 0) return;
  // A fully consumed buffer is simply emptied. Otherwise the rest is moved forward only once 65536
  // consumed bytes have gathered, so that short lines do not cost a move each.
  if (inAt_ >= in_.size()) {
    in_.resize(0);  // keeps its room
    inAt_ = 0;
  } else if (inAt_ >= 65536) {
    in_.remove(0, inAt_);
    inAt_ = 0;
  }
}

QByteArray CurlSession::ReadLine(Op op, qint64* total) {
  for (;;) {
    const qsizetype nl = in_.indexOf('\n', inAt_);
    if (nl >= 0) {
      QByteArray line = in_.mid(inAt_, nl - inAt_);
      if (total) *total += nl + 1 - inAt_;
      inAt_ = nl + 1;
      if (line.endsWith('\r')) line.chop(1);
      return line;
    }
    // A line that does not end within the size limit is given up before more is read.
    if (in_.size() - inAt_ > kLargestMessage) Lost(op, ErrorTableText(58));
    Fill(op);
  }
}

bool CurlSession::ReadStatus(Op op) {
  // The measuring window starts afresh with each answer, so time spent between commands does not
  // count against the server.
  windowStart_.restart();
  windowBytes_ = 0;
  const QByteArray line = ReadLine(op);
  if (trace_) trace_(QStringLiteral("S: ") + masker_.Server(line));
  lastAnswer_ = line;
  if (line.startsWith("+OK")) return true;
  if (line.startsWith("-ERR")) return false;
  // An answer that is neither +OK nor -ERR means the two sides are out of step, and later answers
  // could not be matched to commands. A plain -ERR returns false and leaves the session usable.
  Lost(op, QStringLiteral("(%1)").arg(Printable(line)));
}

QByteArray CurlSession::ReadMultiline(Op op, bool progress, qint64 expectedSize) {
  QByteArray out;
  // A message: the LIST size, with room for line ends the server counted short, and
  // room before it for the line the store puts first (the server's id), which then
  // goes in without moving the message (the room is kept when the array is trimmed
  // at its start).
  constexpr qsizetype kRoomBefore = 128;
  const qsizetype room = expectedSize > 0 ? kRoomBefore : 0;
  if (room > 0) {
    // For a LIST size of 32000 this reserves 32000 + 1000 + 256 bytes, plus the 128 in front. The
    // cap keeps a false size from asking for more than the largest message.
    out.reserve(qMin(expectedSize + expectedSize / 32 + 256, kLargestMessage) + room);
    out.resize(room);
  }
  qint64 received = 0;
  for (;;) {
    const qsizetype nl = in_.indexOf('\n', inAt_);
    if (nl < 0) {
      if (in_.size() - inAt_ > kLargestMessage) Lost(op, ErrorTableText(58));
      Fill(op);
      continue;
    }
    // The line in place, without its line end: no copy of its own.
    const char* line = in_.constData() + inAt_;
    qsizetype length = nl - inAt_;
    received += nl + 1 - inAt_;
    inAt_ = nl + 1;
    if (length > 0 && line[length - 1] == '\r') --length;
    // The end mark is tested before the leading dot is removed. A line of two dots is content and
    // becomes one dot; a single dot ends the answer.
    if (length == 1 && line[0] == '.') break;
    if (length > 0 && line[0] == '.') {
      ++line;
      --length;
    }
    if (out.size() - room + length > kLargestMessage)
      Lost(op, QStringLiteral("(The message is larger than %1 MB.)").arg(kLargestMessage >> 20));
    out.append(line, length);
    // Lines are stored with CR LF even if the server sent a bare line feed.
    out.append("\r\n", 2);
    if (progress) ReportProgress(received, qMax<qint64>(expected_, received), false);
  }
  // Removes the space held in front, so that the result starts with the first line.
  out.remove(0, room);
  return out;
}

QMap<int, qint64> CurlSession::List() {
  SendCommand(Op::List, "LIST");
  if (!ReadStatus(Op::List)) throw Failure(221, QStringLiteral("(%1)").arg(Printable(lastAnswer_)));
  body_ = ReadMultiline(Op::List, false);
  TraceListing();
  QMap<int, qint64> sizes;
  // Takes the message number and size from each line, as in "1 1200". Lines that do not parse are
  // skipped, so the map can have gaps.
  for (const QByteArray& line : body_.split('\n')) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() < 2) continue;
    bool okN = false, okS = false;
    const int n = words[0].toInt(&okN);
    const qint64 size = words[1].toLongLong(&okS);
    if (okN && okS && n >= 1) sizes.insert(n, size);
  }
  body_.clear();
  return sizes;
}

QHash<int, QByteArray> CurlSession::Uidl(bool* supported) {
  SendCommand(Op::Uidl, "UIDL");
  QHash<int, QByteArray> ids;
  // A server without UIDL answers -ERR and stays usable: its messages just carry no id.
  const bool ok = ReadStatus(Op::Uidl);
  if (supported) *supported = ok;
  if (!ok) return ids;
  body_ = ReadMultiline(Op::Uidl, false);
  TraceListing();
  for (const QByteArray& line : body_.split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 2) continue;
    bool ok = false;
    const int n = words[0].toInt(&ok);
    if (!ok || n < 1) continue;
    QByteArray id;
    for (char ch : words[1])  // a unique id is printable ASCII, 0x21 to 0x7E
      if (ch >= 0x21 && ch <= 0x7E) id.append(ch);
    // An id left empty after filtering is not stored, so that message is treated like one without
    // an id.
    if (!id.isEmpty()) ids.insert(n, id);
  }
  body_.clear();
  return ids;
}

QByteArray CurlSession::Retrieve(int n, qint64 expectedSize) {
  // Answers come in the order of the queue, so this must be called with nothing pending; otherwise
  // the next answer belongs to an earlier command.
  QueueRetrieve(n, expectedSize);
  Answer answer = NextAnswer();
  if (!answer.ok) throw Failure(227, answer.refusal);
  return std::move(answer.message);
}

// The lines of a LIST or UIDL answer: worth seeing in the trace.
void CurlSession::TraceListing() {
  if (!trace_) return;
  for (QByteArray line : body_.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) trace_(QStringLiteral("S: ") + QString::fromUtf8(line));
  }
  trace_(QStringLiteral("S: ."));
}

void CurlSession::Delete(int n) {
  // With a single command, lastAnswer_ is still the answer to that DELE when the error text is
  // made.
  if (!DeleteMany({n}).isEmpty()) throw Failure(226, QStringLiteral("(%1)").arg(Printable(lastAnswer_)));
}

// Whether the server takes several commands before it answers the first (RFC 2449
// PIPELINING), asked once a session with CAPA; a server without CAPA says no.
bool CurlSession::Pipelining() {
  if (capaAsked_) return pipelining_;
  // Set before the command goes out, so the question is not repeated even if it fails. Nothing may
  // be in flight at this point, or the answer to an earlier command would be read as that to CAPA.
  capaAsked_ = true;
  SendCommand(Op::List, "CAPA");
  if (!ReadStatus(Op::List)) return pipelining_ = false;
  const QByteArray capabilities = ReadMultiline(Op::List, false);
  for (const QByteArray& line : capabilities.split('\n'))
    if (line.trimmed().toUpper() == "PIPELINING") pipelining_ = true;
  return pipelining_;
}

QList<int> CurlSession::DeleteMany(const QList<int>& numbers) {
  // With PIPELINING all the DELEs go in one go and their answers are read in order:
  // one round trip, not one per message.
  for (int n : numbers) QueueDelete(n);
  QList<int> refused;
  // Reads until nothing is pending, not just the deletions added here. A retrieval queued earlier
  // would have its message discarded.
  while (Pending()) {
    const Answer answer = NextAnswer();
    if (!answer.ok) refused << answer.number;
  }
  return refused;
}

// ---------------------------------------------------------------- the pipeline

namespace {

// What a command counts for in the window: the bytes of its answer (a RETR's LIST
// size), and a little for the command and its status line, so that a window never
// holds an endless run of small commands.
constexpr qint64 kCommandBytes = 64;

}  // namespace

void CurlSession::QueueRetrieve(int n, qint64 expectedSize) {
  // Nothing is sent yet. A negative size counts as 0, and a message of 5000 bytes takes 5064 of
  // the window; NextAnswer subtracts the extra again.
  queued_.push_back(Command{n, false, qMax<qint64>(expectedSize, 0) + kCommandBytes});
}

void CurlSession::QueueDelete(int n) { queued_.push_back(Command{n, true, kCommandBytes}); }

void CurlSession::DropUnsentRetrieves() {
  std::deque<Command> kept;
  // Commands already sent are left alone, because their answers will still arrive and must be
  // read. Waiting deletions keep their order.
  for (const Command& c : queued_)
    if (c.deletion) kept.push_back(c);
  queued_.swap(kept);
}

void CurlSession::SendAhead() {
  // Whether a second command may go before the first answer is asked once, while
  // nothing is on the wire.
  if (!capaAsked_ && inFlight_.empty() && queued_.size() > 1) Pipelining();
  QList<QByteArray> lines;
  Op op = Op::Retrieve;
  while (!queued_.empty()) {
    const Command& next = queued_.front();
    // With nothing in flight the next command goes whatever its size, so a message larger than the
    // window is still fetched. A further one goes only with PIPELINING and while the window has
    // room; without it there is one command at a time.
    if (!inFlight_.empty() && (!capaAsked_ || !pipelining_ || inFlightBytes_ + next.size > kPipelineWindow)) break;
    // The first command of the batch decides which error number a failed send gets.
    if (lines.isEmpty()) op = next.deletion ? Op::Delete : Op::Retrieve;
    lines << (next.deletion ? "DELE " : "RETR ") + QByteArray::number(next.number);
    inFlightBytes_ += next.size;
    inFlight_.push_back(next);
    queued_.pop_front();
  }
  if (!lines.isEmpty()) SendCommands(op, lines);
}

CurlSession::Answer CurlSession::NextAnswer() {
  SendAhead();
  if (inFlight_.empty()) throw Failure(227, QStringLiteral("(No command waits for an answer.)"));
  // A copy, because the entry is removed from the queue before the method ends.
  const Command command = inFlight_.front();
  const Op op = command.deletion ? Op::Delete : Op::Retrieve;
  Answer answer;
  answer.number = command.number;
  answer.deletion = command.deletion;
  const qint64 size = command.size - kCommandBytes;
  if (!command.deletion) {
    // Progress is measured for each message separately, so the total and the last reported value
    // are set anew.
    expected_ = size;
    lastProgress_ = -1;
  }
  answer.ok = ReadStatus(op);
  if (!answer.ok) {
    answer.refusal = QStringLiteral("(%1)").arg(Printable(lastAnswer_));
  } else if (!command.deletion) {
    // The end mark shows that the message is whole: a connection cut before it throws.
    answer.message = ReadMultiline(op, true, size);
    if (trace_) trace_(QStringLiteral("* (%1 bytes of message text)").arg(answer.message.size()));
    ReportProgress(answer.message.size(), answer.message.size(), true);
  }
  // The command leaves the queue once its answer has been read completely, refusals included. This
  // frees its share of the window for the next SendAhead.
  inFlight_.pop_front();
  inFlightBytes_ -= command.size;
  return answer;
}

void CurlSession::Quit() {
  // In POP3 the server carries out the deletions at QUIT. Outstanding answers must have been read
  // before, or one of them would be taken for the answer to QUIT.
  SendCommand(Op::Quit, "QUIT");
  const bool ok = ReadStatus(Op::Quit);
  // The server closes its end now; curl must not say goodbye a second time.
  DropConnection();
  if (!ok) throw Failure(225, QStringLiteral("(%1)").arg(Printable(lastAnswer_)));
}

void CurlSession::Send(const QByteArray& from, const QList<QByteArray>& recipients,
                       const QSet<QByteArray>& ccRecipients, const QByteArray& data) {
  CURL* c = curl_;
  const QByteArray url = server_.BaseUrl() + "/" + EhloName();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  // Undoes the NOOP that LogOn set, so that curl performs a normal mail transaction on this
  // handle.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  const QByteArray mailFrom = "<" + from + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
  // The previous list had to outlive its send, because curl keeps just the pointer. It is freed
  // here and set to null, from which curl_slist_append starts a new list.
  if (recipients_) curl_slist_free_all(recipients_);
  recipients_ = nullptr;
  for (const QByteArray& r : recipients) recipients_ = curl_slist_append(recipients_, ("<" + r + ">").constData());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients_);
  // Kept for OpNumber, which needs it if a recipient is refused.
  cc_ = ccRecipients;
  upload_ = data;
  uploadAt_ = 0;
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // Announces the exact length, which must match what ReadCallback will deliver from upload_.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  try {
    Perform(Op::Send);
    ReportProgress(data.size(), data.size(), true);
  } catch (...) {
    // The upload setting and the message copy are reset after a failure just as after a success,
    // so the handle holds no leftover upload and the memory is released.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    upload_.clear();
    throw;
  }
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  upload_.clear();
}

}  // namespace torvel::transport
