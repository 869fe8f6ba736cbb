#include "reading/SearchIndex.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>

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
constexpr int kSchemaVersion = 1;
// Messages written in one transaction while a folder is read.
constexpr int kBatch = 200;

// A prepared statement that finalizes itself.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Stmt() { sqlite3_finalize(st_); }
  bool Ok() const { return rc_ == SQLITE_OK && st_; }
  int Rc() const { return rc_; }
  Stmt& Bind(int i, const QString& s) {
    const QByteArray u = s.toUtf8();
    sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Bind(int i, qint64 v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& Bind(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  int Step() { return rc_ = sqlite3_step(st_); }
  void Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  qint64 Int(int c) const { return sqlite3_column_int64(st_, c); }
  double Real(int c) const { return sqlite3_column_double(st_, c); }
  QString Text(int c) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(st_, c)) : QString();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

bool IsDamage(int rc) {
  const int base = rc & 0xff;
  return base == SQLITE_CORRUPT || base == SQLITE_NOTADB || base == SQLITE_IOERR || base == SQLITE_CANTOPEN;
}

void RemoveIndexFiles(const QString& path) {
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

}  // namespace

SearchText SearchableText(const MailMessage& m) {
  SearchText t;
  t.Head = QStringList{m.HeaderFrom, m.HeaderTo, m.HeaderCc, m.HeaderSubject, m.HeaderDate}.join(QLatin1Char('\n'));
  try {
    const int n = m.PartCount();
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
    t.Body = bodies.join(QLatin1Char('\n'));
    t.Names = names.join(QLatin1Char('\n'));
  } catch (...) {
    // What cannot be read is left out; the headers stay.
  }
  return t;
}

QString FolderSignature(const QString& dir, QList<qint32>* numbers, QList<QByteArray>* records,
                        QList<qint64>* shown) {
  QFile f(QDir(dir).filePath(MatchNameNoCase(dir, kIndexFileName)));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("none");
  const QByteArray all = f.readAll();
  const qsizetype count = all.size() / kIndexRecordSize;
  QByteArray keys;
  keys.reserve(count * 10);
  for (qsizetype i = 0; i < count; ++i) {
    const char* rec = all.constData() + i * kIndexRecordSize;
    // Date and subject lie side by side; the sender follows the reply address.
    const qint64 h = qint64(qHashMulti(1, QByteArrayView(rec + kOffMsgDate, 8 + kSubjectWidth),
                                       QByteArrayView(rec + kOffCorrespondent, kAddressWidth)) & 0x7fffffffffffffffLL) | 1;
    keys.append(rec + kOffMsgNumber, 2);
    keys.append(reinterpret_cast<const char*>(&h), 8);
    if (numbers) numbers->append(qFromLittleEndian<qint16>(rec + kOffMsgNumber));
    if (records) records->append(QByteArray(rec, kIndexRecordSize));
    if (shown) shown->append(h);
  }
  return QString::number(count) + QLatin1Char(':') + QString::number(qHash(keys, 0), 16);
}

SearchIndex::SearchIndex() = default;

SearchIndex::~SearchIndex() { Close(); }

bool SearchIndex::IsOpen() const {
  QMutexLocker l(&lock_);
  return db_ != nullptr;
}

void SearchIndex::Close() {
  QMutexLocker l(&lock_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SearchIndex::Check(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  if (IsDamage(rc)) damaged_ = true;
  return false;
}

bool SearchIndex::Exec(const char* sql) { return Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

bool SearchIndex::CreateSchema() {
  // Read through a mapping: an answer walks large parts of the text table.
  return Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=NORMAL") &&
         Exec("PRAGMA mmap_size=268435456") &&
         Exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value)") &&
         Exec("CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT, folder TEXT NOT NULL,"
              " num INTEGER NOT NULL, shown INTEGER, date REAL, sender TEXT, subject TEXT, UNIQUE(folder, num))") &&
         Exec("CREATE TABLE IF NOT EXISTS folders(folder TEXT PRIMARY KEY, sig TEXT)") &&
         Exec("CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(head, body, names, content='',"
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

bool SearchIndex::Open(const QString& path, bool checkWhole) {
  QMutexLocker l(&lock_);
  Close();
  path_ = path;
  damaged_ = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool existed = QFileInfo::exists(path);
    // Created private: the index holds the text of the user's mail.
    if (!existed) {
      QFile f(path);
      if (f.open(QIODevice::WriteOnly)) f.close();
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    bool good = rc == SQLITE_OK;
    if (good) sqlite3_busy_timeout(db_, 2000);
    if (good && existed && checkWhole) {
      Stmt check(db_, "PRAGMA quick_check");
      good = check.Ok() && check.Step() == SQLITE_ROW && check.Text(0) == QLatin1String("ok");
    }
    if (good) {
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
    for (const char* suffix : {"-wal", "-shm"})
      ::chmod(QFile::encodeName(path + QLatin1String(suffix)).constData(), 0600);
    if (good) {
      damaged_ = false;
      return true;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    RemoveIndexFiles(path);
  }
  return false;
}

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

qint64 SearchIndex::DeadCount() {
  QMutexLocker l(&lock_);
  if (!db_) return 0;
  Stmt s(db_, "SELECT value FROM meta WHERE key='dead'");
  return s.Ok() && s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

void SearchIndex::BumpDead(qint64 n) {
  if (n <= 0) return;
  Stmt s(db_, "INSERT INTO meta(key, value) VALUES('dead', ?1) ON CONFLICT(key) DO UPDATE SET value = value + ?1");
  if (s.Ok()) Check(s.Bind(1, n).Step());
}

void SearchIndex::AddLocked(const QString& folder, const IndexedMessage& m, qint64 shown) {
  RemoveLocked(folder, m.Number);
  Stmt ins(db_, "INSERT INTO messages(folder, num, shown, date, sender, subject) VALUES(?, ?, ?, ?, ?, ?)");
  if (!ins.Ok()) return void(Check(ins.Rc()));
  ins.Bind(1, folder).Bind(2, qint64(m.Number)).Bind(3, shown).Bind(4, m.Record.MsgDate)
      .Bind(5, m.Record.Correspondent.trimmed()).Bind(6, m.Record.Subject.trimmed());
  if (!Check(ins.Step())) return;
  const qint64 id = sqlite3_last_insert_rowid(db_);
  Stmt words(db_, "INSERT INTO words(rowid, head, body, names) VALUES(?, ?, ?, ?)");
  if (!words.Ok()) return void(Check(words.Rc()));
  words.Bind(1, id).Bind(2, m.Text.Head).Bind(3, m.Text.Body).Bind(4, m.Text.Names);
  Check(words.Step());
}

void SearchIndex::RemoveLocked(const QString& folder, qint32 number) {
  Stmt del(db_, "DELETE FROM messages WHERE folder = ? AND num = ?");
  if (!del.Ok()) return void(Check(del.Rc()));
  if (Check(del.Bind(1, folder).Bind(2, qint64(number)).Step())) BumpDead(sqlite3_changes(db_));
}

void SearchIndex::Add(const QString& folder, const QList<IndexedMessage>& messages) {
  QMutexLocker l(&lock_);
  if (!db_ || messages.isEmpty()) return;
  Exec("BEGIN IMMEDIATE");
  for (const IndexedMessage& m : messages) AddLocked(folder, m);
  Exec("COMMIT");
}

void SearchIndex::Remove(const QString& folder, const QList<qint32>& numbers) {
  QMutexLocker l(&lock_);
  if (!db_) return;
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  for (qint32 n : numbers) RemoveLocked(folder, n);
  Exec("COMMIT");
}

void SearchIndex::Move(const QString& fromFolder, const QString& toFolder, const QHash<qint32, qint32>& numbers) {
  QMutexLocker l(&lock_);
  if (!db_) return;
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  for (auto it = numbers.begin(); it != numbers.end(); ++it) {
    RemoveLocked(toFolder, it.value());  // a stale entry under the new name
    Stmt up(db_, "UPDATE messages SET folder = ?, num = ? WHERE folder = ? AND num = ?");
    if (up.Ok()) Check(up.Bind(1, toFolder).Bind(2, qint64(it.value())).Bind(3, fromFolder).Bind(4, qint64(it.key())).Step());
  }
  Exec("COMMIT");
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
  SetSignature(toFolder, QString());
  Exec("COMMIT");
}

void SearchIndex::Forget(const QString& folder) {
  QMutexLocker l(&lock_);
  if (!db_) return;
  ++changes_;
  Exec("BEGIN IMMEDIATE");
  const QString below = folder + QLatin1Char('\\');
  Stmt del(db_, "DELETE FROM messages WHERE folder = ?1 OR substr(folder, 1, length(?2)) = ?2");
  if (del.Ok() && Check(del.Bind(1, folder).Bind(2, below).Step())) BumpDead(sqlite3_changes(db_));
  Stmt f(db_, "DELETE FROM folders WHERE folder = ?1 OR substr(folder, 1, length(?2)) = ?2");
  if (f.Ok()) Check(f.Bind(1, folder).Bind(2, below).Step());
  Exec("COMMIT");
}

void SearchIndex::SetSignature(const QString& folder, const QString& sig) {
  Stmt s(db_, "INSERT OR REPLACE INTO folders(folder, sig) VALUES(?, ?)");
  if (s.Ok()) Check(s.Bind(1, folder).Bind(2, sig).Step());
}

QString SearchIndex::Signature(const QString& folder) {
  Stmt s(db_, "SELECT sig FROM folders WHERE folder = ?");
  if (!s.Ok()) return QString();
  s.Bind(1, folder);
  return s.Step() == SQLITE_ROW ? s.Text(0) : QString();
}

bool SearchIndex::InStep(const SearchFolder& folder) {
  const QString sig = FolderSignature(folder.Dir);
  QMutexLocker l(&lock_);
  return db_ && Signature(folder.Folder) == sig;
}

bool SearchIndex::SyncFolder(const SearchFolder& folder, const std::atomic_bool& stop,
                             const std::function<void(int)>& progress) {
  const int changes = changes_;
  QList<qint32> numbers;
  QList<QByteArray> records;
  QList<qint64> shown;
  const QString sig = FolderSignature(folder.Dir, &numbers, &records, &shown);
  QHash<qint32, qint64> indexed, indexedShown;
  {
    QMutexLocker l(&lock_);
    if (!db_) return false;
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
    if (listed.contains(numbers[i])) continue;
    listed.insert(numbers[i]);
    if (!indexed.contains(numbers[i])) missing << i;
    else if (indexedShown.value(numbers[i]) != shown[i]) changed << i;
  }
  {
    QMutexLocker l(&lock_);
    if (!db_) return false;
    Exec("BEGIN IMMEDIATE");
    for (auto it = indexed.begin(); it != indexed.end(); ++it)
      if (!listed.contains(it.key())) RemoveLocked(folder.Folder, it.key());
    Stmt up(db_, "UPDATE messages SET shown = ?, date = ?, sender = ?, subject = ? WHERE folder = ? AND num = ?");
    for (qsizetype i : changed) {
      if (!up.Ok()) break;
      const IndexRecord r = DecodeIndexRecord(records[i]);
      up.Bind(1, shown[i]).Bind(2, r.MsgDate).Bind(3, r.Correspondent.trimmed()).Bind(4, r.Subject.trimmed())
          .Bind(5, folder.Folder).Bind(6, qint64(numbers[i]));
      Check(up.Step());
      up.Reset();
    }
    Exec("COMMIT");
  }
  const QDir dir(folder.Dir);
  QList<IndexedMessage> batch;
  QList<qint64> batchShown;
  int done = 0;
  auto flush = [&] {
    QMutexLocker l(&lock_);
    if (!db_) return;
    Exec("BEGIN IMMEDIATE");
    for (qsizetype k = 0; k < batch.size(); ++k) AddLocked(folder.Folder, batch[k], batchShown[k]);
    Exec("COMMIT");
    batch.clear();
    batchShown.clear();
  };
  for (qsizetype i : missing) {
    if (stop) {
      flush();
      return false;
    }
    IndexedMessage m;
    m.Record = DecodeIndexRecord(records[i]);
    m.Number = numbers[i];
    const QString name = MessageFileName(m.Number);
    QFile file(dir.filePath(name));
    if (!file.exists()) file.setFileName(dir.filePath(MatchNameNoCase(folder.Dir, name)));
    if (file.open(QIODevice::ReadOnly)) {
      QByteArray bytes = file.readAll();
      if (m.Record.Secure != 0) {
        QByteArray plain;
        if (ConvertSecureTextParts(bytes, false, &plain)) bytes = plain;
      }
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
      if (progress) progress(done);
    }
  }
  flush();
  if (progress) progress(done);
  QMutexLocker l(&lock_);
  if (!db_) return false;
  // The folder may have changed meanwhile: its next search looks again.
  if (changes == changes_ && FolderSignature(folder.Dir) == sig) SetSignature(folder.Folder, sig);
  return !damaged_;
}

std::optional<QList<SearchHit>> SearchIndex::Find(const QString& text, const QList<SearchFolder>& folders,
                                                  const std::atomic_bool& stop) {
  if (text.size() < 3) return std::nullopt;
  QSet<QString> scope;
  for (const SearchFolder& f : folders) {
    if (stop) return std::nullopt;
    if (!SyncFolder(f, stop)) return std::nullopt;
    scope.insert(f.Folder);
  }
  QMutexLocker l(&lock_);
  if (!db_) return std::nullopt;
  // The text as one FTS5 string: every character stands for itself (quotes doubled).
  QString phrase = text;
  phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
  phrase = QLatin1Char('"') + phrase + QLatin1Char('"');
  Stmt s(db_,
         "SELECT m.folder, m.num, m.date, m.sender, m.subject FROM words JOIN messages m ON m.id = words.rowid"
         " WHERE words MATCH ?");
  if (!s.Ok()) {
    Check(s.Rc());
    return std::nullopt;
  }
  s.Bind(1, phrase);
  QList<SearchHit> hits;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    SearchHit h;
    h.Folder = s.Text(0);
    if (!scope.contains(h.Folder)) continue;  // not searched
    h.MsgNumber = qint32(s.Int(1));
    h.MsgDate = s.Real(2);
    h.Correspondent = s.Text(3);
    h.Subject = s.Text(4);
    hits << h;
  }
  if (!Check(rc)) return std::nullopt;
  // Newest first; of the same date, the last indexed first.
  std::reverse(hits.begin(), hits.end());
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.MsgDate > b.MsgDate; });
  return hits;
}

}  // namespace torvel
