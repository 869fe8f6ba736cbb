/*
 * Implements the mail transport: one current message, built by the caller or read from a file,
 * text or server, and at most one POP3 or SMTP session. The public fields mirror the message or
 * its open part; LoadFields fills them and StoreFields writes them back when a method needs them.
 * Network steps run through RunNetwork on a single worker thread while the caller waits in an
 * event loop, and busy refuses a second step meanwhile. Connect comes before the server calls; a
 * part is edited by OpenPart, changes, then StorePart. The by-value reader MailMessage follows at
 * the end.
 */
#include "transport/MailTransport.h"
#include "transport/MailMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transport/CurlSession.h"
#include "transport/Errors.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"
#include "util/SafeFile.h"

namespace torvel {

using transport::CurlSession;
using transport::Failure;

namespace {

// One thread for every network step of a transport, started with the first one.
class Worker {
 public:
  Worker() {
    thread_ = std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          // The condition is also tested before sleeping, so a job posted before the thread got
          // here is not missed.
          wake_.wait(lock, [this] { return stop_ || job_; });
          // Stops only when no job is left. If a job and the stop flag are both set, the job runs
          // first and the next pass ends the thread.
          if (!job_) return;
          job = std::move(job_);
          // A moved-from std::function may still count as filled, so it is emptied by hand;
          // otherwise the wait could take it for a new job.
          job_ = nullptr;
        }
        // Runs without the lock, so Post and the destructor can take it meanwhile. An exception
        // leaving the job would end the program, so a job has to catch its own, as RunNetwork's
        // does.
        job();
      }
    });
  }
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();  // after the job in hand, if any
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // There is one slot and no queue: a second job posted before the first is picked up would
      // replace it. The busy flag in RunNetwork keeps that from happening.
      job_ = std::move(job);
    }
    wake_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

struct MailTransport::Impl {
  // The current message.
  mime::Message msg;
  bool received = false;  // read from somewhere: written back exactly as it was read
  int open = -1;          // the open part, or -1 while the message itself is open
  mime::Entity work;      // the open part's fields and body until StorePart
  QString messageId;      // of a message built here, once written
  QString lastText;       // what WriteMessage last put into the text buffer...
  QByteArray lastBytes;   // ...and the bytes it came from

  // The connection.
  std::shared_ptr<CurlSession> session;
  // The protocol the session was opened with. The public Protocol may be changed afterwards
  // without affecting how the open session is treated.
  ProtocolKind sessionProtocol = ProtocolKind::POP3;
  // Message sizes from the last MessageCount. A number without an entry is retrieved with an
  // expected size of 0.
  QMap<int, qint64> sizes;
  bool haveIds = false;
  QHash<int, QByteArray> ids;

  // The network call in progress, on the transport's one worker thread.
  bool busy = false;
  std::unique_ptr<Worker> worker;
  // The session of the step in hand. During Connect and a POP3 Disconnect it is not held in
  // session, so Abort and the destructor reach it through this pointer.
  std::shared_ptr<CurlSession> running;
  bool idsSupported = true;

  // While a part is open this is the working copy and not the entry in msg.parts; the two differ
  // until StorePart.
  mime::Entity& Current() { return open >= 0 ? work : msg.root; }

  static void RunNetwork(MailTransport* q, Impl* d, const std::shared_ptr<CurlSession>& session,
                         const std::function<void()>& work);
  static std::shared_ptr<CurlSession> Pop3Session(Impl* d);
  static void TakeMessage(MailTransport* q, Impl* d, const QByteArray& bytes);
  static void TakeMessage(MailTransport* q, Impl* d, mime::Message&& message);
  static mime::BuildResult BuildCurrent(MailTransport* q, Impl* d, bool withBcc);
  static QByteArray MessageBytes(MailTransport* q, Impl* d, bool withBcc);
  static const mime::Entity& DecodeSource(MailTransport* q, Impl* d);
  static void Deliver(MailTransport* q, Impl* d, const mime::Entity& source, const QByteArray& decoded,
                      Destination to, const QString& file);
  static void DecodeToFile(const mime::Entity& source, const QString* encoding, const QString& file);
  static void SyncOpen(MailTransport* q, Impl* d);
};

namespace {

// Opens a file to read, found without regard to the letter case of its name.
void OpenToRead(QFile& file, const QString& path) {
  QString name = path;
  if (!QFileInfo::exists(name)) {
    const QFileInfo fi(path);
    name = fi.dir().filePath(MatchNameNoCase(fi.path(), fi.fileName()));
  }
  file.setFileName(name);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    throw Failure(24, QStringLiteral("(%1 cannot be read.)").arg(path.isEmpty() ? QStringLiteral("No file") : path));
}

QByteArray ReadWholeFile(const QString& path) {
  QFile file;
  OpenToRead(file, path);
  const QByteArray data = file.readAll();
  // readAll returns whatever it got even after an error, so the file's state is checked to keep a
  // truncated read from passing as the whole file.
  if (file.error() != QFileDevice::NoError)
    throw Failure(24, QStringLiteral("(%1: %2)").arg(path, file.errorString()));
  return data;
}

void WriteWholeFile(const QString& path, const QByteArray& data) {
  QString error;
  if (path.isEmpty()) throw Failure(24, QStringLiteral("(No output file was named.)"));
  if (!SafeWriteFile(path, data, &error)) throw Failure(24, QStringLiteral("(%1)").arg(error));
}

}  // namespace

