/*
 * Carries the network steps of the POP3 and SMTP clients on one worker thread, while the calling
 * thread waits in a local event loop and gets the result or the rethrown failure. Connect builds a
 * session and keeps it only once the log-on succeeded; later steps go through Run, which passes
 * them to RunOn with that session. A bulk retrieval instead stays on the worker between
 * StartRetrieval and EndRetrieval, and both threads meet in a Stream under its mutex. The busy_
 * flag admits one step at a time, so a retrieval must be ended before other commands can run.
 */
#include "transport/WireClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <deque>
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
          // The predicate covers spurious wakeups and a job posted before the thread got here.
          wake.wait(lock, [this] { return stop || job; });
          // A job posted before the stop still runs, since only an empty slot ends the thread.
          if (!job) return;
          next = std::move(job);
          // A moved-from std::function has an unspecified state; left alone, it could satisfy the
          // wait again and run twice.
          job = nullptr;
        }
        // Runs without the lock, so the destructor can set stop meanwhile. An exception leaving a
        // job would terminate the program, which is why the jobs posted below catch everything
        // themselves.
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
  // There is one slot, not a queue: the client's busy_ flag keeps a second job from replacing one
  // not yet taken.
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
  // The abort has to come before the join in worker_.reset(), or destruction would wait for the
  // step to end by itself.
  if (running_) running_->Abort();
  worker_.reset();  // waits for the step in hand, which the abort cut short
  // Leaving without Disconnect: no QUIT, so nothing marked for deletion goes.
  if (session_ && !smtp_) session_->DropConnection();
  session_.reset();
}

// The session's trace and progress reach the client's thread as signals.
void WireClient::Attach(CurlSession& session) {
  // Read once per step, so a change of TraceEnabled takes effect with the next one.
  if (TraceEnabled)
    session.SetTrace([this](const QString& line) {
      // Runs on the worker, so the line is copied into a queued call. With the client as context
      // object, Qt discards the call if the client is destroyed first.
      QMetaObject::invokeMethod(this, [this, line] { Q_EMIT TraceLine(line); }, Qt::QueuedConnection);
    });
  else
    session.SetTrace(nullptr);
  session.SetProgress([this](qint64 done, qint64 total) {
    QMetaObject::invokeMethod(this, [this, done, total] { Q_EMIT Progress(done, total); }, Qt::QueuedConnection);
  });
}

int WireClient::WaitFlags() const {
  return AcceptInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
}

