/*
 * Scans message files for a text byte by byte and runs such searches on a worker thread.
 * TextMatcher turns the text into case-folded needles, SearchOneFolder tries them on the file of
 * each index record, and MessageSearch walks the folders, asking a SearchIndex first when it is
 * given one. The worker touches the object's state only through queued calls that run on the
 * owner's thread. Each call carries the generation it was started under, so those of a stopped
 * search do nothing.
 */
#include "reading/Search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <vector>

#include "reading/SearchIndex.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "util/Cp1252.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// Folds ASCII letters only ('A' 65 becomes 'a' 97). Bytes from 128 up stay as they are, so
// accented letters depend on the separate lower- and upper-case needles.
struct FoldTable {
  unsigned char map[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
const FoldTable kFold;

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
inline unsigned char Fold(char c) { return kFold.map[static_cast<unsigned char>(c)]; }

// The whole file into buf; false when it cannot be opened or read.
bool ReadInto(const QString& path, std::vector<char>& buf, qsizetype* size) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  size_t want = static_cast<size_t>(st.st_size);
  // The spare byte lets the read that meets the end of the file return 0 without growing the
  // buffer: 100 bytes go into 101, and the second read finds nothing.
  if (buf.size() < want + 1) buf.resize(want + 1);
  size_t got = 0;
  for (;;) {
    if (got == buf.size()) buf.resize(buf.size() * 2);  // the file grew meanwhile
    const ssize_t r = ::read(fd, buf.data() + got, buf.size() - got);
    if (r < 0) {
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  *size = static_cast<qsizetype>(got);
  return true;
}

}  // namespace

TextMatcher::TextMatcher(const QString& text) {
  if (text.isEmpty()) return;
  QList<QByteArray> forms;
  for (const QString& s : {text, text.toLower(), text.toUpper()}) {
    const QByteArray cp = ToCp1252(s);
    // A form that does not survive the round trip holds characters outside Windows-1252 and is
    // dropped; its UTF-8 form remains.
    if (FromCp1252(cp) == s) forms << cp;
    forms << s.toUtf8();
  }
  for (const QByteArray& form : forms) {
    QByteArray folded(form.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < form.size(); ++i) folded[i] = static_cast<char>(Fold(form[i]));
    bool known = false;
    // Plain ASCII text gives six forms that all fold to the same bytes, so one needle is kept.
    for (const auto& n : needles_) known = known || n->folded == folded;
    if (known) continue;
    auto n = std::make_shared<Needle>();
    n->folded = folded;
    const int m = static_cast<int>(folded.size());
    // The step for a byte under the needle's end. For "mail" it is m 3, a 2, i 1 and 4 for the
    // others; the last byte is left out of the loop, as its step would be 0 and FoundIn would
    // never advance.
    for (int& s : n->skip) s = m;
    for (int i = 0; i < m - 1; ++i) n->skip[static_cast<unsigned char>(folded[i])] = m - 1 - i;
    needles_ << n;
  }
}

// Compares from the needle's last byte backwards, then moves on by the skip of the byte that stood
// there, whether or not it matched.
bool TextMatcher::FoundIn(const char* data, qsizetype size) const {
  for (const auto& n : needles_) {
    const char* needle = n->folded.constData();
    const qsizetype m = n->folded.size();
    if (m > size) continue;
    const unsigned char last = static_cast<unsigned char>(needle[m - 1]);
    for (qsizetype i = 0; i <= size - m;) {
      const unsigned char c = Fold(data[i + m - 1]);
      if (c == last) {
        qsizetype j = m - 2;
        while (j >= 0 && Fold(data[i + j]) == static_cast<unsigned char>(needle[j])) --j;
        if (j < 0) return true;
      }
      i += n->skip[c];
    }
  }
  return false;
}

bool SearchOneFolder(const SearchFolder& folder, const TextMatcher& matcher,
                     const std::atomic_bool& stop,
                     const std::function<void(const SearchHit&)>& found) {
  if (matcher.IsEmpty()) return !stop;
  const QDir dir(folder.Dir);
  const QList<IndexRecord> index = ReadIndexFile(dir.filePath(MatchNameNoCase(folder.Dir, kIndexFileName)));
  // One buffer serves the whole folder and never shrinks, so only the first size bytes belong to
  // the current message.
  std::vector<char> buf(1 << 16);
  for (const IndexRecord& rec : index) {
    if (stop) return false;
    const QString name = MessageFileName(rec.MsgNumber);
    qsizetype size = 0;
    if (!ReadInto(dir.filePath(name), buf, &size) &&
        !ReadInto(dir.filePath(MatchNameNoCase(folder.Dir, name)), buf, &size))
      continue;  // missing or unreadable: skipped
    if (!matcher.FoundIn(buf.data(), size)) continue;
    SearchHit hit;
    hit.Folder = folder.Folder;
    hit.Correspondent = rec.Correspondent.trimmed();
    hit.Subject = rec.Subject.trimmed();
    hit.MsgDate = rec.MsgDate;
    hit.MsgNumber = rec.MsgNumber;
    found(hit);
  }
  return !stop;
}

// ---- the running search ----

MessageSearch::MessageSearch(MailStore& store, QObject* parent) : QObject(parent), store_(store) {}

MessageSearch::~MessageSearch() { Join(); }

// Waiting here cannot deadlock with the worker, which only queues its calls to this thread and
// never waits for them.
void MessageSearch::Join() {
  if (!thread_) return;
  if (stop_) *stop_ = true;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

void MessageSearch::Stop() {
  if (!running_) return;
  Join();
  // Raised after the join, when the worker can queue nothing more.
  ++generation_;  // what the stopped search still had queued is dropped
  running_ = false;
  Q_EMIT Finished(true);
}

void MessageSearch::SearchAllFolders(const QString& text, const QStringList& folders, SearchIndex* index) {
  Stop();
  // Stop does nothing once a search has finished by itself, but its thread object is still there
  // to delete.
  Join();
  const int gen = ++generation_;
  running_ = true;
  // The directories are found here, on the thread that owns the session.
  QList<SearchFolder> plan;
  for (const QString& f : folders) plan << SearchFolder{f, store_.FolderDir(f)};
  stop_ = std::make_shared<std::atomic_bool>(false);
  auto stop = stop_;
  auto post = [this, gen](auto fn) {
    QMetaObject::invokeMethod(this, [this, gen, fn] {
      if (gen == generation_) fn();
    }, Qt::QueuedConnection);
  };
  // Works on copies of the plan and text; the index is a bare pointer and must outlive the run.
  thread_ = QThread::create([plan, text, stop, post, index, this] {
    if (index) {
      if (const auto hits = index->Find(text, plan, *stop)) {
        // One event for the whole answer.
        post([this, hits = *hits] {
          if (!hits.isEmpty()) Q_EMIT FoundAll(hits);
          running_ = false;
          Q_EMIT Finished(false);
        });
        return;
      }
      if (*stop) {
        post([this] {
          running_ = false;
          Q_EMIT Finished(true);
        });
        return;
      }
      // The index could not answer (or does not take the text: too short, or holding a
      // line break): the files are scanned.
    }
    const TextMatcher matcher(text);
    bool stopped = false;
    for (const SearchFolder& f : plan) {
      if (matcher.IsEmpty()) break;
      post([this, name = f.Folder] { Q_EMIT FolderStarted(name); });
      if (!SearchOneFolder(f, matcher, *stop, [&](const SearchHit& hit) {
            post([this, hit] { Q_EMIT Found(hit); });
          })) {
        stopped = true;
        break;
      }
    }
    post([this, stopped] {
      // Cleared before the signal so that a slot may start the next search.
      running_ = false;
      Q_EMIT Finished(stopped);
    });
  });
  thread_->start();
}

// No end can be missed between the test and the loop, since running_ changes on this same thread.
void MessageSearch::Wait() {
  if (!running_) return;
  QEventLoop loop;
  auto c = connect(this, &MessageSearch::Finished, &loop, &QEventLoop::quit);
  loop.exec();
  disconnect(c);
}

}  // namespace torvel
