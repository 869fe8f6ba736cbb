/*
 * Keeps a full-text index of the user's messages in an SQLite file and answers searches from it.
 * Find first brings each folder in step with its contents.tbl through SyncFolder, then matches the
 * text against the words table and turns the row ids into hits by way of a listing held in memory.
 * The words table stores no text, so removed messages leave dead words behind, which are counted
 * until Open builds the file anew. The lock guards the database and the listing together; the
 * methods that change rows report each change to the listing as well.
 */
#include "reading/SearchIndex.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "reading/HtmlText.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/SecureText.h"
#include "transport/MailMessage.h"
#include "util/ExtractField.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// Raised when the table layout changes: an index of another version is built anew.
// 2: one text column, no column sizes.
constexpr int kSchemaVersion = 2;
// Messages written in one transaction while a folder is read.
constexpr int kBatch = 200;
// A contents.tbl modified less than this long ago may change again within the same tick
// of the file system's clock without its times showing it: its signature is read anew.
constexpr qint64 kSettledNs = 2'000'000'000;

// A prepared statement that finalizes itself.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Stmt() { sqlite3_finalize(st_); }
  bool Ok() const { return rc_ == SQLITE_OK && st_; }
  int Rc() const { return rc_; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is gone when this
  // returns.
  Stmt& Bind(int i, const QString& s) {
    const QByteArray u = s.toUtf8();
    sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // A plain int would be ambiguous between this overload and the double one, hence the qint64
  // casts at the callers.
  Stmt& Bind(int i, qint64 v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& Bind(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  int Step() { return rc_ = sqlite3_step(st_); }
  // A stepped statement must be reset before it takes new values; Move and SyncFolder reuse theirs
  // this way.
  void Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  qint64 Int(int c) const { return sqlite3_column_int64(st_, c); }
  double Real(int c) const { return sqlite3_column_double(st_, c); }
  QString Text(int c) const {
    // The text is asked for before its length, so that the length is that of the UTF-8 form. NULL
    // gives a null string.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(st_, c)) : QString();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Steps a statement ending in RETURNING id to its end, handing each id to each; the
// number of rows, and the last result in *rc.
template <typename Each>
qint64 StepReturning(Stmt& s, Each&& each, int* rc) {
  qint64 rows = 0;
  // Stepping to the end matters: only SQLITE_DONE tells that the statement completed, and callers
  // check rc for it.
  while ((*rc = s.Step()) == SQLITE_ROW) {
    each(s.Int(0));
    ++rows;
  }
  return rows;
}

bool IsDamage(int rc) {
  // Extended codes carry the basic one in their low byte: a read error of 266 gives 10,
  // SQLITE_IOERR. A busy or full database is not damage.
  const int base = rc & 0xff;
  return base == SQLITE_CORRUPT || base == SQLITE_NOTADB || base == SQLITE_IOERR || base == SQLITE_CANTOPEN;
}

void RemoveIndexFiles(const QString& path) {
  // The side files must go too, or a left-over journal could be applied to the new database of the
  // same name.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + QLatin1String(suffix));
}

// The part's attachment name: the type's name parameter, else the disposition's file
// name.
QString PartName(const MailMessage::Fields& f) {
  const QString name = ExtractField(f.ContentParameters, QStringLiteral("name"), QStringLiteral("="));
  if (!name.isEmpty()) return name;
  return ExtractField(f.PartDisposition, QStringLiteral("filename"), QStringLiteral("="));
}

// The text a reader sees of one body (plain or HTML); false when it is no text body.
bool ReadableBody(const MailMessage& m, int part, const MailMessage::Fields& f, QString* out) {
  // The text of an attachment is not indexed, but SearchableText still records its name.
  const bool attached = f.PartDisposition.trimmed().startsWith(QLatin1String("attachment"), Qt::CaseInsensitive);
  if (attached) return false;
  if (f.Is("text", "html")) {
    *out = HtmlToText(m.BodyText(part));
    return true;
  }
  if (f.Is("text", "plain") || f.ContentType.isEmpty()) {
    *out = m.BodyText(part);
    return true;
  }
  return false;
}

// See FolderSignature: the signature of a contents.tbl's bytes.
QString SignatureOf(const QByteArray& all, QList<qint32>* numbers, QList<QByteArray>* records,
                    QList<qint64>* shown) {
  // The division drops an incomplete record at the end of the file.
  const qsizetype count = all.size() / kIndexRecordSize;
  QByteArray keys;
  // Ten bytes for each record: two of message number and eight of hash.
  keys.reserve(count * 10);
  for (qsizetype i = 0; i < count; ++i) {
    const char* rec = all.constData() + i * kIndexRecordSize;
    // Date and subject lie side by side; the sender follows the reply address.
    const qint64 h = qint64(qHashMulti(1, QByteArrayView(rec + kOffMsgDate, 8 + kSubjectWidth),
                                       QByteArrayView(rec + kOffCorrespondent, kAddressWidth)) & 0x7fffffffffffffffLL) | 1;
    // The hash was masked to a positive value and its lowest bit set, so it is never 0. A row
    // whose shown column is NULL or 0 therefore always counts as changed in SyncFolder.
    keys.append(rec + kOffMsgNumber, 2);
    keys.append(reinterpret_cast<const char*>(&h), 8);
    if (numbers) numbers->append(qFromLittleEndian<qint16>(rec + kOffMsgNumber));
    if (records) records->append(QByteArray(rec, kIndexRecordSize));
    if (shown) shown->append(h);
  }
  // The record count, a colon and a hash in hexadecimal. It covers number, date, subject, sender
  // and the order of the records; a change to another field of a record leaves it as it was.
  return QString::number(count) + QLatin1Char(':') + QString::number(qHash(keys, 0), 16);
}

QString IndexFilePath(const QString& dir) { return QDir(dir).filePath(MatchNameNoCase(dir, kIndexFileName)); }

// The text of a message as the text table keeps it.
QString JoinedText(const SearchText& t) {
  // The line breaks keep a match from running from one piece into the next, since Find takes no
  // text that holds one.
  return t.Head + QLatin1Char('\n') + t.Body + QLatin1Char('\n') + t.Names;
}

bool HoldsLineBreak(const QString& text) {
  // Find turns such texts away, because the breaks in the text table are partly put there by
  // JoinedText.
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Dates compared for the order of answers; a date that is no number goes last.
double DateKey(double d) { return std::isnan(d) ? -std::numeric_limits<double>::infinity() : d; }

}  // namespace

// Gathers what a search should find in a message: address, subject and date headers, readable
// bodies and part names. It does not throw for unreadable parts.
SearchText SearchableText(const MailMessage& m) {
  SearchText t;
  t.Head = QStringList{m.HeaderFrom, m.HeaderTo, m.HeaderCc, m.HeaderSubject, m.HeaderDate}.join(QLatin1Char('\n'));
  try {
    const int n = m.PartCount();
    // No parts means a single body, which is addressed as part -1.
    if (n == 0) {
      QString body;
      if (ReadableBody(m, -1, m.PartFields(-1), &body)) t.Body = body;
      return t;
    }
    QStringList bodies, names;
    for (int i = 0; i < n; ++i) {
      const MailMessage::Fields f = m.PartFields(i);
      QString body;
      if (ReadableBody(m, i, f, &body))
        bodies << body;
      const QString name = PartName(f);
      if (!name.isEmpty()) names << name;
    }
    // Set only after the loop, so a part that throws leaves the headers alone, without the bodies
    // gathered before it.
    t.Body = bodies.join(QLatin1Char('\n'));
    t.Names = names.join(QLatin1Char('\n'));
  } catch (...) {
    // What cannot be read is left out; the headers stay.
  }
  return t;
}

QString FolderSignature(const QString& dir, QList<qint32>* numbers, QList<QByteArray>* records,
                        QList<qint64>* shown) {
  QFile f(IndexFilePath(dir));
  // A folder without an index file has this fixed signature and no records, so SyncFolder can drop
  // its old rows and still record it as in step.
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("none");
  return SignatureOf(f.readAll(), numbers, records, shown);
}

SearchIndex::SearchIndex() = default;

SearchIndex::~SearchIndex() { Close(); }

// Open calls this while it holds the lock itself, so the lock has to be recursive. The listing
// goes with the database it mirrors.
void SearchIndex::Close() {
  QMutexLocker l(&lock_);
  open_ = false;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  listing_ = Listing();
}

// Passes the three results that mean success. Anything else returns false, and damage is
// remembered in damaged_ until the next Open.
bool SearchIndex::Check(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  if (IsDamage(rc)) damaged_ = true;
  Changed();  // what a failed change left is read from the file
  return false;
}

void SearchIndex::Commit() {
  if (!Exec("COMMIT")) Changed();
}

bool SearchIndex::Exec(const char* sql) { return Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

// Safe to repeat on an existing file, as each table is made only when absent. AUTOINCREMENT is
// essential: ids tie messages to rows of words, and a reused id would inherit the words of a
// removed message. The words table has no content of its own, only the index of three-character
// sequences, which is why Find needs at least three characters.
bool SearchIndex::CreateSchema() {
  // Read through a mapping: an answer walks large parts of the text table.
  return Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=NORMAL") &&
         Exec("PRAGMA mmap_size=268435456") &&
         Exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value)") &&
         Exec("CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT, folder TEXT NOT NULL,"
              " num INTEGER NOT NULL, shown INTEGER, date REAL, sender TEXT, subject TEXT, UNIQUE(folder, num))") &&
         Exec("CREATE TABLE IF NOT EXISTS folders(folder TEXT PRIMARY KEY, sig TEXT)") &&
         Exec("CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(text, content='', columnsize=0,"
              " tokenize='trigram')");
}

bool SearchIndex::Verify() {
  QMutexLocker l(&lock_);
  if (!db_) return false;
  Stmt check(db_, "PRAGMA quick_check");
  const bool good = check.Ok() && check.Step() == SQLITE_ROW && check.Text(0) == QLatin1String("ok");
  if (!good) damaged_ = true;
  return good;
}

// Tries twice. If the existing file fails any test, it is closed and deleted, and the second round
// starts from nothing, where the version test no longer applies.
bool SearchIndex::Open(const QString& path, bool checkWhole) {
  QMutexLocker l(&lock_);
  Close();
  path_ = path;
  damaged_ = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool existed = QFileInfo::exists(path);
    // Created private: the index holds the text of the user's mail.
    if (!existed) {
      // The empty file is made before SQLite opens it, so that its permissions are already
      // narrowed when the first text is written.
      QFile f(path);
      if (f.open(QIODevice::WriteOnly)) f.close();
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    bool good = rc == SQLITE_OK;
    // Waits up to two seconds for another connection's lock before a statement fails as busy.
    if (good) sqlite3_busy_timeout(db_, 2000);
    if (good && existed && checkWhole) {
      Stmt check(db_, "PRAGMA quick_check");
      good = check.Ok() && check.Step() == SQLITE_ROW && check.Text(0) == QLatin1String("ok");
    }
    if (good) {
      // An existing file must carry the current version. One without a meta table fails already at
      // preparing the statement and is rebuilt as well.
      Stmt version(db_, "SELECT value FROM meta WHERE key='version'");
      const bool known = version.Ok() && version.Step() == SQLITE_ROW;
      if (existed && version.Ok() && (!known || version.Int(0) != kSchemaVersion)) good = false;
      if (existed && !version.Ok()) good = false;
    }
    if (good) good = CreateSchema();
    if (good) {
      Stmt v(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('version', ?)");
      good = v.Ok() && v.Bind(1, qint64(kSchemaVersion)).Step() == SQLITE_DONE;
    }
    // Dead entries outnumber the messages: built anew.
    if (good && DeadCount() > 1000 && DeadCount() > LiveCount()) good = false;
    // These files appear once the schema and version have been written, so this has to come after
    // that.
    for (const char* suffix : {"-wal", "-shm"})
      ::chmod(QFile::encodeName(path + QLatin1String(suffix)).constData(), 0600);
    if (good) {
      // The first attempt may have set the flag through Check.
      damaged_ = false;
      open_ = true;
      return true;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    RemoveIndexFiles(path);
  }
  return false;
}

// Merges the word index, empties the write-ahead log into the database and then compacts the file.
// Message ids survive the VACUUM because id is an INTEGER PRIMARY KEY, so they still fit the words
// rows.
void SearchIndex::Optimize() {
  QMutexLocker l(&lock_);
  if (!db_) return;
  Exec("INSERT INTO words(words) VALUES('optimize')");
  Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  Exec("VACUUM");
}

qint64 SearchIndex::LiveCount() {
  QMutexLocker l(&lock_);
  if (!db_) return 0;
  Stmt s(db_, "SELECT count(*) FROM messages");
  return s.Ok() && s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

// The count lives in the meta table and so starts again from 0 when the file is built anew. No
// entry yet also means 0.
qint64 SearchIndex::DeadCount() {
  QMutexLocker l(&lock_);
  if (!db_) return 0;
  Stmt s(db_, "SELECT value FROM meta WHERE key='dead'");
  return s.Ok() && s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

// Adds to the stored count, or creates it on first use. Callers hold the lock and have a
// transaction open, so that the count is written together with the deletions it counts.
void SearchIndex::BumpDead(qint64 n) {
  if (n <= 0) return;
  Stmt s(db_, "INSERT INTO meta(key, value) VALUES('dead', ?1) ON CONFLICT(key) DO UPDATE SET value = value + ?1");
  if (s.Ok()) Check(s.Bind(1, n).Step());
}

// The caller holds the lock and has begun the transaction. An earlier entry for the same folder
// and number leaves first, since the table allows only one.
void SearchIndex::AddLocked(const QString& folder, const IndexedMessage& m, qint64 shown) {
  RemoveLocked(folder, m.Number);
  Stmt ins(db_, "INSERT INTO messages(folder, num, shown, date, sender, subject) VALUES(?, ?, ?, ?, ?, ?)");
  if (!ins.Ok()) return void(Check(ins.Rc()));
  const QString sender = m.Record.Correspondent.trimmed(), subject = m.Record.Subject.trimmed();
  ins.Bind(1, folder).Bind(2, qint64(m.Number)).Bind(3, shown).Bind(4, m.Record.MsgDate).Bind(5, sender)
      .Bind(6, subject);
  if (!Check(ins.Step())) return;
  // This id becomes the rowid of the words row. It must be read before the next insert, which
  // would replace it.
  const qint64 id = sqlite3_last_insert_rowid(db_);
  Listed(id, folder, m.Number, m.Record.MsgDate, sender, subject);
  Stmt words(db_, "INSERT INTO words(rowid, text) VALUES(?, ?)");
  if (!words.Ok()) return void(Check(words.Rc()));
  words.Bind(1, id).Bind(2, JoinedText(m.Text));
  Check(words.Step());
}

// The message row goes, but its words stay: the words table cannot remove them without the
// original text. They no longer match a listed message and are counted as dead.
void SearchIndex::RemoveLocked(const QString& folder, qint32 number) {
  Stmt del(db_, "DELETE FROM messages WHERE folder = ? AND num = ? RETURNING id");
  if (!del.Ok()) return void(Check(del.Rc()));
  del.Bind(1, folder).Bind(2, qint64(number));
  int rc;
  const qint64 gone = StepReturning(del, [this](qint64 id) { Gone(id); }, &rc);
  if (Check(rc)) BumpDead(gone);
}

// All messages go into one transaction. The folder's stored signature is not touched, so
// SyncFolder later compares the rows with the index file.
void SearchIndex::Add(const QString& folder, const QList<IndexedMessage>& messages) {
  QMutexLocker l(&lock_);
  if (!db_ || messages.isEmpty()) return;
  Exec("BEGIN IMMEDIATE");
  for (const IndexedMessage& m : messages) AddLocked(folder, m);
  Commit();
}

void SearchIndex::Remove(const QString& folder, const QList<qint32>& numbers) {
  QMutexLocker l(&lock_);
  if (!db_) return;
  // Tells a SyncFolder that is reading files meanwhile that its signature may no longer fit.
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  for (qint32 n : numbers) RemoveLocked(folder, n);
  Commit();
}

// Numbers maps old message numbers to new ones. The row keeps its id and with it its words, so a
// moved message need not be read again.
void SearchIndex::Move(const QString& fromFolder, const QString& toFolder, const QHash<qint32, qint32>& numbers) {
  QMutexLocker l(&lock_);
  if (!db_) return;
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  // Made once for the whole batch (a retrieval moves thousands from temp at a time).
  Stmt del(db_, "DELETE FROM messages WHERE folder = ? AND num = ? RETURNING id");
  Stmt up(db_, "UPDATE messages SET folder = ?, num = ? WHERE folder = ? AND num = ? RETURNING id");
  if (!del.Ok() || !up.Ok()) {
    Check(del.Ok() ? up.Rc() : del.Rc());
    // Ends the transaction begun above, even though nothing was changed.
    Commit();
    return;
  }
  qint64 gone = 0;
  int rc;
  for (auto it = numbers.begin(); it != numbers.end(); ++it) {
    // A stale entry under the new name leaves first.
    del.Bind(1, toFolder).Bind(2, qint64(it.value()));
    // The order matters: a row left under the new folder and number would make the update fail on
    // the UNIQUE rule.
    gone += StepReturning(del, [this](qint64 id) { Gone(id); }, &rc);
    Check(rc);
    del.Reset();
    up.Bind(1, toFolder).Bind(2, qint64(it.value())).Bind(3, fromFolder).Bind(4, qint64(it.key()));
    StepReturning(up, [&](qint64 id) { Refiled(id, toFolder, it.value()); }, &rc);
    Check(rc);
    up.Reset();
  }
  // Written once for the whole batch instead of for each message.
  BumpDead(gone);
  Commit();
}

void SearchIndex::Copy(const QString& fromFolder, qint32 number, const QString& toFolder, qint32 newNumber) {
  // The copy's text is read from its file when the folder is next brought in step: the
  // words of a contentless table cannot be copied.
  Q_UNUSED(fromFolder);
  Q_UNUSED(number);
  QMutexLocker l(&lock_);
  if (!db_) return;
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  RemoveLocked(toFolder, newNumber);
  // Clearing the stored signature makes the next SyncFolder compare the folder's records, where
  // the copy turns up as missing and is read.
  SetSignature(toFolder, QString());
  Commit();
}

void SearchIndex::Forget(const QString& folder) {
  QMutexLocker l(&lock_);
  if (!db_) return;
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  // The trailing backslash limits this to real subfolders: for "Work" the first five characters
  // must be "Work\", which "Work\Old" has and "Workshop" has not. Comparing with substr also keeps
  // % and _ in folder names from acting as wildcards.
  const QString below = folder + QLatin1Char('\\');
  Stmt del(db_, "DELETE FROM messages WHERE folder = ?1 OR substr(folder, 1, length(?2)) = ?2 RETURNING id");
  if (!del.Ok()) {
    Check(del.Rc());
  } else {
    del.Bind(1, folder).Bind(2, below);
    int rc;
    const qint64 gone = StepReturning(del, [this](qint64 id) { Gone(id); }, &rc);
    if (Check(rc)) BumpDead(gone);
  }
  Stmt f(db_, "DELETE FROM folders WHERE folder = ?1 OR substr(folder, 1, length(?2)) = ?2");
  if (f.Ok()) Check(f.Bind(1, folder).Bind(2, below).Step());
  Commit();
}

void SearchIndex::SetSignature(const QString& folder, const QString& sig) {
  Stmt s(db_, "INSERT OR REPLACE INTO folders(folder, sig) VALUES(?, ?)");
  if (s.Ok()) Check(s.Bind(1, folder).Bind(2, sig).Step());
}

// The caller holds the lock. An unknown folder gives a null string, which equals no computed
// signature.
QString SearchIndex::Signature(const QString& folder) {
  Stmt s(db_, "SELECT sig FROM folders WHERE folder = ?");
  if (!s.Ok()) return QString();
  s.Bind(1, folder);
  return s.Step() == SQLITE_ROW ? s.Text(0) : QString();
}

// Answers from memory while the index file's device, inode, size and times are unchanged, and
// otherwise reads and hashes it. The stamps have a lock of their own, so disk reads here do not
// hold up users of the database.
QString SearchIndex::CurrentSignature(const QString& dir) {
  const QString path = IndexFilePath(dir);
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FolderSignature(dir);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return FolderSignature(dir);
  }
  // The times and the bytes are those of the one file opened (a replaced file is another).
  FileStamp stamp;
  stamp.Device = quint64(st.st_dev);
  stamp.Inode = quint64(st.st_ino);
  stamp.Size = qint64(st.st_size);
  stamp.Modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.StatusChanged = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  {
    QMutexLocker l(&signaturesLock_);
    const auto it = signatures_.constFind(path);
    if (it != signatures_.constEnd() && it->Stamp == stamp) {
      ::close(fd);
      return it->Signature;
    }
  }
  QFile f;
  // On success the file object owns the descriptor and closes it; on failure it must be closed by
  // hand.
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return FolderSignature(dir);
  }
  const QString sig = SignatureOf(f.readAll(), nullptr, nullptr, nullptr);
  const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  QMutexLocker l(&signaturesLock_);
  // A file changed half a second ago is not remembered, and an older entry for it is dropped; one
  // changed ten seconds ago is. The stamp was taken before reading, so a later write shows up as a
  // different stamp.
  if (nowNs - stamp.Modified > kSettledNs) signatures_.insert(path, KnownSignature{stamp, sig});
  else signatures_.remove(path);
  return sig;
}

bool SearchIndex::InStep(const SearchFolder& folder) {
  // Computed before the lock is taken, so that reading the file does not block other calls.
  const QString sig = CurrentSignature(folder.Dir);
  QMutexLocker l(&lock_);
  return db_ && Signature(folder.Folder) == sig;
}

// Works in three steps: compare the records with the indexed rows, remove and correct rows in one
// transaction, then read the missing messages in batches. The lock is released between the steps,
// so other calls may change the index meanwhile. Returns false when stopped, closed or damaged.
bool SearchIndex::SyncFolder(const SearchFolder& folder, const std::atomic_bool& stop,
                             const std::function<void(int)>& progress) {
  // Noted before anything is read, so that any removal or move from here on is noticed at the end.
  const int changes = changes_;
  // Most often in step: told by the file's signature, its records not read.
  if (InStep(folder)) return true;
  QList<qint32> numbers;
  QList<QByteArray> records;
  QList<qint64> shown;
  const QString sig = FolderSignature(folder.Dir, &numbers, &records, &shown);
  QHash<qint32, qint64> indexed, indexedShown;
  {
    QMutexLocker l(&lock_);
    if (!db_) return false;
    // Asked again because the file or the stored signature may have changed since InStep looked.
    if (Signature(folder.Folder) == sig) return true;
    Stmt s(db_, "SELECT num, id, shown FROM messages WHERE folder = ?");
    if (!s.Ok()) return Check(s.Rc());
    s.Bind(1, folder.Folder);
    while (s.Step() == SQLITE_ROW) {
      indexed.insert(qint32(s.Int(0)), s.Int(1));
      indexedShown.insert(qint32(s.Int(0)), s.Int(2));
    }
  }
  // Messages no longer listed leave; listed ones not indexed are read from their files.
  // A listed one whose record shows other fields than those kept (a subject changed,
  // or just filed) has them set again.
  QSet<qint32> listed;
  QList<qsizetype> missing, changed;
  for (qsizetype i = 0; i < numbers.size(); ++i) {
    // If a number is listed twice, its first record counts.
    if (listed.contains(numbers[i])) continue;
    listed.insert(numbers[i]);
    if (!indexed.contains(numbers[i])) missing << i;
    else if (indexedShown.value(numbers[i]) != shown[i]) changed << i;
  }
  {
    QMutexLocker l(&lock_);
    if (!db_) return false;
    Exec("BEGIN IMMEDIATE");
    // Runs over the copy taken above, as RemoveLocked changes the table itself.
    for (auto it = indexed.begin(); it != indexed.end(); ++it)
      if (!listed.contains(it.key())) RemoveLocked(folder.Folder, it.key());
    Stmt up(db_,
            "UPDATE messages SET shown = ?, date = ?, sender = ?, subject = ? WHERE folder = ? AND num = ?"
            " RETURNING id");
    if (!up.Ok() && !changed.isEmpty()) Check(up.Rc());
    // Only the displayed fields are renewed; the searchable words stay those read from the message
    // file.
    for (qsizetype i : changed) {
      if (!up.Ok()) break;
      const IndexRecord r = DecodeIndexRecord(records[i]);
      const QString sender = r.Correspondent.trimmed(), subject = r.Subject.trimmed();
      up.Bind(1, shown[i]).Bind(2, r.MsgDate).Bind(3, sender).Bind(4, subject).Bind(5, folder.Folder)
          .Bind(6, qint64(numbers[i]));
      int rc;
      StepReturning(up, [&](qint64 id) { Reshown(id, r.MsgDate, sender, subject); }, &rc);
      Check(rc);
      up.Reset();
    }
    Commit();
  }
  const QDir dir(folder.Dir);
  QList<IndexedMessage> batch;
  QList<qint64> batchShown;
  int done = 0;
  // Writes the gathered messages in one transaction and empties both lists, which run in parallel:
  // entry k of one belongs to entry k of the other.
  auto flush = [&] {
    QMutexLocker l(&lock_);
    if (!db_) return;
    Exec("BEGIN IMMEDIATE");
    for (qsizetype k = 0; k < batch.size(); ++k) AddLocked(folder.Folder, batch[k], batchShown[k]);
    Commit();
    batch.clear();
    batchShown.clear();
  };
  for (qsizetype i : missing) {
    if (stop) {
      // What was read so far is kept. The signature is not set, so the next run goes on with the
      // messages still missing.
      flush();
      return false;
    }
    IndexedMessage m;
    m.Record = DecodeIndexRecord(records[i]);
    m.Number = numbers[i];
    const QString name = MessageFileName(m.Number);
    QFile file(dir.filePath(name));
    // Falls back on a name that differs only in letter case.
    if (!file.exists()) file.setFileName(dir.filePath(MatchNameNoCase(folder.Dir, name)));
    if (file.open(QIODevice::ReadOnly)) {
      QByteArray bytes = file.readAll();
      // The text parts of such a message are converted first, so that their converted text is
      // indexed. If the conversion reports failure, the bytes are taken as stored.
      if (m.Record.Secure != 0) {
        QByteArray plain;
        if (ConvertSecureTextParts(bytes, false, &plain)) bytes = plain;
      }
      // A message that cannot be opened or parsed is still added, with empty text. Otherwise it
      // would count as missing and be tried again each time the folder changes.
      try {
        m.Text = SearchableText(MailMessage::FromBytes(bytes));
      } catch (...) {
      }
    }
    batch << m;
    batchShown << shown[i];
    ++done;
    if (batch.size() >= kBatch) {
      flush();
      // Called after flush has released the lock.
      if (progress) progress(done);
    }
  }
  flush();
  if (progress) progress(done);
  const QString after = CurrentSignature(folder.Dir);
  QMutexLocker l(&lock_);
  if (!db_) return false;
  // The folder may have changed meanwhile: its next search looks again.
  if (changes == changes_ && after == sig) SetSignature(folder.Folder, sig);
  return !damaged_;
}

// Fills the in-memory copy of the messages table, or keeps the present one. The data version
// changes when another connection commits but not for changes made through this one, which Listed,
// Gone, Refiled and Reshown enter directly.
bool SearchIndex::LoadListing() {
  Stmt version(db_, "PRAGMA data_version");
  if (!version.Ok() || version.Step() != SQLITE_ROW) {
    Check(version.Rc());
    return false;
  }
  const qint64 dataVersion = version.Int(0);
  if (listing_.Valid && listing_.DataVersion == dataVersion) return true;
  listing_ = Listing();
  // The order by id is required: ListedPlace searches Ids as a sorted list.
  Stmt s(db_, "SELECT id, folder, num, date, sender, subject FROM messages ORDER BY id");
  if (!s.Ok()) {
    Check(s.Rc());
    return false;
  }
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ListedMessage m;
    m.Id = s.Int(0);
    m.Folder = ListedFolder(s.Text(1));
    m.Number = qint32(s.Int(2));
    m.Date = s.Real(3);
    m.Sender = s.Text(4);
    m.Subject = s.Text(5);
    // Ids and ById are parallel; the same place in both means the same message.
    listing_.Ids.push_back(m.Id);
    listing_.ById.push_back(std::move(m));
  }
  // After a failed read the listing stays invalid, so a partial one is never used.
  if (!Check(rc)) return false;
  listing_.DataVersion = dataVersion;
  listing_.Valid = true;
  return true;
}

// Gives each folder name a small number, its place in Folders: the first is 0, the next 1.
// Messages hold the number instead of the name.
int SearchIndex::ListedFolder(const QString& folder) {
  auto it = listing_.FolderIds.constFind(folder);
  if (it == listing_.FolderIds.constEnd()) {
    it = listing_.FolderIds.insert(folder, int(listing_.Folders.size()));
    listing_.Folders << folder;
  }
  return *it;
}

// Finds the place of an id, or -1 when it is absent or its message is gone. Passing the last place
// found as from makes a run of rising ids cheap.
qsizetype SearchIndex::ListedPlace(qint64 id, qsizetype from) const {
  const auto& ids = listing_.Ids;
  const qsizetype n = qsizetype(ids.size());
  if (from >= n || (from > 0 && ids[size_t(from)] > id)) from = 0;
  // Galloping forward from from, then halving.
  qsizetype lo = from, step = 1;
  // With ids 1 to 100 and 20 sought from place 0, lo moves to 1, 3, 7 and 15, then stops as place
  // 31 holds 32. The halving looks at places 15 to 31 and finds 19.
  while (lo + step < n && ids[size_t(lo + step)] < id) {
    lo += step;
    step *= 2;
  }
  const auto end = ids.begin() + std::min(n, lo + step + 1);
  const auto it = std::lower_bound(ids.begin() + lo, end, id);
  if (it == end || *it != id) return -1;
  const qsizetype place = it - ids.begin();
  return listing_.ById[size_t(place)].Folder >= 0 ? place : -1;
}

// The pointer holds only until ById next grows or is compacted.
SearchIndex::ListedMessage* SearchIndex::ListedById(qint64 id) {
  const qsizetype place = ListedPlace(id);
  return place >= 0 ? &listing_.ById[size_t(place)] : nullptr;
}

void SearchIndex::Listed(qint64 id, const QString& folder, qint32 number, double date, const QString& sender,
                         const QString& subject) {
  // An invalid listing needs no upkeep, since LoadListing reads it whole from the file.
  if (!listing_.Valid) return;
  // Ids only grow (AUTOINCREMENT); one that does not is read from the file.
  if (!listing_.Ids.empty() && listing_.Ids.back() >= id) return Changed();
  listing_.Ids.push_back(id);
  listing_.ById.push_back(ListedMessage{id, ListedFolder(folder), number, date, sender, subject});
  // Order holds places and lacks the new one; Find rebuilds it only when it is empty.
  listing_.Order.clear();
}

void SearchIndex::Gone(qint64 id) {
  if (!listing_.Valid) return;
  ListedMessage* m = ListedById(id);
  if (!m) return Changed();
  // The entry is marked and not erased, so the places of the others, and Order with them, stay
  // right.
  m->Folder = -1;
  m->Sender.clear();
  m->Subject.clear();
  // The gone are dropped once they make up half.
  if (++listing_.GoneCount > 1000 && listing_.GoneCount * 2 > qsizetype(listing_.ById.size())) {
    std::erase_if(listing_.ById, [](const ListedMessage& e) { return e.Folder < 0; });
    listing_.Ids.clear();
    for (const ListedMessage& e : listing_.ById) listing_.Ids.push_back(e.Id);
    listing_.GoneCount = 0;
    // Erasing has shifted the places that Order refers to.
    listing_.Order.clear();
  }
}

void SearchIndex::Refiled(qint64 id, const QString& folder, qint32 number) {
  if (!listing_.Valid) return;
  ListedMessage* m = ListedById(id);
  if (!m) return Changed();
  // Date and place are unchanged, so Order remains valid.
  m->Folder = ListedFolder(folder);
  m->Number = number;
}

void SearchIndex::Reshown(qint64 id, double date, const QString& sender, const QString& subject) {
  if (!listing_.Valid) return;
  ListedMessage* m = ListedById(id);
  if (!m) return Changed();
  // Only the date decides the order, so a new subject or sender keeps it.
  if (m->Date != date) listing_.Order.clear();
  m->Date = date;
  m->Sender = sender;
  m->Subject = subject;
}

// No value means that the index could not answer and the caller should scan; an empty list is a
// real answer of no hits.
std::optional<QList<SearchHit>> SearchIndex::Find(const QString& text, const QList<SearchFolder>& folders,
                                                  const std::atomic_bool& stop) {
  if (text.size() < 3 || HoldsLineBreak(text)) return std::nullopt;
  for (const SearchFolder& f : folders) {
    if (stop) return std::nullopt;
    if (!SyncFolder(f, stop)) return std::nullopt;
  }
  // Held to the end, because the places collected below would go wrong if a message were added or
  // dropped meanwhile.
  QMutexLocker l(&lock_);
  if (!db_ || !LoadListing()) return std::nullopt;
  // One flag for each folder number. A folder the listing does not know has no messages and needs
  // no flag.
  std::vector<char> searched(listing_.Folders.size(), 0);
  for (const SearchFolder& f : folders) {
    const auto it = listing_.FolderIds.constFind(f.Folder);
    if (it != listing_.FolderIds.constEnd()) searched[size_t(*it)] = 1;
  }
  // The text as one FTS5 string: every character stands for itself (quotes doubled).
  QString phrase = text;
  // The text say "hi" becomes "say ""hi""", so that operators and quotes in it have no meaning to
  // FTS5. The trigram tokenizer ignores letter case by default.
  phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
  phrase = QLatin1Char('"') + phrase + QLatin1Char('"');
  Stmt s(db_, "SELECT rowid FROM words WHERE words MATCH ?");
  if (!s.Ok()) {
    Check(s.Rc());
    return std::nullopt;
  }
  s.Bind(1, phrase);
  // Each matching row marks its message (the rows come by rising id); words left behind
  // by a message that left match no message.
  std::vector<char> matched(listing_.ById.size(), 0);
  qsizetype count = 0, at = 0;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const qsizetype place = ListedPlace(s.Int(0), at);
    if (place < 0) continue;
    // The next search starts from here, which suits the rising ids.
    at = place;
    // Counts a message once; the sum only sizes the result and may include folders not searched.
    count += !matched[size_t(place)];
    matched[size_t(place)] = 1;
  }
  if (!Check(rc)) return std::nullopt;
  auto& order = listing_.Order;
  // The sorted order is kept between searches, so most of the sorting cost falls on the first
  // search after a change.
  if (order.empty() && !listing_.ById.empty()) {
    // Newest first; of the same date, the last indexed first.
    order.resize(listing_.ById.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    const auto& all = listing_.ById;
    std::sort(order.begin(), order.end(), [&all](int a, int b) {
      // DateKey replaces NaN, which compares false with everything and would break the ordering
      // that std::sort relies on.
      const double da = DateKey(all[size_t(a)].Date), db = DateKey(all[size_t(b)].Date);
      return da != db ? da > db : a > b;
    });
  }
  QList<SearchHit> hits;
  hits.reserve(count);
  // Walking all places in sorted order yields the hits already sorted.
  for (const int i : order) {
    if (!matched[size_t(i)]) continue;
    const ListedMessage& m = listing_.ById[size_t(i)];
    if (m.Folder < 0 || !searched[size_t(m.Folder)]) continue;  // gone, or not searched
    SearchHit h;
    h.Folder = listing_.Folders.at(m.Folder);
    h.Correspondent = m.Sender;
    h.Subject = m.Subject;
    h.MsgDate = m.Date;
    h.MsgNumber = m.Number;
    hits << std::move(h);
  }
  return hits;
}

}  // namespace torvel