void WireClient::RunOn(const std::shared_ptr<CurlSession>& session, const std::function<void()>& work) {
  // The wait below runs events, so a handler can call back into this client; such a nested call is
  // refused here.
  if (busy_) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  if (session) Attach(*session);
  std::exception_ptr error;
  busy_ = true;
  // Without an application object there is no event loop to wait in, so the work runs on the
  // calling thread.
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
  // A handler run by the loop may delete the client, and the guard is how this frame finds out.
  QPointer<WireClient> guard(this);
  QEventLoop loop;
  if (!worker_) worker_ = std::make_unique<Worker>();
  // Lets Abort reach a session that session_ does not hold: during the log-on it is not stored
  // yet, during the QUIT it is already released.
  running_ = session;
  // Capturing locals by reference works because this frame outlives the job: the loop ends on the
  // job's own quit, and a client destroyed meanwhile joins the worker first.
  worker_->Post([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Queued, so a job that finishes before exec() has started still ends the loop; a direct quit
    // at that moment would be lost.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ProcessEventsFlags(WaitFlags()));
  if (!guard) {
    // The client was destroyed meanwhile; its destructor waited for the step.
    throw Failure(53, QStringLiteral("(The operation was cancelled.)"));
  }
  // The state is cleared before any rethrow, so a failed step does not leave the client busy.
  running_.reset();
  busy_ = false;
  if (session) {
    session->SetTrace(nullptr);
    session->SetProgress(nullptr);
  }
  if (error) std::rethrow_exception(error);
}

// Returns as soon as the work is posted. The work must catch its own exceptions, and the caller
// must see it finished before calling EndBackground.
void WireClient::BeginBackground(const std::shared_ptr<CurlSession>& session, std::function<void()> work) {
  if (busy_) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  Attach(*session);
  busy_ = true;
  running_ = session;
  if (!worker_) worker_ = std::make_unique<Worker>();
  worker_->Post(std::move(work));
}

void WireClient::EndBackground() {
  if (running_) {
    // The callbacks are replaced without a lock, which relies on the worker having stopped using
    // the session.
    running_->SetTrace(nullptr);
    running_->SetProgress(nullptr);
  }
  running_.reset();
  busy_ = false;
}

void WireClient::Run(const std::function<void(CurlSession&)>& step) {
  if (!session_) throw Failure(smtp_ ? 210 : 220);
  // This copy keeps the session alive through the step, even if session_ changes while events run.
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
  // RunOn checks this too, but only after the old connection would have been dropped.
  if (busy_) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  if (session_) {
    if (!smtp_) session_->DropConnection();
    session_.reset();
  }
  const transport::ServerSpec server = transport::ParseServerText(ServerHost, smtp_);
  const bool token = !AccessToken.isEmpty();
  auto session = std::make_shared<CurlSession>(server, AccountName.toUtf8(),
                                               token ? QByteArray() : AccountPassword.toUtf8(), TimeoutSeconds);
  if (token) session->SetBearer(AccessToken.toUtf8());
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
  // During an ordinary step both pointers name the same session; running_ alone covers log-on and
  // QUIT, session_ alone an idle connection.
  if (running_) running_->Abort();
  if (session_) session_->Abort();
}

// ---------------------------------------------------------------- POP3

// A retrieval of many messages: what the worker and the client's thread share.
struct Pop3Client::Stream {
  std::mutex mutex;
  std::condition_variable worker;   // waits for DELEs, room or the end
  std::condition_variable arrived;  // the client's thread without an event loop
  // Set and cleared under the mutex, so Wake never posts to a loop that is already gone.
  QEventLoop* waiting = nullptr;    // the client's thread, waiting in it
  std::deque<CurlSession::Answer> ready;  // RETR answers, in order
  // The sum of the message sizes in ready, kept in step at each push and pop.
  qint64 readyBytes = 0;
  QList<int> deletes;  // asked for, not yet queued
  QList<int> refusedDeletes;
  QList<int> numbers;  // what is fetched, in order
  // How many answers the caller has taken, refused ones included; it is also the index in numbers
  // of the next one.
  qsizetype taken = 0;
  bool ending = false;  // EndRetrieval: nothing more is taken
  bool done = false;    // the worker has finished
  std::exception_ptr error;

  // Under the lock: wakes the client's thread.
  void Wake() {
    arrived.notify_all();
    if (waiting) {
      QMetaObject::invokeMethod(waiting, "quit", Qt::QueuedConnection);
      // Cleared so that one wait gets one quit, however many answers arrive before the loop ends.
      waiting = nullptr;
    }
  }
};

namespace {

// Messages fetched ahead of the caller: at most this many bytes wait for it (always at
// least one message), so a caller slower than the wire holds memory bounded.
constexpr qint64 kWaitingBytes = qint64(8) << 20;

}  // namespace

Pop3Client::Pop3Client(QObject* parent) : WireClient(false, parent) {}
Pop3Client::~Pop3Client() {
  // The worker leaves its wait at the abort; the base destructor waits for it.
  if (stream_) {
    if (auto session = CurrentSession()) session->Abort();
  }
}

// Message numbers hold for one connection only, so sizes and ids kept from the last one must go.
void Pop3Client::Reset() {
  sizes_.clear();
  ids_.clear();
  haveIds_ = false;
  idsSupported_ = true;
}

int Pop3Client::MessageCount() {
  QMap<int, qint64> sizes;
  Run([&sizes](CurlSession& s) { sizes = s.List(); });
  // Reached only when LIST succeeded; a failure throws out of Run and leaves the old sizes in
  // place.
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
    // Set only after the answer came, so a failed step is asked again at the next call.
    haveIds_ = true;
  }
  if (supported) *supported = idsSupported_;
  QHash<int, QString> out;
  for (auto it = ids_.cbegin(); it != ids_.cend(); ++it) out.insert(it.key(), QString::fromLatin1(it.value()));
  return out;
}

QByteArray Pop3Client::RetrieveMessage(int n) {
  if (n < 1) throw Failure(227, QStringLiteral("(There is no message %1.)").arg(n));
  // Stays 0 when no LIST has given a size for this message.
  const qint64 size = sizes_.value(n, 0);
  QByteArray raw;
  Q_EMIT StatusText(QStringLiteral("Retrieving message %1").arg(n));
  Run([&](CurlSession& s) { raw = s.Retrieve(n, size); });
  return raw;
}

QList<int> Pop3Client::DeleteMessages(const QList<int>& numbers) {
  QList<int> refused;
  // An empty list returns before Run, so it needs no connection and throws nothing.
  if (numbers.isEmpty()) return refused;
  Run([&](CurlSession& s) { refused = s.DeleteMany(numbers); });
  return refused;
}

void Pop3Client::StartRetrieval(const QList<int>& numbers) {
  if (stream_) throw Failure(210, QStringLiteral("(Another mail operation is still running.)"));
  std::shared_ptr<CurlSession> session = CurrentSession();
  if (!session) throw Failure(220);
  auto stream = std::make_shared<Stream>();
  stream->numbers = numbers;
  QHash<int, qint64> sizes;
  // A copy for the worker, which must not read sizes_ while the client's thread may change it.
  for (int n : numbers) sizes.insert(n, sizes_.value(n, 0));
  BeginBackground(session, [stream, session, sizes, numbers] {
    try {
      for (int n : numbers) session->QueueRetrieve(n, sizes.value(n));
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(stream->mutex);
          for (;;) {
            // Other threads only add numbers to the list; the worker alone hands them to the
            // session. This comes before the check for the end, so deletions accepted before
            // EndRetrieval are still queued.
            for (int n : std::as_const(stream->deletes)) session->QueueDelete(n);
            stream->deletes.clear();
            if (stream->ending) session->DropUnsentRetrieves();
            // A stop leaves the connection broken, so that no QUIT can follow it.
            if (session->Aborted()) {
              session->DropConnection();
              throw Failure(53, QStringLiteral("(The operation was cancelled.)"));
            }
            // The limit is tested before a fetch, not against its result: with 5 MiB waiting
            // another message is read even if it passes 8 MiB, with 9 MiB the worker pauses until
            // the caller takes some. While ending, answers are discarded, so there is always room.
            const bool room = stream->ending || stream->ready.empty() || stream->readyBytes < kWaitingBytes;
            if (session->Pending() && room) break;
            // With every answer read but no end requested, the worker stays in the wait below,
            // ready for more deletions.
            if (!session->Pending() && stream->ending) {
              stream->done = true;
              stream->Wake();
              return;
            }
            // Abort does not signal this condition, so the timeout makes the worker look at
            // Aborted() again within about 100 ms.
            stream->worker.wait_for(lock, std::chrono::milliseconds(100));
          }
        }
        // Read without the lock, so the caller can take messages and add deletions while the
        // network is slow.
        CurlSession::Answer answer = session->NextAnswer();
        std::lock_guard<std::mutex> lock(stream->mutex);
        if (answer.deletion) {
          if (!answer.ok) stream->refusedDeletes << answer.number;
        } else if (!stream->ending) {
          // A refused RETR is queued as well, so NextMessage can report it in its proper turn.
          stream->readyBytes += answer.message.size();
          stream->ready.push_back(std::move(answer));
          stream->Wake();
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(stream->mutex);
      stream->error = std::current_exception();
      stream->done = true;
      stream->Wake();
    }
  });
  // Stored last: if BeginBackground throws because the client is busy, no stream is left behind.
  stream_ = stream;
}

void Pop3Client::AwaitStream(const std::shared_ptr<Stream>& stream, bool untilDone) {
  QPointer<Pop3Client> guard(this);
  for (;;) {
    std::unique_lock<std::mutex> lock(stream->mutex);
    // Returning on done does not mean there is a message, so the caller must check ready and error
    // itself.
    if (stream->done || (!untilDone && !stream->ready.empty())) return;
    if (!QCoreApplication::instance()) {
      stream->arrived.wait(lock);
      continue;
    }
    QEventLoop loop;
    // Set under the same lock as the test above, so an answer arriving in between finds the loop
    // and its queued quit is not missed.
    stream->waiting = &loop;
    lock.unlock();
    loop.exec(QEventLoop::ProcessEventsFlags(WaitFlags()));
    lock.lock();
    stream->waiting = nullptr;  // before the loop goes
    lock.unlock();
    // The client was destroyed meanwhile; its destructor stopped the worker.
    if (!guard) throw Failure(53, QStringLiteral("(The operation was cancelled.)"));
  }
}

QByteArray Pop3Client::NextMessage() {
  // A local reference keeps the Stream alive even if a handler destroys the client during the
  // wait.
  const std::shared_ptr<Stream> stream = stream_;
  if (!stream) throw Failure(227, QStringLiteral("(No retrieval is under way.)"));
  int next = 0;
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    // For numbers 4 and 7 with one message taken, this gives 7.
    next = stream->numbers.value(stream->taken);
  }
  if (next > 0) Q_EMIT StatusText(QStringLiteral("Retrieving message %1").arg(next));
  AwaitStream(stream, false);
  std::unique_lock<std::mutex> lock(stream->mutex);
  // Messages fetched before a failure are handed out first. The error stays stored, so each call
  // after them throws it again.
  if (stream->ready.empty()) {
    if (stream->error) std::rethrow_exception(stream->error);
    throw Failure(227, QStringLiteral("(No message is left to retrieve.)"));
  }
  CurlSession::Answer answer = std::move(stream->ready.front());
  stream->ready.pop_front();
  stream->readyBytes -= answer.message.size();
  ++stream->taken;
  // Taking a message may have made room for the next fetch.
  stream->worker.notify_one();
  lock.unlock();
  // The answer already counts as taken, so the next call moves on to the following message.
  if (!answer.ok) throw Failure(227, answer.refusal);
  return std::move(answer.message);
}