MailTransport::MailTransport(QObject* parent) : QObject(parent), d(new Impl) {
  mime::EnsureGMime();
  NewMessage();
}

MailTransport::~MailTransport() {
  // The order matters: the abort shortens the step, resetting the worker joins its thread, and
  // only then is the session touched, when no other thread can be using it.
  if (d->running) d->running->Abort();
  d->worker.reset();  // waits for the step in hand, which the abort cut short
  if (d->session && d->sessionProtocol == ProtocolKind::POP3) {
    // Leaving without Disconnect: no QUIT, so nothing marked for deletion goes.
    d->session->DropConnection();
  }
  d->session.reset();
}

// Runs one network step on a worker thread while the caller's thread goes on painting
// windows in a local event loop; trace and progress arrive on the caller's thread.
void MailTransport::Impl::RunNetwork(MailTransport* q, Impl* d, const std::shared_ptr<CurlSession>& session,
                                     const std::function<void()>& work) {
  // The event loop below lets other code run on this thread, which may call the transport again
  // while a step is under way. Such a call is refused here.
  if (d->busy) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  if (session) {
    // The trace and progress functions are called on the worker thread, so they only post to q's
    // thread. As q is the context object, Qt discards calls still queued when q is destroyed.
    if (q->TraceEnabled)
      session->SetTrace([q](const QString& line) {
        QMetaObject::invokeMethod(q, [q, line] { Q_EMIT q->TraceLine(line); }, Qt::QueuedConnection);
      });
    else
      session->SetTrace(nullptr);
    session->SetProgress([q](qint64 done, qint64 total) {
      QMetaObject::invokeMethod(q, [q, done, total] { Q_EMIT q->Progress(done, total); }, Qt::QueuedConnection);
    });
  }
  std::exception_ptr error;
  d->busy = true;
  // A local event loop needs the application object. Without one the step runs right here and
  // blocks the caller.
  if (!QCoreApplication::instance()) {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    d->busy = false;
    if (error) std::rethrow_exception(error);
    return;
  }
  // Code run by the loop may destroy the transport. The guard then turns null, and neither q nor d
  // may be touched after exec returns.
  QPointer<MailTransport> guard(q);
  QEventLoop loop;
  if (!d->worker) d->worker = std::make_unique<Worker>();
  d->running = session;
  // The job refers to locals of this frame, so the frame must outlast it; posting quit is
  // therefore its last act. The quit is queued because a direct one that came before exec had
  // started would be lost.
  d->worker->Post([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  // Without AcceptInput, clicks and keys are held back during the step while painting, timers and
  // posted calls go on.
  loop.exec(q->AcceptInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  if (!guard) {
    // The transport was destroyed meanwhile; its destructor waited for the step.
    throw Failure(53, QStringLiteral("(The operation was cancelled.)"));
  }
  // The state is cleaned up before the error is rethrown, so a failed step leaves the transport
  // ready for the next one.
  d->running.reset();
  d->busy = false;
  if (session) {
    // Both functions hold a bare pointer to q, and the shared session may outlive this call, so
    // they are taken out again.
    session->SetTrace(nullptr);
    session->SetProgress(nullptr);
  }
  // The exception crosses from the worker with its type intact, so callers can catch MailError as
  // if the step had run on their own thread.
  if (error) std::rethrow_exception(error);
}

// ---------------------------------------------------------------- connection

void MailTransport::Connect() {
  // RunNetwork makes the same test, but by then the old session would already have been dropped.
  if (d->busy) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  if (d->session) {
    // Reconnecting sends no QUIT, so messages marked for deletion in the old POP3 session stay on
    // the server.
    if (d->sessionProtocol == ProtocolKind::POP3) d->session->DropConnection();
    d->session.reset();
  }
  const bool smtp = Protocol == ProtocolKind::SMTP;
  // A server text that cannot be parsed throws here, after the previous session has been given up.
  const transport::ServerSpec server = transport::ParseServerText(ServerHost, smtp);
  auto session = std::make_shared<CurlSession>(server, AccountName.toUtf8(), AccountPassword.toUtf8(), TimeoutSeconds);
  session->SetMinimumProgress(MinimumBytesPerTimeout);
  Q_EMIT StatusText(QStringLiteral("Connecting to %1").arg(server.host));
  try {
    Impl::RunNetwork(this, d.get(), session, [session] { session->LogOn(); });
  } catch (...) {
    session->DropConnection();  // no goodbye to a server that failed us
    throw;
  }
  // Stored only after the log-on succeeded, so a failed Connect leaves no session behind and
  // IsConnected() gives false.
  d->session = session;
  d->sessionProtocol = Protocol;
  // POP3 message numbers hold for one session only, so sizes and ids learnt in the last one must
  // not be used in this.
  d->sizes.clear();
  d->ids.clear();
  d->haveIds = false;
  d->idsSupported = true;
  Q_EMIT StatusText(QStringLiteral("Connected"));
}

void MailTransport::Disconnect() {
  if (!d->session) return;
  // Taken out of d first: whatever happens to the goodbye, the transport counts as disconnected
  // afterwards.
  std::shared_ptr<CurlSession> session = std::move(d->session);
  d->session.reset();
  Q_EMIT StatusText(QStringLiteral("Closing connection"));
  if (d->sessionProtocol == ProtocolKind::POP3) {
    // The server carries out deletions at QUIT. When the connection is already broken QUIT cannot
    // be sent, so the caller gets error 225 and does not take the deletions as done.
    if (session->Broken()) throw Failure(225, transport::ErrorTableText(58));
    try {
      Impl::RunNetwork(this, d.get(), session, [session] { session->Quit(); });
    } catch (...) {
      session->DropConnection();
      throw;
    }
  } else {
    // Saying goodbye to an SMTP server may take a moment: not on the caller's thread,
    // so the worker gets the only reference to the session.
    auto holder = std::make_shared<std::shared_ptr<CurlSession>>(std::move(session));
    // The session argument is null on purpose: passing the session would keep a second reference
    // in running, and the reset in the job would no longer be the one that destroys it.
    Impl::RunNetwork(this, d.get(), nullptr, [holder] { holder->reset(); });
  }
}

// Reads a flag and sends nothing, so a connection the server has closed can still count as open
// until a command fails on it.
bool MailTransport::IsConnected() const { return d->session && !d->session->Broken(); }

std::shared_ptr<CurlSession> MailTransport::Impl::Pop3Session(Impl* d) {
  if (!d->session || d->sessionProtocol != MailTransport::ProtocolKind::POP3) throw Failure(220);
  // The caller's own reference keeps the session alive for the whole step, even if d->session is
  // replaced or reset meanwhile.
  return d->session;
}

int MailTransport::MessageCount() {
  auto session = Impl::Pop3Session(d.get());
  QMap<int, qint64> sizes;
  // The worker fills a local and d is updated after the step, on the caller's thread. If LIST
  // fails, the earlier sizes remain.
  Impl::RunNetwork(this, d.get(), session, [&sizes, session] { sizes = session->List(); });
  d->sizes = sizes;
  return static_cast<int>(sizes.size());
}

void MailTransport::DeleteServerMessage() {
  auto session = Impl::Pop3Session(d.get());
  const int n = ServerMessageNumber;
  // POP3 numbers start at 1, so smaller ones are refused without asking the server. A number that
  // is too high is left for the server to refuse.
  if (n < 1) throw Failure(226, QStringLiteral("(There is no message %1.)").arg(n));
  Impl::RunNetwork(this, d.get(), session, [n, session] { session->Delete(n); });
}

QList<int> MailTransport::DeleteServerMessages(const QList<int>& numbers) {
  auto session = Impl::Pop3Session(d.get());
  QList<int> refused;
  // An empty list costs no network step, but the session check above still applies to it.
  if (numbers.isEmpty()) return refused;
  Impl::RunNetwork(this, d.get(), session, [&, session] { refused = session->DeleteMany(numbers); });
  return refused;
}

QHash<int, QString> MailTransport::ServerMessageIds(bool* supported) {
  if (!d->haveIds) {
    auto session = Impl::Pop3Session(d.get());
    QHash<int, QByteArray> ids;
    bool ok = true;
    Impl::RunNetwork(this, d.get(), session, [&, session] { ids = session->Uidl(&ok); });
    d->ids = ids;
    d->idsSupported = ok;
    // Set even when the server does not know UIDL, so it is asked once per session. If the step
    // throws, this line is not reached and the next call asks again.
    d->haveIds = true;
  }
  if (supported) *supported = d->idsSupported;
  QHash<int, QString> out;
  for (auto it = d->ids.cbegin(); it != d->ids.cend(); ++it) out.insert(it.key(), QString::fromLatin1(it.value()));
  return out;
}

void MailTransport::Abort() {
  if (d->running) d->running->Abort();
  if (d->session) d->session->Abort();
}

// ---------------------------------------------------------------- the message

static void LoadFields(MailTransport* q, const mime::Entity& e) {
  q->ContentType = e.type;
  q->ContentSubtype = e.subtype;
  q->ContentParameters = e.params;
  q->TransferEncoding = e.encoding;
  q->PartDisposition = e.disposition;
  q->PartDescription = e.description;
}

static void StoreFields(const MailTransport* q, mime::Entity& e) {
  // The comparisons must come before the assignments below. A changed type or parameter can mean
  // another character set, so cached lines are marked stale, except for a body made of lines,
  // which has no other source to rebuild them from.
  if (e.type != q->ContentType || e.subtype != q->ContentSubtype || e.params != q->ContentParameters) {
    e.charset.clear();  // follows the parameters again
    e.linesReady = e.body == mime::Entity::Body::Lines;
  }
  if (e.encoding != q->TransferEncoding && e.body != mime::Entity::Body::Lines) e.linesReady = false;
  e.type = q->ContentType;
  e.subtype = q->ContentSubtype;
  e.params = q->ContentParameters;
  e.encoding = q->TransferEncoding;
  e.disposition = q->PartDisposition;
  e.description = q->PartDescription;
}

void MailTransport::Impl::SyncOpen(MailTransport* q, Impl* d) { StoreFields(q, d->Current()); }

// Resets the message and its public fields but leaves the connection, MessageText and the file
// names alone. Clearing messageId makes the next build draw a new one.
void MailTransport::NewMessage() {
  d->msg = mime::Message();
  d->received = false;
  d->open = -1;
  d->work = mime::Entity();
  d->messageId.clear();
  HeaderDate.clear();
  HeaderFrom.clear();
  HeaderReplyAddress.clear();
  HeaderTo.clear();
  HeaderCc.clear();
  HeaderBcc.clear();
  HeaderSubject.clear();
  HeaderText.clear();
  Boundary.clear();
  PartIndex = 0;
  LoadFields(this, d->msg.root);
}

void MailTransport::Impl::TakeMessage(MailTransport* q, Impl* d, const QByteArray& bytes) {
  TakeMessage(q, d, mime::Parse(bytes));
}

void MailTransport::Impl::TakeMessage(MailTransport* q, Impl* d, mime::Message&& message) {
  d->msg = mime::Message();
  d->work = mime::Entity();
  d->msg = std::move(message);
  // From here on MessageBytes returns the source as it was read, so edits to fields or parts do
  // not show in what is written or sent. NewMessage switches back to building.
  d->received = true;
  d->open = -1;
  d->work = mime::Entity();
  d->messageId.clear();
  q->HeaderDate = d->msg.date;
  q->HeaderFrom = d->msg.from;
  q->HeaderReplyAddress = d->msg.replyTo;
  q->HeaderTo = d->msg.to;
  q->HeaderCc = d->msg.cc;
  q->HeaderBcc = d->msg.bcc;
  q->HeaderSubject = d->msg.subject;
  q->HeaderText = mime::GuessToString(d->msg.headerBlock);
  q->Boundary = d->msg.boundary;
  q->PartIndex = 0;
  LoadFields(q, d->msg.root);
}

void MailTransport::ReadMessage(Source from) {
  switch (from) {
    case Source::File: {
      // Read whole once; the parts are views of those bytes, not copies.
      QFile file;
      OpenToRead(file, InputFile);
      mime::Message message;
      QString error;
      if (!mime::ParseFile(file, &message, &error))
        throw Failure(24, QStringLiteral("(%1: %2)").arg(InputFile, error));
      Impl::TakeMessage(this, d.get(), std::move(message));
      return;
    }
    case Source::Text:
      // If the text is still what WriteMessage produced, its original bytes are used. Converting
      // the text back could change them: a Windows-1252 byte E9, shown as an e with an acute
      // accent, would return as the two UTF-8 bytes C3 A9.
      Impl::TakeMessage(this, d.get(), MessageText == d->lastText && !d->lastText.isEmpty() ? d->lastBytes : MessageText.toUtf8());
      return;
    case Source::Server: {
      auto session = Impl::Pop3Session(d.get());
      const int n = ServerMessageNumber;
      if (n < 1) throw Failure(227, QStringLiteral("(There is no message %1.)").arg(n));
      const qint64 size = d->sizes.value(n, 0);
      if (!d->haveIds) ServerMessageIds();  // once a session, not per message
      QByteArray raw;
      Q_EMIT StatusText(QStringLiteral("Retrieving message %1").arg(n));
      Impl::RunNetwork(this, d.get(), session, [&, session] { raw = session->Retrieve(n, size); });
      // Mail left on the server is recognised by the server's unique id alone; the
      // stored message carries it as its first "X-UIDL:" line, in front of any such
      // line of its own (which may be copied or forged).
      const QByteArray id = d->ids.value(n);
      if (!id.isEmpty()) {
        // The added line follows the message's own line ends: CR LF if one occurs in it or if it
        // is empty, otherwise a bare LF.
        const QByteArray eol = raw.contains("\r\n") || raw.isEmpty() ? QByteArray("\r\n") : QByteArray("\n");
        // A message without a header block keeps its first lines as body text.
        qsizetype bodyStart = 0;
        // "Hello" without headers becomes "X-UIDL: 7", an empty line, then "Hello"; without the
        // empty line the text would join the header block. When bodyStart is above 0 no extra line
        // is added.
        const bool noHeaders = mime::HeaderBlockOf(raw, &bodyStart).isEmpty() && bodyStart == 0;
        raw.prepend("X-UIDL: " + id + eol + (noHeaders ? eol : QByteArray()));
      }
      Impl::TakeMessage(this, d.get(), raw);
      return;
    }
  }
}

mime::BuildResult MailTransport::Impl::BuildCurrent(MailTransport* q, Impl* d, bool withBcc) {
  Impl::SyncOpen(q, d);
  // Date and message id are kept once set, so writing the same message to a file and then sending
  // it gives both copies the same values.
  if (q->HeaderDate.trimmed().isEmpty()) q->HeaderDate = mime::DateHeaderNow();
  if (d->messageId.isEmpty()) d->messageId = mime::NewMessageId(q->HeaderFrom);
  mime::Message out;
  out.date = q->HeaderDate;
  out.from = q->HeaderFrom;
  out.replyTo = q->HeaderReplyAddress;
  out.to = q->HeaderTo;
  out.cc = q->HeaderCc;
  out.bcc = q->HeaderBcc;
  out.subject = q->HeaderSubject;
  out.messageId = d->messageId;
  out.extra = d->msg.extra;
  out.root = d->msg.root;
  // The stored parts are used. Changes to a part that is still open sit in work and are not built
  // in until StorePart.
  out.parts = d->msg.parts;
  mime::BuildResult built = mime::Build(out, q->Boundary, withBcc);
  // The boundary the build settled on is handed back, so the next build of this message starts
  // from the same one.
  if (!built.boundary.isEmpty()) q->Boundary = built.boundary;
  return built;
}

// The bytes of the current message: as it was read, or as the program built it.
QByteArray MailTransport::Impl::MessageBytes(MailTransport* q, Impl* d, bool withBcc) {
  if (d->received) {
    Impl::SyncOpen(q, d);
    return withBcc ? d->msg.source : mime::StripBcc(d->msg.source);
  }
  const QByteArray bytes = Impl::BuildCurrent(q, d, withBcc).bytes;
  // HeaderText follows only the full version; sending, which leaves Bcc out, does not change it.
  if (withBcc) {
    QByteArray block = mime::HeaderBlockOf(bytes);
    while (block.endsWith('\n') || block.endsWith('\r')) block.chop(1);
    q->HeaderText = QString::fromUtf8(block);
  }
  return bytes;
}

void MailTransport::WriteMessage(Destination to) {
  switch (to) {
    case Destination::Text: {
      const QByteArray bytes = Impl::MessageBytes(this, d.get(), true);
      MessageText = mime::GuessToString(bytes);
      d->lastText = MessageText;
      d->lastBytes = bytes;
      d->lastBytes.detach();  // outlives the message whose bytes these may be
      return;
    }
    case Destination::File:
      WriteWholeFile(OutputFile, Impl::MessageBytes(this, d.get(), true));
      return;
    case Destination::Server:
      SendMessage();
      return;
    case Destination::BodyLines:
      throw Failure(22, QStringLiteral("(A message is written to the text buffer, a file or the server.)"));
  }
}

QByteArray MailTransport::MessageSource() {
  QByteArray bytes = Impl::MessageBytes(this, d.get(), true);
  bytes.detach();  // the caller's own copy, not a view of the message held here
  return bytes;
}

void MailTransport::SendMessage() {
  if (!d->session || d->sessionProtocol != ProtocolKind::SMTP) throw Failure(210);
  Impl::SyncOpen(this, d.get());
  const QByteArray from = mime::EnvelopeSender(HeaderFrom);
  if (from.isEmpty()) throw Failure(211, QStringLiteral("(%1)").arg(HeaderFrom));
  QSet<QByteArray> cc;
  // The envelope is drawn from all three fields, Bcc included, so hidden recipients are served
  // although the data sent does not name them.
  const QList<QByteArray> recipients = mime::EnvelopeRecipients(HeaderTo, HeaderCc, HeaderBcc, &cc);
  if (recipients.isEmpty()) throw Failure(212, QStringLiteral("(No recipient was given.)"));
  // What goes to the server never shows the Bcc recipients.
  QByteArray data = Impl::MessageBytes(this, d.get(), false);
  // While the worker sends, the event loop may let the caller replace the message, so the bytes
  // must be a copy of their own and not a view of it.
  data.detach();
  auto session = d->session;
  Q_EMIT StatusText(QStringLiteral("Sending message"));
  Impl::RunNetwork(this, d.get(), session, [=] { session->Send(from, recipients, cc, data); });
  Q_EMIT StatusText(QStringLiteral("Message sent"));
}

// ---------------------------------------------------------------- header lines and body

int MailTransport::ExtraHeaderCount() const { return static_cast<int>(d->msg.extra.size()); }
QString MailTransport::ExtraHeader(int index) const { return d->msg.extra.value(index); }
void MailTransport::SetExtraHeader(int index, const QString& line) {
  // A negative index is ignored. One past the end fills the gap: index 3 on an empty list gives
  // three empty lines and then the new one.
  if (index < 0) return;
  while (d->msg.extra.size() <= index) d->msg.extra.append(QString());
  d->msg.extra[index] = line;
}

int MailTransport::BodyLineCount() const {
  return static_cast<int>(mime::Lines(d->msg, d->Current()).size());
}

QString MailTransport::BodyLine(int index) const { return mime::Lines(d->msg, d->Current()).value(index); }

void MailTransport::SetBodyLine(int index, const QString& text) {
  if (index < 0) return;
  mime::Entity& e = d->Current();
  if (e.body != mime::Entity::Body::Lines) {
    e.body = mime::Entity::Body::Lines;
    e.bytes.clear();
    e.lines.clear();
    e.derived = false;
  }
  while (e.lines.size() <= index) e.lines.append(QString());
  e.lines[index] = text;
  e.linesReady = true;
}

void MailTransport::SetBodyData(const QByteArray& bytes) {
  mime::Entity& e = d->Current();
  // The bytes are kept as given, with no encoding applied here; EncodePart, by contrast, stores
  // bytes it has already encoded, as Raw.
  e.body = mime::Entity::Body::Data;
  e.bytes = bytes;
  e.lines.clear();
  e.linesReady = false;
  e.derived = false;
}

// ---------------------------------------------------------------- parts

int MailTransport::PartCount() const { return static_cast<int>(d->msg.parts.size()); }

void MailTransport::OpenPart() {
  if (PartIndex < 0 || PartIndex >= d->msg.parts.size())
    throw Failure(22, QStringLiteral("(The message has no part %1.)").arg(PartIndex));
  // Saves the message's own fields before the part's replace them. If another part is open its
  // changes are not saved here, so call StorePart first.
  if (d->open < 0) StoreFields(this, d->msg.root);
  // A copy: the entry in the list stays as it was until StorePart writes the copy back.
  d->work = d->msg.parts[PartIndex];
  d->open = PartIndex;
  LoadFields(this, d->work);
}

void MailTransport::StorePart() {
  if (d->open >= 0) {
    StoreFields(this, d->work);
    d->msg.parts[d->open] = d->work;
    d->open = -1;
    d->work = mime::Entity();
  } else {
    StoreFields(this, d->msg.root);
  }
  // Whether or not a part was open, the public fields describe the message itself afterwards.
  LoadFields(this, d->msg.root);
}

void MailTransport::AddPart() {
  if (d->open < 0) StoreFields(this, d->msg.root);
  d->msg.parts.append(mime::Entity());
  // The new part is selected but not opened, so OpenPart must follow. A part already open stays
  // open, since appending moves no existing index.
  PartIndex = static_cast<int>(d->msg.parts.size()) - 1;
}

void MailTransport::InsertPart(int index) {
  // Closes the open part first, because the insertion could shift the entry its index refers to.
  StorePart();
  // With two parts, 7 becomes 2 and appends, and -1 becomes 0 and inserts in front.
  index = qBound(0, index, static_cast<int>(d->msg.parts.size()));
  d->msg.parts.insert(index, mime::Entity());
  // Keeps the index on the same part: with the first text at 1, inserting at 0 moves it to 2. A
  // value of -1, for none, stays, since index is at least 0 here.
  if (d->msg.firstTextPart >= index) ++d->msg.firstTextPart;
  PartIndex = index;
}

// The body that DecodePart works on: the open part, else the message itself (for a
// multipart message, its first text/plain part).
const mime::Entity& MailTransport::Impl::DecodeSource(MailTransport* q, Impl* d) {
  // Stores the public fields first, so that a TransferEncoding the caller has just changed is the
  // one used for decoding.
  Impl::SyncOpen(q, d);
  const mime::Entity& e = d->Current();
  if (d->open < 0 && e.derived && d->msg.firstTextPart >= 0) return d->msg.parts[d->msg.firstTextPart];
  return e;
}

void MailTransport::Impl::Deliver(MailTransport* q, Impl* d, const mime::Entity& source, const QByteArray& decoded,
                                  Destination to, const QString& file) {
  switch (to) {
    case MailTransport::Destination::Text:
      q->MessageText = mime::DisplayText(decoded, source);
      return;
    case MailTransport::Destination::File:
      WriteWholeFile(file, decoded);
      return;
    case MailTransport::Destination::BodyLines: {
      const QString text = mime::DisplayText(decoded, source);
      mime::Entity& e = d->Current();
      e.lines = text.isEmpty() ? QStringList() : QStringList{text};
      e.linesReady = true;
      e.derived = false;
      return;
    }
    case MailTransport::Destination::Server:
      throw Failure(22, QStringLiteral("(A part is decoded to the text buffer, a file or the body lines.)"));
  }
}

// A part saved to a file is decoded piece by piece straight into it (every encoding:
// base64, quoted-printable, uuencode, BinHex), so the file is never held whole.
static void DecodeEntityToFile(const mime::Entity& source, const QString* encoding, const QString& file) {
  if (file.isEmpty()) throw Failure(24, QStringLiteral("(No output file was named.)"));
  QString decodeError, writeError;
  bool decodeFailed = false;
  const bool ok = SafeWriteFileWith(
      file,
      [&](QIODevice& out, QString* why) {
        const bool done = mime::DecodeTo(
            source, [&](const char* data, qsizetype size) { return out.write(data, size) == size; },
            &decodeError, encoding, &decodeFailed);
        // The device's message is passed on only when writing failed; after a decoding failure it
        // would say nothing useful.
        if (!done && !decodeFailed) *why = QStringLiteral("Cannot write %1: %2").arg(file, out.errorString());
        return done;
      },
      &writeError);
  // Tested before ok, so a broken encoding is reported as error 9 with the decoder's text and not
  // as a file error.
  if (decodeFailed) throw Failure(9, QStringLiteral("(%1)").arg(decodeError));
  if (!ok) throw Failure(24, QStringLiteral("(%1)").arg(writeError));
}

void MailTransport::Impl::DecodeToFile(const mime::Entity& source, const QString* encoding, const QString& file) {
  DecodeEntityToFile(source, encoding, file);
}

void MailTransport::DecodePart(Destination to) {
  Q_EMIT StatusText(QStringLiteral("Decoding attachment"));
  const mime::Entity& source = Impl::DecodeSource(this, d.get());
  if (to == Destination::File) return Impl::DecodeToFile(source, nullptr, OutputFile);
  QByteArray decoded;
  QString error;
  if (!mime::DecodedBytes(source, &decoded, &error)) throw Failure(9, QStringLiteral("(%1)").arg(error));
  Impl::Deliver(this, d.get(), source, decoded, to, OutputFile);
}

void MailTransport::DecodeAs(const QString& encoding, Destination to, const QString& file) {
  const mime::Entity& source = Impl::DecodeSource(this, d.get());
  // The encoding named overrides the part's own. An empty file argument falls back to OutputFile.
  if (to == Destination::File) return Impl::DecodeToFile(source, &encoding, file.isEmpty() ? OutputFile : file);
  QByteArray decoded;
  QString error;
  if (!mime::DecodedBytes(source, &decoded, &error, &encoding)) throw Failure(9, QStringLiteral("(%1)").arg(error));
  Impl::Deliver(this, d.get(), source, decoded, to, file.isEmpty() ? OutputFile : file);
}

void MailTransport::EncodePart() {
  // Read before anything is changed, so an unreadable file leaves the body and TransferEncoding as
  // they were.
  const QByteArray data = ReadWholeFile(InputFile);
  mime::Encoding encoding = mime::EncodingFromName(TransferEncoding);
  if (TransferEncoding.trimmed().isEmpty()) {
    TransferEncoding = QStringLiteral("base64");
    encoding = mime::Encoding::Base64;
  } else if (encoding == mime::Encoding::Identity) {
    // 7bit, 8bit or binary only carry lines of text intact; anything else goes base64.
    bool safe = !data.contains('\0');
    // 7bit must also be pure ASCII; 8bit and binary are held only to the tests for zero bytes and
    // line length.
    if (safe && TransferEncoding.trimmed().compare(QLatin1String("7bit"), Qt::CaseInsensitive) == 0)
      safe = mime::IsAscii(data);
    for (qsizetype start = 0; safe;) {
      const qsizetype nl = data.indexOf('\n', start);
      // 998 is the mail standard's limit for a line without its CR LF. The count here runs up to
      // the LF, so a CR is included: 997 characters and a CR pass, 998 and a CR go to base64. A
      // last line without LF is measured to the end of the data.
      if ((nl < 0 ? data.size() : nl) - start > 998) safe = false;
      if (nl < 0) break;
      start = nl + 1;
    }
    if (!safe) {
      TransferEncoding = QStringLiteral("base64");
      encoding = mime::Encoding::Base64;
    }
  }
  mime::Entity& e = d->Current();
  // Comes after the choice above, so the entity records the encoding that was really applied and
  // not the one first asked for.
  StoreFields(this, e);
  e.body = mime::Entity::Body::Raw;
  e.bytes = mime::Encode(data, encoding, false, QFileInfo(InputFile).fileName());
  e.lines.clear();
  e.linesReady = false;
  e.derived = false;
}

}  // namespace torvel

// ---------------------------------------------------------------- MailMessage

namespace torvel {

struct MailMessage::Impl {
  mime::Message msg;

  mime::Entity& Body(int part) {
    if (part < 0) return msg.root;
    // Only the upper end needs a test here, since negative numbers have already been answered with
    // the root.
    if (part >= msg.parts.size())
      throw Failure(22, QStringLiteral("(The message has no part %1.)").arg(part));
    return msg.parts[part];
  }
  // What decoding works on: the part, else the message (of a multipart message, its
  // first text/plain part).
  const mime::Entity& DecodeSource(int part) {
    const mime::Entity& e = Body(part);
    if (part < 0 && e.derived && msg.firstTextPart >= 0) return msg.parts[msg.firstTextPart];
    return e;
  }
};

bool MailMessage::Fields::Is(const char* type, const char* subtype) const {
  return ContentType.toLower() == QLatin1String(type) &&
         ContentSubtype.toLower() == QLatin1String(subtype);
}

MailMessage::MailMessage() : d(std::make_unique<Impl>()) {}
MailMessage::MailMessage(const MailMessage& o)
    : HeaderDate(o.HeaderDate), HeaderFrom(o.HeaderFrom), HeaderReplyAddress(o.HeaderReplyAddress),
      HeaderTo(o.HeaderTo), HeaderCc(o.HeaderCc), HeaderBcc(o.HeaderBcc),
      HeaderSubject(o.HeaderSubject), HeaderText(o.HeaderText), Boundary(o.Boundary),
      d(std::make_unique<Impl>(*o.d)) {}
MailMessage& MailMessage::operator=(const MailMessage& o) {
  // The copy is completed before this object changes, so if copying throws, the old content is
  // still whole.
  if (this != &o) *this = MailMessage(o);
  return *this;
}
MailMessage::MailMessage(MailMessage&&) noexcept = default;
MailMessage& MailMessage::operator=(MailMessage&&) noexcept = default;
MailMessage::~MailMessage() = default;

namespace {
// The header fields of a parsed message, copied to the public members.
void TakeFields(MailMessage& m, const mime::Message& p) {
  m.HeaderDate = p.date;
  m.HeaderFrom = p.from;
  m.HeaderReplyAddress = p.replyTo;
  m.HeaderTo = p.to;
  m.HeaderCc = p.cc;
  m.HeaderBcc = p.bcc;
  m.HeaderSubject = p.subject;
  m.HeaderText = mime::GuessToString(p.headerBlock);
  m.Boundary = p.boundary;
}
}  // namespace

MailMessage MailMessage::FromBytes(const QByteArray& bytes) {
  MailMessage m;
  m.d->msg = mime::Parse(bytes);
  TakeFields(m, m.d->msg);
  return m;
}

// Read whole once and parsed in place: the parts are views of those bytes, not copies.
MailMessage MailMessage::FromFile(const QString& path) {
  QFile file;
  OpenToRead(file, path);
  MailMessage m;
  QString error;
  // Parses straight into the new message's Impl; on failure the throw discards it, so no half-read
  // message gets out.
  if (!mime::ParseFile(file, &m.d->msg, &error)) throw Failure(24, QStringLiteral("(%1: %2)").arg(path, error));
  TakeFields(m, m.d->msg);
  return m;
}

QByteArray MailMessage::Source() const { return d->msg.source; }
QString MailMessage::SourceText() const { return mime::GuessToString(d->msg.source); }

int MailMessage::PartCount() const { return static_cast<int>(d->msg.parts.size()); }

MailMessage::Fields MailMessage::PartFields(int part) const {
  const mime::Entity& e = d->Body(part);
  // The values are matched by position, so their order must follow the declaration of Fields.
  // Being all strings, swapped ones would still compile.
  return {e.type, e.subtype, e.params, e.encoding, e.disposition, e.description};
}

QStringList MailMessage::BodyLines(int part) const { return mime::Lines(d->msg, d->Body(part)); }

QString MailMessage::BodyText(int part, const QString& lineEnd) const {
  QString text;
  // The last line gets an ending too: "a" and "b" joined with "\n" give "a\nb\n", and no lines
  // give an empty text.
  for (const QString& line : BodyLines(part)) text += line + lineEnd;
  return text;
}

void MailMessage::SetBodyLines(int part, const QStringList& lines) {
  mime::Entity& e = d->Body(part);
  e.body = mime::Entity::Body::Lines;
  e.bytes.clear();
  e.lines = lines;
  e.linesReady = true;
  // With derived cleared, a later decode of part -1 works on these lines and no longer goes to the
  // first text part.
  e.derived = false;
}

void MailMessage::DecodeBodyAs(int part, const QString& encoding) {
  const mime::Entity& source = d->DecodeSource(part);
  QByteArray decoded;
  QString error;
  // An empty name selects the body's own encoding by leaving the argument out; passing a pointer
  // to an empty string would name an encoding instead.
  const bool ok = encoding.isEmpty() ? mime::DecodedBytes(source, &decoded, &error)
                                     : mime::DecodedBytes(source, &decoded, &error, &encoding);
  if (!ok) throw Failure(9, QStringLiteral("(%1)").arg(error));
  // The text is worked out before SetBodyLines runs, because source may be the very entity whose
  // bytes that call clears.
  const QString text = mime::DisplayText(decoded, source);
  SetBodyLines(part, text.isEmpty() ? QStringList() : QStringList{text});
}

void MailMessage::DecodeToFile(int part, const QString& path, const QString& encoding) const {
  DecodeEntityToFile(d->DecodeSource(part), encoding.isEmpty() ? nullptr : &encoding, path);
}

}  // namespace torvel
