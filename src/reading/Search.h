#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace torvel {

class MailStore;
class SearchIndex;

// One message found: its folder and what its index record says of it.
struct SearchHit {
  QString Folder;
  QString Correspondent;
  QString Subject;
  double MsgDate = 0.0;
  qint32 MsgNumber = 0;
};

// A text to look for in stored message files as they are on disk, letter case
// ignored: the text's Windows-1252 and UTF-8 forms (and those of its lower- and
// upper-case forms) are each looked for. An empty text matches nothing.
class TextMatcher {
 public:
  explicit TextMatcher(const QString& text);
  bool IsEmpty() const { return needles_.isEmpty(); }
  bool FoundIn(const char* data, qsizetype size) const;
  bool FoundIn(const QByteArray& bytes) const { return FoundIn(bytes.constData(), bytes.size()); }

 private:
  struct Needle {
    QByteArray folded;
    int skip[256];
  };
  QList<std::shared_ptr<Needle>> needles_;
};

// A folder to search: its path (as shown) and its directory on disk.
struct SearchFolder {
  QString Folder;
  QString Dir;
};

// Searches one folder: every record of its index in order, the message file read whole;
// found is called for each match. A file that is missing or unreadable is skipped. False
// when stop was set before the folder was done.
bool SearchOneFolder(const SearchFolder& folder, const TextMatcher& matcher,
                     const std::atomic_bool& stop,
                     const std::function<void(const SearchHit&)>& found);

// SearchAllFolders: runs off the user-interface thread, one folder after another.
// Signals arrive on the thread that owns the object: the folder being searched, each
// message as it is found, and the end.
class MessageSearch : public QObject {
  Q_OBJECT
 public:
  explicit MessageSearch(MailStore& store, QObject* parent = nullptr);
  ~MessageSearch() override;

  // Searches folders (folder paths, in tree order) for text; a search still running is
  // stopped first. An empty text finds nothing (Finished follows at once). With an index
  // (ready to answer) and a text of three characters or more on one line the index
  // answers, newest first; otherwise, or when the index fails, the message files are
  // scanned.
  void SearchAllFolders(const QString& text, const QStringList& folders, SearchIndex* index = nullptr);
  // Stops a running search; Finished(true) follows.
  void Stop();
  bool IsRunning() const { return running_; }
  // Waits until the search has ended and its signals are delivered (closing, tests).
  void Wait();

 Q_SIGNALS:
  void FolderStarted(const QString& folder);
  void Found(const torvel::SearchHit& hit);
  // The index's whole answer at once, newest first (the scan reports hit by hit).
  void FoundAll(const QList<torvel::SearchHit>& hits);
  void Finished(bool stopped);

 private:
  void Join();

  MailStore& store_;
  QThread* thread_ = nullptr;
  std::shared_ptr<std::atomic_bool> stop_;
  int generation_ = 0;
  bool running_ = false;
};

}  // namespace torvel