void Pop3Client::DeleteDuringRetrieval(const QList<int>& numbers) {
  // stream_ itself is read without a lock, so this is for the client's own thread; others use a
  // Deletes handle.
  if (!stream_) return;
  std::lock_guard<std::mutex> lock(stream_->mutex);
  stream_->deletes += numbers;
  stream_->worker.notify_one();
}

Pop3Client::Deletes Pop3Client::DeletesDuringRetrieval() const {
  Deletes d;
  // Held weakly, so a handle kept too long does not keep the Stream and its waiting messages
  // alive.
  d.stream_ = stream_;
  return d;
}

bool Pop3Client::Deletes::Add(const QList<int>& numbers) const {
  const std::shared_ptr<Stream> stream = stream_.lock();
  if (!stream) return false;
  std::lock_guard<std::mutex> lock(stream->mutex);
  // Checked under the lock that guards the list, so numbers are either added before the end is
  // requested or refused to the caller.
  if (stream->ending || stream->done) return false;
  stream->deletes += numbers;
  stream->worker.notify_one();
  return true;
}

QList<int> Pop3Client::EndRetrieval() {
  const std::shared_ptr<Stream> stream = stream_;
  if (!stream) return {};
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    // From here the worker discards messages that arrive and finishes once nothing is pending.
    stream->ending = true;
    stream->worker.notify_one();
  }
  try {
    AwaitStream(stream, true);
  } catch (...) {
    stream_.reset();
    throw;  // the client is gone: nothing of it may be touched
  }
  stream_.reset();
  // Only now may the client leave its busy state: done means that the worker no longer uses the
  // session.
  EndBackground();
  std::lock_guard<std::mutex> lock(stream->mutex);
  return stream->refusedDeletes;
}

void Pop3Client::Disconnect() {
  // Must come first, since the busy flag of an open retrieval would make RunOn refuse the QUIT.
  if (stream_) EndRetrieval();
  if (!HasSession()) return;
  // Released before anything can throw, so the client counts as disconnected however the goodbye
  // turns out.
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

QByteArray WithServerId(QByteArray raw, const QString& id) {
  if (id.isEmpty()) return raw;
  // Follows the line ends already in the message; an empty one gets CR LF.
  const QByteArray eol = raw.contains("\r\n") || raw.isEmpty() ? QByteArray("\r\n") : QByteArray("\n");
  qsizetype bodyStart = 0;
  const bool noHeaders = mime::HeaderBlockOf(raw, &bodyStart).isEmpty() && bodyStart == 0;
  // Without a header block an extra line end closes the new one: id "a1" before "Hello\n" gives
  // "X-UIDL: a1\n\nHello\n".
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
  // All three checks run before any network step, so a bad envelope leaves the connection
  // untouched.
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
