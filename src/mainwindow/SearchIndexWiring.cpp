#include "mainwindow/SearchIndexWiring.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "core/Session.h"
#include "store/MailStore.h"

namespace torvel {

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
  if (!Usable() || thread_ || index_.Damaged()) return nullptr;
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
  if (index_.Damaged()) EnsureOpen();  // removed and built anew
  else if (again_ && index_.IsOpen()) StartBuild();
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
