#include "transport/WireClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "transport/CurlSession.h"
#include "transport/Errors.h"
#include "transport/MimeCodec.h"
#include "transport/MimeMessage.h"

namespace torvel {

using transport::CurlSession;
using transport::Failure;

// One thread for every network step of a client, started with the first one.
struct WireClient::Worker {
  Worker() {
    thread = std::thread([this] {
      for (;;) {
        std::function<void()> next;
        {
          std::unique_lock<std::mutex> lock(mutex);
          wake.wait(lock, [this] { return stop || job; });
          if (!job) return;
          next = std::move(job);
          job = nullptr;
        }
        next();
      }
    });
  }
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_one();
    thread.join();  // after the job in hand, if any
  }
  void Post(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      job = std::move(work);
    }
    wake.notify_one();
  }
  std::mutex mutex;
  std::condition_variable wake;
  std::function<void()> job;
  bool stop = false;
  std::thread thread;
};

WireClient::WireClient(bool smtp, QObject* parent) : QObject(parent), smtp_(smtp) { mime::EnsureGMime(); }

WireClient::~WireClient() {
  if (running_) running_->Abort();
  worker_.reset();  // waits for the step in hand, which the abort cut short
  // Leaving without Disconnect: no QUIT, so nothing marked for deletion goes.
  if (session_ && !smtp_) session_->DropConnection();
  session_.reset();
}

