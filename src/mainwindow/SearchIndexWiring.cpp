#include "mainwindow/SearchIndexWiring.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <utility>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Session.h"
#include "store/MailStore.h"

namespace torvel {

namespace {

// The calling thread yields to the rest of the program and the machine (Linux gives each
// thread a nice value of its own; Qt's LowPriority does not change it).
void YieldToOthers() { setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10); }

}  // namespace

SearchIndexWiring::SearchIndexWiring(MailStore& store, QObject* parent) : QObject(parent), store_(store) {
  store_.Index = this;
  writer_.setMaxThreadCount(1);
  writer_.setExpiryTimeout(-1);
}

void SearchIndexWiring::Write(std::function<void()> write) { writer_.start(std::move(write)); }

SearchIndexWiring::~SearchIndexWiring() {
  if (store_.Index == this) store_.Index = nullptr;
  StopBuild();
  writer_.waitForDone();
}

void SearchIndexWiring::StopBuild() {
  if (!thread_) return;
  *stop_ = true;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  catchingUp_ = false;
}

void SearchIndexWiring::EnsureOpen() {
  const Session& s = store_.session();
  if (s.CurrentUser.isEmpty() || !store_.Usable(QStringLiteral("Inbox"))) return;
  const QString path = s.UserMailDir() + QLatin1Char('/') + kSearchIndexName;
  if (path == openPath_ && index_.IsOpen() && !index_.Damaged()) return;
  StopBuild();
  writer_.waitForDone();  // the last user's writes go to his index
  openPath_ = path;
  verified_ = false;
  if (index_.Damaged()) {
    // Built anew from the store's files.
    index_.Close();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  }
  // The whole file is read through for damage by the build, off this thread.
  if (!index_.Open(path, false)) {
    openPath_.clear();
    return;
  }
  StartBuild();
}

bool SearchIndexWiring::Usable() {
  EnsureOpen();
  return index_.IsOpen();
}

SearchIndex* SearchIndexWiring::ReadyIndex() {
  // While a catch-up runs the index answers: a search brings the folders it asks in step.
  if (!Usable() || (thread_ && !catchingUp_) || index_.Damaged()) return nullptr;
  return &index_;
}

void SearchIndexWiring::StartBuild() {
  if (thread_) {
    again_ = true;
    return;
  }
  const bool verify = !again_ && !verified_;
  verified_ = true;
  again_ = false;
  behind_.clear();  // every folder out of step is read
  QList<SearchFolder> folders;
  QList<int> counts;
  int total = 0;
  for (const QString& f : store_.AllFolders()) {
    const SearchFolder folder{f, store_.FolderDir(f)};
    if (index_.InStep(folder)) continue;
    folders << folder;
    counts << int(QFileInfo(store_.IndexPath(f)).size() / kIndexRecordSize);
    total += counts.last();
  }
  if (folders.isEmpty() && !verify) return;
  stop_ = std::make_shared<std::atomic_bool>(false);
  auto stop = stop_;
  SearchIndex* index = &index_;
  Q_EMIT Progress(0, total);
  thread_ = QThread::create([this, folders, counts, stop, index, total, verify] {
    if (verify && !index->Verify()) return;  // damaged: built anew when next asked
    int before = 0;
    for (qsizetype i = 0; i < folders.size(); ++i) {
      const SearchFolder& f = folders[i];
      if (*stop) break;
      index->SyncFolder(f, *stop, [&](int done) {
        const int now = std::min(before + done, std::max(total - 1, 0));
        QMetaObject::invokeMethod(this, [this, now, total] { Q_EMIT Progress(now, total); }, Qt::QueuedConnection);
      });
      before += counts[i];
    }
  });
  connect(thread_, &QThread::finished, this, [this, total] {
    BuildEnded();
    Q_EMIT Progress(total, total);
  });
  thread_->start(QThread::LowPriority);
}

void SearchIndexWiring::BuildEnded() {
  if (!thread_) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  catchingUp_ = false;
  if (index_.Damaged()) EnsureOpen();  // removed and built anew
  else if (again_ && index_.IsOpen()) StartBuild();
  else if (index_.IsOpen()) StartCatchUp();
}

void SearchIndexWiring::WaitForBuild() {
  writer_.waitForDone();
  while (thread_) {
    QEventLoop loop;
    connect(thread_, &QThread::finished, &loop, &QEventLoop::quit);
    if (thread_->isFinished()) {
      BuildEnded();
      continue;
    }
    loop.exec();
    BuildEnded();
  }
}

SearchText SearchIndexWiring::TextOf(const MailMessage& message) { return SearchableText(message); }

void SearchIndexWiring::Filed(const QString& folder, const QList<IndexedMessage>& messages) {
  if (Usable()) Write([this, folder, messages] { index_.Add(folder, messages); });
}

void SearchIndexWiring::Arrived(const QString& folder) {
  if (!Usable()) return;
  behind_.insert(folder);
  StartCatchUp();  // else when the thread running ends
}

void SearchIndexWiring::StartCatchUp() {
  if (thread_ || behind_.isEmpty()) return;
  QList<SearchFolder> folders;
  for (const QString& f : std::exchange(behind_, {})) folders << SearchFolder{f, store_.FolderDir(f)};
  stop_ = std::make_shared<std::atomic_bool>(false);
  auto stop = stop_;
  SearchIndex* index = &index_;
  QThreadPool* writer = &writer_;
  catchingUp_ = true;
  thread_ = QThread::create([folders, stop, index, writer] {
    YieldToOthers();
    // After the writes reported before (the move that filed the messages).
    writer->waitForDone();
    for (const SearchFolder& f : folders)
      if (*stop || !index->SyncFolder(f, *stop)) break;
  });
  connect(thread_, &QThread::finished, this, [this] { BuildEnded(); });
  thread_->start(QThread::LowPriority);
}

void SearchIndexWiring::Removed(const QString& folder, const QList<qint32>& numbers) {
  if (Usable()) Write([this, folder, numbers] { index_.Remove(folder, numbers); });
}

void SearchIndexWiring::Moved(const QString& fromFolder, const QString& toFolder,
                              const QHash<qint32, qint32>& numbers) {
  if (Usable()) Write([this, fromFolder, toFolder, numbers] { index_.Move(fromFolder, toFolder, numbers); });
}

void SearchIndexWiring::Copied(const QString& fromFolder, qint32 number, const QString& toFolder,
                               qint32 newNumber) {
  if (Usable())
    Write([this, fromFolder, number, toFolder, newNumber] { index_.Copy(fromFolder, number, toFolder, newNumber); });
}

void SearchIndexWiring::FolderChanged(const QString& folder) {
  if (!Usable()) return;
  // The folder is dropped before it is read again: the build starts after the writes.
  writer_.waitForDone();
  index_.Forget(folder);
  StartBuild();
}

}  // namespace torvel
