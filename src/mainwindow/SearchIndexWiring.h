#pragma once
#include <QObject>
#include <QThreadPool>
#include <QSet>
#include <functional>
#include <atomic>
#include <memory>

#include "reading/SearchIndex.h"
#include "store/MessageIndexKeeper.h"

class QThread;

namespace torvel {

class MailStore;

// The search index of the user logged in, kept by the store (MessageIndexKeeper) and
// asked by the search window. The index file (search.idx in the user's mail directory)
// is opened for the user logged in at the first need; a missing, outdated or damaged
// one is built (or the folders out of step brought in step) off the user-interface
// thread, Progress telling how far, and answers only once that is done.
//
// Messages a retrieval files arrive without their text (Arrived): a thread of low
// priority reads them from their files once the retrieval is done, while the index keeps
// answering (a search brings the folders it asks in step first).
//
// What the store reports is written to the index by one writer thread, in the order
// reported, so that filing waits for no index write: the store's files are complete
// before the report, and a report lost with the program is found again from them (the
// folder's signature no longer matches).
class SearchIndexWiring : public QObject, public MessageIndexKeeper {
  Q_OBJECT
 public:
  explicit SearchIndexWiring(MailStore& store, QObject* parent = nullptr);
  ~SearchIndexWiring() override;

  // Opens the index of the user logged in (another user's is closed) and starts
  // bringing every folder in step. Nothing when no one is logged in.
  void EnsureOpen();
  // The index when it can answer (open, not being built, not damaged).
  SearchIndex* ReadyIndex();
  bool IsBuilding() const { return thread_ != nullptr; }
  // Waits until a build running and the writes reported have ended (closing, tests).
  void WaitForBuild();
  SearchIndex& Index() { return index_; }

  // ---- MessageIndexKeeper ----
  SearchText TextOf(const MailMessage& message) override;
  void Filed(const QString& folder, const QList<IndexedMessage>& messages) override;
  void Arrived(const QString& folder) override;
  void Removed(const QString& folder, const QList<qint32>& numbers) override;
  void Moved(const QString& fromFolder, const QString& toFolder, const QHash<qint32, qint32>& numbers) override;
  void Copied(const QString& fromFolder, qint32 number, const QString& toFolder, qint32 newNumber) override;
  void FolderChanged(const QString& folder) override;

 Q_SIGNALS:
  // The build: done of total messages read; done == total at its end.
  void Progress(int done, int total);

 private:
  bool Usable();
  void StartBuild();
  // Brings the folders behind_ in step on a thread of low priority.
  void StartCatchUp();
  void BuildEnded();
  void StopBuild();
  // Runs a write on the writer thread after those reported before it.
  void Write(std::function<void()> write);

  MailStore& store_;
  SearchIndex index_;
  QString openPath_;
  QThread* thread_ = nullptr;
  std::shared_ptr<std::atomic_bool> stop_;
  bool again_ = false;      // a folder changed while building: built once more
  bool catchingUp_ = false;  // the thread running only brings behind_ in step
  QSet<QString> behind_;     // folders with messages filed without their text
  bool verified_ = false;  // the file opened has been read through for damage
  QThreadPool writer_;      // one thread: the writes in the order reported
};

}  // namespace torvel