void WireClient::RunOn(const std::shared_ptr<CurlSession>& session, const std::function<void()>& work) {
  if (busy_) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  if (session) {
    if (TraceEnabled)
      session->SetTrace([this](const QString& line) {
        QMetaObject::invokeMethod(this, [this, line] { Q_EMIT TraceLine(line); }, Qt::QueuedConnection);
      });
    else
      session->SetTrace(nullptr);
    session->SetProgress([this](qint64 done, qint64 total) {
      QMetaObject::invokeMethod(this, [this, done, total] { Q_EMIT Progress(done, total); }, Qt::QueuedConnection);
    });
  }
  std::exception_ptr error;
  busy_ = true;
  if (!QCoreApplication::instance()) {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    busy_ = false;
    if (error) std::rethrow_exception(error);
    return;
  }
  QPointer<WireClient> guard(this);
  QEventLoop loop;
  if (!worker_) worker_ = std::make_unique<Worker>();
  running_ = session;
  worker_->Post([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec(AcceptInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  if (!guard) {
    // The client was destroyed meanwhile; its destructor waited for the step.
    throw Failure(53, QStringLiteral("(The operation was cancelled.)"));
  }
  running_.reset();
  busy_ = false;
  if (session) {
    session->SetTrace(nullptr);
    session->SetProgress(nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void WireClient::Run(const std::function<void(CurlSession&)>& step) {
  if (!session_) throw Failure(smtp_ ? 210 : 220);
  std::shared_ptr<CurlSession> session = session_;
  RunOn(session, [&step, session] { step(*session); });
}

void WireClient::RunDetached(const std::function<void()>& work) { RunOn(nullptr, work); }

std::shared_ptr<CurlSession> WireClient::Release() {
  std::shared_ptr<CurlSession> s = std::move(session_);
  session_.reset();
  return s;
}

void WireClient::Connect() {
  if (busy_) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  if (session_) {
    if (!smtp_) session_->DropConnection();
    session_.reset();
  }
  const transport::ServerSpec server = transport::ParseServerText(ServerHost, smtp_);
  auto session = std::make_shared<CurlSession>(server, AccountName.toUtf8(), AccountPassword.toUtf8(), TimeoutSeconds);
  session->SetMinimumProgress(MinimumBytesPerTimeout);
  Q_EMIT StatusText(QStringLiteral("Connecting to %1").arg(server.host));
  try {
    RunOn(session, [session] { session->LogOn(); });
  } catch (...) {
    session->DropConnection();  // no goodbye to a server that failed us
    throw;
  }
  session_ = session;
  Reset();
  Q_EMIT StatusText(QStringLiteral("Connected"));
}

bool WireClient::IsConnected() const { return session_ && !session_->Broken(); }

void WireClient::Abort() {
  if (running_) running_->Abort();
  if (session_) session_->Abort();
}

// ---------------------------------------------------------------- POP3

Pop3Client::Pop3Client(QObject* parent) : WireClient(false, parent) {}
Pop3Client::~Pop3Client() = default;

void Pop3Client::Reset() {
  sizes_.clear();
  ids_.clear();
  haveIds_ = false;
  idsSupported_ = true;
}

int Pop3Client::MessageCount() {
  QMap<int, qint64> sizes;
  Run([&sizes](CurlSession& s) { sizes = s.List(); });
  sizes_.clear();
  for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) sizes_.insert(it.key(), it.value());
  return static_cast<int>(sizes.size());
}

QHash<int, QString> Pop3Client::ServerMessageIds(bool* supported) {
  if (!haveIds_) {
    QHash<int, QByteArray> ids;
    bool ok = true;
    Run([&](CurlSession& s) { ids = s.Uidl(&ok); });
    ids_ = ids;
    idsSupported_ = ok;
    haveIds_ = true;
  }
  if (supported) *supported = idsSupported_;
  QHash<int, QString> out;
  for (auto it = ids_.cbegin(); it != ids_.cend(); ++it) out.insert(it.key(), QString::fromLatin1(it.value()));
  return out;
}

QByteArray Pop3Client::RetrieveMessage(int n) {
  if (n < 1) throw Failure(227, QStringLiteral("(There is no message %1.)").arg(n));
  const qint64 size = sizes_.value(n, 0);
  QByteArray raw;
  Q_EMIT StatusText(QStringLiteral("Retrieving message %1").arg(n));
  Run([&](CurlSession& s) { raw = s.Retrieve(n, size); });
  return raw;
}

QList<int> Pop3Client::DeleteMessages(const QList<int>& numbers) {
  QList<int> refused;
  if (numbers.isEmpty()) return refused;
  Run([&](CurlSession& s) { refused = s.DeleteMany(numbers); });
  return refused;
}

void Pop3Client::Disconnect() {
  if (!HasSession()) return;
  std::shared_ptr<CurlSession> session = Release();
  Q_EMIT StatusText(QStringLiteral("Closing connection"));
  if (session->Broken()) throw Failure(225, transport::ErrorTableText(58));
  try {
    // QUIT goes into the trace like every other command.
    RunOn(session, [session] { session->Quit(); });
  } catch (...) {
    session->DropConnection();
    throw;
  }
}

QByteArray WithServerId(const QByteArray& bytes, const QString& id) {
  if (id.isEmpty()) return bytes;
  QByteArray raw = bytes;
  const QByteArray eol = raw.contains("\r\n") || raw.isEmpty() ? QByteArray("\r\n") : QByteArray("\n");
  qsizetype bodyStart = 0;
  const bool noHeaders = mime::HeaderBlockOf(raw, &bodyStart).isEmpty() && bodyStart == 0;
  raw.prepend("X-UIDL: " + id.toLatin1() + eol + (noHeaders ? eol : QByteArray()));
  return raw;
}

// ---------------------------------------------------------------- SMTP

Envelope Envelope::Of(const QString& from, const QString& to, const QString& cc, const QString& bcc) {
  Envelope e;
  e.FromText = from;
  e.From = mime::EnvelopeSender(from);
  e.Recipients = mime::EnvelopeRecipients(to, cc, bcc, &e.Cc);
  return e;
}

SmtpClient::SmtpClient(QObject* parent) : WireClient(true, parent) {}
SmtpClient::~SmtpClient() = default;

void SmtpClient::SendMessage(const Envelope& envelope, const QByteArray& bytes) {
  if (!HasSession()) throw Failure(210);
  if (envelope.From.isEmpty()) throw Failure(211, QStringLiteral("(%1)").arg(envelope.FromText));
  if (envelope.Recipients.isEmpty()) throw Failure(212, QStringLiteral("(No recipient was given.)"));
  // What goes to the server never shows the Bcc recipients.
  const QByteArray data = mime::StripBcc(bytes);
  Q_EMIT StatusText(QStringLiteral("Sending message"));
  Run([&](CurlSession& s) { s.Send(envelope.From, envelope.Recipients, envelope.Cc, data); });
  Q_EMIT StatusText(QStringLiteral("Message sent"));
}

void SmtpClient::Disconnect() {
  if (!HasSession()) return;
  // Saying goodbye to an SMTP server may take a moment: not on the caller's thread,
  // so the worker gets the only reference to the session.
  auto holder = std::make_shared<std::shared_ptr<CurlSession>>(Release());
  Q_EMIT StatusText(QStringLiteral("Closing connection"));
  RunDetached([holder] { holder->reset(); });
}

}  // namespace torvel
