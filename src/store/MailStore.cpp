#include "store/MailStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

#include "core/SettingsTable.h"
#include "core/Session.h"
#include "core/Status.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/MessageRecord.h"
#include "store/SecureText.h"
#include "transport/MailError.h"
#include "util/Cp1252.h"
#include "util/DateSerial.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kApp = QStringLiteral("TORVEL");
const QString kErrorTitle = QStringLiteral("TORVEL Error");

// A folder path the store may write to: one or more levels, none of them empty, "."
// or "..", so that it always names a directory below the user's mail directory.
bool UsableFolder(const QString& folder) {
  if (folder.trimmed().isEmpty()) return false;
  QString f = folder;
  f.replace(QLatin1Char('/'), QLatin1Char('\\'));
  const QStringList parts = f.split(QLatin1Char('\\'));
  for (const QString& p : parts)
    if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..")) return false;
  return true;
}

// The whole records of an index already read (RecordFile::Read leaves out a partial
// record at the end).
qsizetype RecordCount(const QByteArray& all) { return all.size() / kIndexRecordSize; }

QByteArray RawRecord(const QByteArray& all, qsizetype i) {
  return all.mid(i * kIndexRecordSize, kIndexRecordSize);
}

qint16 RawNumber(const QByteArray& all, qsizetype i) {
  return DecodeIndexRecord(all.constData() + i * kIndexRecordSize).MsgNumber;
}


}  // namespace

MailStore::MailStore(Session& session, UserPrompts& prompts)
    : session_(session), prompts_(prompts) {}

void MailStore::ShowIdleText() const {
  if (Status) Status->SetText(OfflineText(session_));
}

// ---- paths -----------------------------------------------------------------------

QString MailStore::FolderDir(const QString& folder) const { return session_.FolderDir(folder); }

// File names match without regard to letter case too (CONTENTS.TBL, ms00000003.msg
// copied from elsewhere are the same files).
QString MailStore::IndexPath(const QString& folder) const {
  const QString dir = FolderDir(folder);
  return dir + QLatin1Char('/') + MatchNameNoCase(dir, kIndexFileName);
}

QString MailStore::MessagePath(const QString& folder, qint32 number) const {
  const QString dir = FolderDir(folder);
  return dir + QLatin1Char('/') + MatchNameNoCase(dir, MessageFileName(number));
}

RecordFile MailStore::IndexFile(const QString& folder, const QString& scratchName) const {
  return RecordFile(IndexPath(folder), kIndexRecordSize, scratchName, *Files);
}

QByteArray MailStore::ReadIndexBytes(const QString& folder, bool* readable) const {
  QByteArray all;
  const bool ok = IndexFile(folder, kRemoveScratch).Read(&all);
  if (readable) *readable = ok;
  return all;
}

// ---- numbers ---------------------------------------------------------------------

qint32 MailStore::NextMessageNumber(const QString& folder, QString* error) {
  return ReserveMessageNumbers(folder, 1, error);
}

namespace {

// The message number of record i, read from its two bytes.
qint16 RawNumberAt(const QByteArray& all, qsizetype i) {
  const uchar* p = reinterpret_cast<const uchar*>(all.constData() + i * kIndexRecordSize + kOffMsgNumber);
  return static_cast<qint16>(p[0] | (p[1] << 8));
}

}  // namespace

qint32 MailStore::ReserveMessageNumbers(const QString& folder, int count, QString* error) {
  if (!Usable(folder)) {
    if (error) *error = QStringLiteral("\"%1\" is not a folder name.").arg(folder);
    return -1;
  }
  if (count < 1) count = 1;
  const QString section = session_.CurrentUser + QStringLiteral("\\MailBox");
  qint64 n = ValRound(session_.Store.Read(kApp, section, folder, QStringLiteral("0")));
  if (n < 0) n = 0;

  // A counter that fell behind the numbers in use (a renamed folder starts a fresh
  // counter) must not hand out a number whose file or record exists. The index gives
  // the numbers in use from two bytes a record; the files of the range are looked up
  // by name, without listing the folder.
  const QString dir = FolderDir(folder);
  const QByteArray index = ReadIndexBytes(folder);
  qint64 maxInUse = -1;
  QSet<qint32> listed;
  for (qsizetype i = 0; i < RecordCount(index); ++i) {
    const qint16 num = RawNumberAt(index, i);
    listed.insert(num);
    maxInUse = std::max<qint64>(maxInUse, num);
  }
  // A long range is checked against one listing of the folder rather than two
  // lookups a number.
  std::optional<QSet<qint32>> files;
  if (count > 64) {
    files.emplace();
    for (const QString& f : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      if (const std::optional<qint32> num = MessageFileNumber(f)) files->insert(*num);
  }
  auto fileThere = [&](qint64 num) {
    if (files) return files->contains(static_cast<qint32>(num));
    const QString name = MessageFileName(static_cast<qint32>(num));
    return QFile::exists(dir + QLatin1Char('/') + name) ||
           QFile::exists(dir + QLatin1Char('/') + name.toLower());
  };
  auto rangeFree = [&](qint64 from) {
    for (qint64 k = from; k < from + count && k <= kMaxMessageNumber; ++k)
      if (listed.contains(static_cast<qint32>(k)) || fileThere(k)) return false;
    return true;
  };
  if (n <= kMaxMessageNumber && !rangeFree(n)) {
    n = std::max(n, maxInUse + 1);
    if (n <= kMaxMessageNumber && !rangeFree(n)) {
      // Files beyond the index (left unlisted): the folder's own names decide.
      for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        if (auto num = MessageFileNumber(f)) maxInUse = std::max<qint64>(maxInUse, *num);
      n = std::max(n, maxInUse + 1);
    }
  }
  if (n + count - 1 > kMaxMessageNumber) {
    if (error)
      *error = QStringLiteral("The folder %1 is full: it cannot hold a message numbered above %2.")
                   .arg(folder)
                   .arg(kMaxMessageNumber) +
               CRLF + QStringLiteral("Move its messages to another folder.");
    return -1;
  }
  // The counter is stored before any of the numbers is used, so it is never behind.
  session_.Store.Write(kApp, section, folder, QString::number(n + count));
  return static_cast<qint32>(n);
}

bool MailStore::AppendIndexRecords(const QString& folder, const QList<IndexRecord>& recs,
                                   QString* error) {
  if (!Usable(folder)) {
    if (error) *error = QStringLiteral("\"%1\" is not a folder name.").arg(folder);
    return false;
  }
  if (recs.isEmpty()) return true;
  QByteArray bytes;
  bytes.reserve(recs.size() * kIndexRecordSize);
  for (const IndexRecord& r : recs) bytes += EncodeIndexRecord(r);
  return IndexFile(folder, kRemoveScratch).Append(bytes, error);
}

// ---- reading ---------------------------------------------------------------------

QList<IndexRecord> MailStore::ReadIndex(const QString& folder) const {
  if (!Usable(folder)) return {};
  return ReadIndexFile(IndexPath(folder));
}

std::optional<IndexRecord> MailStore::FindIndexRecord(const QString& folder, qint32 number) const {
  if (!Usable(folder)) return std::nullopt;
  std::optional<IndexRecord> found;
  IndexFile(folder, kRemoveScratch).Scan([&](const char* raw) {
    IndexRecord r = DecodeIndexRecord(raw);
    if (r.MsgNumber == number) found = r;
    return !found;
  });
  return found;
}

bool MailStore::FolderHasUnread(const QString& folder) const {
  if (!Usable(folder)) return false;
  bool unread = false;
  IndexFile(folder, kRemoveScratch).Scan([&](const char* raw) {
    unread = DecodeIndexRecord(raw).MsgRead == 0;
    return !unread;
  });
  return unread;
}

int MailStore::UnreadCount(const QString& folder) const {
  if (!Usable(folder)) return 0;
  const QByteArray all = ReadIndexBytes(folder);
  int count = 0;
  for (qsizetype i = 0; i < RecordCount(all); ++i)
    if (DecodeIndexRecord(all.constData() + i * kIndexRecordSize).MsgRead == 0) ++count;
  return count;
}

// ---- changing --------------------------------------------------------------------

bool MailStore::AppendIndexRecord(const QString& folder, const IndexRecord& rec, QString* error) {
  if (!Usable(folder)) {
    if (error) *error = QStringLiteral("\"%1\" is not a folder name.").arg(folder);
    return false;
  }
  return IndexFile(folder, kRemoveScratch).Append(EncodeIndexRecord(rec), error);
}

namespace {
struct PendingReceipt {
  qint32 number;
  QString address;
  QString subject;
};
}  // namespace

bool MailStore::Usable(const QString& folder) const {
  const QString& user = session_.CurrentUser;
  if (user.trimmed().isEmpty() || user == QLatin1String(".") || user == QLatin1String("..") ||
      user.contains(QLatin1Char('/')) || user.contains(QLatin1Char('\\')))
    return false;
  return UsableFolder(folder);
}

bool MailStore::ReadReceiptStep(IndexRecord& rec) const {
  if (!IsYes(session_.Settings.ConfirmRead) || rec.ReadReceiptWanted != -1)
    return false;
  rec.ReadReceiptWanted = 0;
  return true;
}

bool MailStore::RewriteIndexRaw(const QString& folder, const QString& scratchName,
                                const std::function<bool(IndexRecord&, const QByteArray&)>& edit,
                                QString* error) {
  if (!Usable(folder)) {
    if (error) *error = QStringLiteral("\"%1\" is not a folder name.").arg(folder);
    return false;
  }
  Session::Operation operation(session_);
  if (!inMove_) RemoveGhostRecords(folder);
  const RecordFile index = IndexFile(folder, scratchName);
  QByteArray all;
  if (!index.Read(&all, error)) return false;
  QByteArray out;
  out.reserve(all.size());
  for (qsizetype i = 0; i < RecordCount(all); ++i) {
    const QByteArray raw = RawRecord(all, i);
    IndexRecord rec = DecodeIndexRecord(raw);
    if (edit(rec, raw)) out += EncodeIndexRecord(rec, raw);
  }
  return index.Rewrite(out, error);
}

bool MailStore::RewriteIndex(const QString& folder, const QString& scratchName,
                             const std::function<bool(IndexRecord&)>& edit, QString* error) {
  return RewriteIndexRaw(
      folder, scratchName, [&](IndexRecord& rec, const QByteArray&) { return edit(rec); }, error);
}

// The read-receipt step runs while the index is rewritten; the receipts go out once the
// new index is in place, so a failed rewrite sends nothing and nothing is sent twice.
bool MailStore::MarkRead(const QString& folder, std::optional<qint32> number, qint16 value, QString* error) {
  QList<PendingReceipt> receipts;
  const bool ok = RewriteIndexRaw(folder, kReadFlagScratch, [&](IndexRecord& rec, const QByteArray& raw) {
    if (number && rec.MsgNumber != *number) return true;
    rec.MsgRead = value;
    if (ReadReceiptStep(rec))
      receipts << PendingReceipt{rec.MsgNumber, RawTextField(raw, kOffReplyAddress, kAddressWidth), rec.Subject};
    return true;
  }, error);
  if (ok && Receipts)
    for (const auto& r : receipts) Receipts->SendReceipt(folder, r.number, r.address, r.subject, 2);
  return ok;
}

bool MailStore::SetReadFlag(qint32 number, qint16 value) {
  return SetReadFlag(session_.CurrentFolder, number, value);
}

bool MailStore::SetReadFlag(const QString& folder, qint32 number, qint16 value) {
  return MarkRead(folder, number, value);
}

bool MailStore::SetAllReadFlags(const QString& folder, qint16 value, QString* error) {
  return MarkRead(folder, std::nullopt, value, error);
}

IndexRecord MailStore::RemoveIndexRecord(const QString& folder, qint32 number, bool* ok) {
  IndexRecord removed = DecodeIndexRecord(QByteArray(kIndexRecordSize, '\0'));
  const bool done = RewriteIndex(folder, kRemoveScratch, [&](IndexRecord& rec) {
    if (rec.MsgNumber != number) return true;
    removed = rec;
    return false;
  });
  if (ok) *ok = done;
  if (done && Index && removed.MsgNumber == number) Index->Removed(folder, {number});
  return removed;
}

void MailStore::TellUser(const QString& text) const {
  prompts_.MsgBox(text, kErrorTitle, Buttons::OK, Icon::Exclamation);
}

// What a move and a copy of one message take along: the source file, the record (the
// last one with the number, as removal returns it) in its new form and its new number.
struct MailStore::TransferPlan {
  QString source;
  QByteArray newRaw;
  qint32 number = 0;
};

QString MailStore::FolderPairProblem(const QString& fromFolder, const QString& toFolder) const {
  if (!Usable(fromFolder)) return QStringLiteral("\"%1\" is not a folder name.").arg(fromFolder);
  if (!Usable(toFolder)) return QStringLiteral("\"%1\" is not a folder name.").arg(toFolder);
  return QString();
}

std::optional<MailStore::TransferPlan> MailStore::PlanTransfer(const QString& toFolder, qint32 number,
                                                               const QString& fromFolder, QString* why) {
  TransferPlan plan;
  plan.source = MessagePath(fromFolder, number);
  if (!QFileInfo(plan.source).isFile()) {
    *why = QStringLiteral("The message file is missing from %1.").arg(fromFolder);
    return std::nullopt;
  }
  if (!QFileInfo(FolderDir(toFolder)).isDir()) {
    *why = QStringLiteral("The folder %1 does not exist.").arg(toFolder);
    return std::nullopt;
  }
  bool readable = true;
  const QByteArray sourceIndex = ReadIndexBytes(fromFolder, &readable);
  if (!readable) {
    *why = QStringLiteral("The index of %1 cannot be read.").arg(fromFolder);
    return std::nullopt;
  }
  QByteArray raw;
  for (qsizetype i = 0; i < RecordCount(sourceIndex); ++i)
    if (RawNumber(sourceIndex, i) == number) raw = RawRecord(sourceIndex, i);
  if (raw.isEmpty()) raw = EncodeIndexRecord(IndexRecord{});
  plan.number = NextMessageNumber(toFolder, why);
  if (plan.number < 0) return std::nullopt;
  IndexRecord rec = DecodeIndexRecord(raw);
  rec.MsgNumber = static_cast<qint16>(plan.number);
  plan.newRaw = EncodeIndexRecord(rec, raw);
  return plan;
}

std::optional<qint32> MailStore::TransferFailed(const QString& head, const QString& why, QString* error) const {
  const QString text = head + CRLF + why;
  if (error)
    *error = text;
  else
    TellUser(text);
  return std::nullopt;
}

std::optional<qint32> MailStore::MoveMessage(const QString& toFolder, qint32 number,
                                             const QString& fromFolder, QString* error) {
  const QString head = QStringLiteral("The message %1 could not be moved from %2 to %3.")
                           .arg(MessageFileName(number), fromFolder, toFolder);
  auto fail = [&](const QString& why) { return TransferFailed(head, why, error); };
  if (const QString problem = FolderPairProblem(fromFolder, toFolder); !problem.isEmpty()) return fail(problem);
  Session::Operation operation(session_);
  RemoveGhostRecords(fromFolder);
  RemoveGhostRecords(toFolder);
  inMove_ = true;
  struct EndOfMove {
    bool& flag;
    ~EndOfMove() { flag = false; }
  } endOfMove{inMove_};

  // 1. A batch cut short is finished first; nothing may hold the stored file open.
  QString unfinished;
  if (!FinishMoves(fromFolder, &unfinished)) return fail(unfinished);

  // 2. The message must really be there, and so must the destination; 3. a number in
  // the destination.
  QString why;
  const auto plan = PlanTransfer(toFolder, number, fromFolder, &why);
  if (!plan) return fail(why);
  const qint32 n = plan->number;
  const QString& source = plan->source;
  const QByteArray& newRaw = plan->newRaw;
  const RecordFile destIndex = IndexFile(toFolder, kRemoveScratch);
  const QString dest = NewMessagePath(toFolder, n);
  const qint64 before = QFileInfo::exists(destIndex.Path())
                            ? QFileInfo(destIndex.Path()).size() / kIndexRecordSize * kIndexRecordSize
                            : 0;

  // Takes the record of step 4 out of the destination again.
  auto undoAppend = [&]() -> bool {
    QByteArray now;
    destIndex.Read(&now);
    if (now.size() == before + kIndexRecordSize && now.mid(before) == newRaw &&
        Files->Truncate(destIndex.Path(), before, nullptr))
      return true;
    return RewriteIndex(toFolder, kRemoveScratch,
                        [&](IndexRecord& rec) { return rec.MsgNumber != n; });
  };
  const QString repair =
      QStringLiteral("Re-index the folder %1 to repair its index.").arg(toFolder);

  // 4. The record goes into the destination first: until the file follows, the
  // destination lists a message it does not hold yet, and the source still has both.
  if (!destIndex.Append(newRaw, &why))
    return fail(QStringLiteral("The index of %1 could not be written: %2").arg(toFolder, why));

  // 5. The file moves in one step under its new name; an existing file is never
  // replaced.
  if (!Files->MoveNoReplace(source, dest, &why)) {
    QString text = QStringLiteral("The message file could not be moved: %1").arg(why);
    if (!undoAppend()) text += CRLF + repair;
    return fail(text);
  }

  // 6. The record leaves the source.
  if (!RewriteIndex(fromFolder, kRemoveScratch,
                    [&](IndexRecord& rec) { return rec.MsgNumber != number; }, &why)) {
    QString text = QStringLiteral("The index of %1 could not be written: %2").arg(fromFolder, why);
    QString back;
    if (!Files->MoveNoReplace(dest, source, &back)) {
      // The message stays in the destination with its record; the source lists it
      // still until it is re-indexed.
      text += CRLF + QStringLiteral("The message is now in %1.").arg(toFolder) + CRLF +
              QStringLiteral("Re-index the folder %1 to repair its index.").arg(fromFolder);
      return fail(text);
    }
    if (!undoAppend()) text += CRLF + repair;
    return fail(text);
  }
  if (Index) Index->Moved(fromFolder, toFolder, {{number, n}});
  return n;
}

std::optional<qint32> MailStore::CopyMessage(const QString& toFolder, qint32 number,
                                             const QString& fromFolder, QString* error) {
  const QString head = QStringLiteral("The message %1 could not be copied from %2 to %3.")
                           .arg(MessageFileName(number), fromFolder, toFolder);
  auto fail = [&](const QString& why) { return TransferFailed(head, why, error); };
  if (const QString problem = FolderPairProblem(fromFolder, toFolder); !problem.isEmpty()) return fail(problem);
  Session::Operation operation(session_);
  RemoveGhostRecords(toFolder);

  QString why;
  const auto plan = PlanTransfer(toFolder, number, fromFolder, &why);
  if (!plan) return fail(why);
  QFile file(plan->source);
  if (!file.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("The message file cannot be read: %1").arg(file.errorString()));
  const QByteArray bytes = file.readAll();
  file.close();

  // The file first, synced, then its record: cut short in between, the folder holds an
  // unlisted file (re-indexing lists it), never a record without its file.
  const qint32 n = plan->number;
  const QString dest = NewMessagePath(toFolder, n);
  if (!Files->WriteNew(dest, bytes, &why) || !Files->SyncPaths({dest, FolderDir(toFolder)}, &why)) {
    QFile::remove(dest);
    return fail(QStringLiteral("The message file could not be written: %1").arg(why));
  }
  if (!IndexFile(toFolder, kRemoveScratch).Append(plan->newRaw, &why)) {
    Files->Remove(dest, nullptr);
    return fail(QStringLiteral("The index of %1 could not be written: %2").arg(toFolder, why));
  }
  if (Index) Index->Copied(fromFolder, number, toFolder, n);
  return n;
}

namespace {

const QString kMoveJournal = QStringLiteral("contents.jnl");

struct JournalEntry {
  qint32 from = 0;
  qint32 to = 0;
};

// The journal of a batch move: the destination folder on its first line, then one
// "from to" pair of message numbers a line.
bool ReadJournal(const QString& path, QString* toFolder, QList<JournalEntry>* entries) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = f.readAll().split('\n');
  if (lines.isEmpty()) return false;
  *toFolder = FromCp1252(lines.first().trimmed());
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> w = lines[i].trimmed().split(' ');
    if (w.size() != 2) continue;
    bool ok1 = false, ok2 = false;
    JournalEntry e{w[0].toInt(&ok1), w[1].toInt(&ok2)};
    if (ok1 && ok2) entries->append(e);
  }
  return !toFolder->isEmpty();
}

}  // namespace

QString MailStore::NewMessagePath(const QString& folder, qint32 number) const {
  return FolderDir(folder) + QLatin1Char('/') + MessageFileName(number);
}

// A batch move cut short (the program ended in its middle) is carried to its end from
// its journal: every step is done only where it was not done yet.
bool MailStore::FinishMoves(const QString& fromFolder, QString* error) {
  if (!Usable(fromFolder)) return true;
  const QString srcDir = FolderDir(fromFolder);
  const QString journal = srcDir + QLatin1Char('/') + kMoveJournal;
  if (!QFileInfo::exists(journal)) return true;
  QString toFolder;
  QList<JournalEntry> entries;
  if (!ReadJournal(journal, &toFolder, &entries) || !Usable(toFolder)) {
    QFile::remove(journal);
    return true;
  }
  const QByteArray srcIndex = ReadIndexBytes(fromFolder);
  QHash<qint32, QByteArray> rawOf;
  for (qsizetype i = 0; i < RecordCount(srcIndex); ++i) rawOf.insert(RawNumberAt(srcIndex, i), RawRecord(srcIndex, i));
  const QByteArray destIndex = ReadIndexBytes(toFolder);
  QSet<qint32> destListed;
  for (qsizetype i = 0; i < RecordCount(destIndex); ++i) destListed.insert(RawNumberAt(destIndex, i));

  // The source's file names, listed once (letter case ignored): a message already
  // moved has no file left here, and looking each one up would list the folder again
  // for every message of a large batch.
  QHash<QString, QString> srcNames;
  for (const QString& f : QDir(srcDir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    srcNames.insert(f.toLower(), f);
  QByteArray append;
  QSet<qint32> done;
  for (const JournalEntry& e : entries) {
    const QString name = MessageFileName(e.from);
    const QString src = srcDir + QLatin1Char('/') + srcNames.value(name.toLower(), name);
    const QString dest = NewMessagePath(toFolder, e.to);
    if (QFileInfo::exists(src) && !QFileInfo::exists(dest) && !Files->RenameNoReplace(src, dest, error))
      return false;
    if (!QFileInfo::exists(dest)) continue;
    done.insert(e.from);
    if (destListed.contains(e.to)) continue;
    const QByteArray raw = rawOf.value(e.from, EncodeIndexRecord(IndexRecord{}));
    IndexRecord rec = DecodeIndexRecord(raw);
    rec.MsgNumber = static_cast<qint16>(e.to);
    append += EncodeIndexRecord(rec, raw);
  }
  if (!append.isEmpty() && !IndexFile(toFolder, kRemoveScratch).Append(append, error)) return false;
  if (!Files->SyncPaths({FolderDir(toFolder), srcDir}, error)) return false;
  if (!RewriteIndex(fromFolder, kRemoveScratch, [&](IndexRecord& rec) { return !done.contains(rec.MsgNumber); },
                    error))
    return false;
  if (Index) {
    Index->FolderChanged(fromFolder);
    Index->FolderChanged(toFolder);
  }
  return Files->Remove(journal, error);
}

bool MailStore::MoveMessages(const QString& toFolder, const QList<qint32>& numbers,
                             const QString& fromFolder, QHash<qint32, qint32>* newNumbers,
                             QString* error) {
  auto fail = [&](const QString& why) {
    const QString text = QStringLiteral("The messages could not be moved from %1 to %2.").arg(fromFolder, toFolder) +
                         CRLF + why;
    if (error)
      *error = text;
    else
      TellUser(text);
    return false;
  };
  if (!Usable(fromFolder)) return fail(QStringLiteral("\"%1\" is not a folder name.").arg(fromFolder));
  if (!Usable(toFolder)) return fail(QStringLiteral("\"%1\" is not a folder name.").arg(toFolder));
  if (!QFileInfo(FolderDir(toFolder)).isDir())
    return fail(QStringLiteral("The folder %1 does not exist.").arg(toFolder));
  QString why;
  if (!FinishMoves(fromFolder, &why)) return fail(why);

  bool readable = true;
  const QByteArray srcIndex = ReadIndexBytes(fromFolder, &readable);
  if (!readable) return fail(QStringLiteral("The index of %1 cannot be read.").arg(fromFolder));
  QHash<qint32, QByteArray> rawOf;
  for (qsizetype i = 0; i < RecordCount(srcIndex); ++i) rawOf.insert(RawNumberAt(srcIndex, i), RawRecord(srcIndex, i));

  // Both directories are found once, and the source's message files listed once
  // (letter case ignored, the exact name first): looking each message up on its own
  // would cost a batch of thousands as many lookups of every directory on the way.
  const QString srcDir = FolderDir(fromFolder);
  const QString destDir = FolderDir(toFolder);
  QHash<qint32, QString> srcFiles;
  for (const QString& f : QDir(srcDir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (const std::optional<qint32> num = MessageFileNumber(f); num && (!srcFiles.contains(*num) || f == MessageFileName(*num)))
      srcFiles.insert(*num, f);
  QList<qint32> go;
  QSet<qint32> seen;
  for (qint32 n : numbers) {
    if (seen.contains(n)) continue;
    seen.insert(n);
    if (srcFiles.contains(n)) go << n;
  }
  if (go.isEmpty()) return go.size() == numbers.size() ? true : fail(QStringLiteral("The message files are missing."));

  const qint32 first = ReserveMessageNumbers(toFolder, int(go.size()), &why);
  if (first < 0) return fail(why);

  // 1. The journal says what is about to happen, so that a batch cut short is
  // finished (FinishMoves) instead of leaving messages listed twice or not at all.
  const QString journal = srcDir + QLatin1Char('/') + kMoveJournal;
  QByteArray plan = ToCp1252(toFolder) + "\n";
  QByteArray records;
  for (qsizetype i = 0; i < go.size(); ++i) {
    const qint32 to = first + qint32(i);
    plan += QByteArray::number(go[i]) + ' ' + QByteArray::number(to) + '\n';
    const QByteArray raw = rawOf.value(go[i], EncodeIndexRecord(IndexRecord{}));
    IndexRecord rec = DecodeIndexRecord(raw);
    rec.MsgNumber = static_cast<qint16>(to);
    records += EncodeIndexRecord(rec, raw);
  }
  if (!SafeWriteFile(journal, plan, &why)) return fail(why);

  // 2. One append to the destination's index, 3. the renames, 4. one sync of both
  // directories, 5. one rewrite of the source's index.
  if (!IndexFile(toFolder, kRemoveScratch).Append(records, &why)) {
    QFile::remove(journal);
    return fail(QStringLiteral("The index of %1 could not be written: %2").arg(toFolder, why));
  }
  QSet<qint32> moved;
  QString renameError;
  for (qsizetype i = 0; i < go.size(); ++i) {
    if (!Files->RenameNoReplace(srcDir + QLatin1Char('/') + srcFiles.value(go[i]),
                                destDir + QLatin1Char('/') + MessageFileName(first + qint32(i)), &renameError))
      break;
    moved.insert(go[i]);
    if (newNumbers) newNumbers->insert(go[i], first + qint32(i));
  }
  if (!Files->SyncPaths({destDir, srcDir}, &why)) return fail(why);
  if (Index && !moved.isEmpty()) {
    QHash<qint32, qint32> pairs;
    for (qsizetype i = 0; i < go.size(); ++i)
      if (moved.contains(go[i])) pairs.insert(go[i], first + qint32(i));
    Index->Moved(fromFolder, toFolder, pairs);
  }
  if (moved.size() < go.size()) {
    // The destination lists only what arrived.
    QSet<qint32> arrived;
    for (qsizetype i = 0; i < go.size(); ++i)
      if (moved.contains(go[i])) arrived.insert(first + qint32(i));
    const qint32 last = first + qint32(go.size()) - 1;
    RewriteIndex(toFolder, kRemoveScratch, [&](IndexRecord& rec) {
      return rec.MsgNumber < first || rec.MsgNumber > last || arrived.contains(rec.MsgNumber);
    });
  }
  if (!RewriteIndex(fromFolder, kRemoveScratch, [&](IndexRecord& rec) { return !moved.contains(rec.MsgNumber); },
                    &why))
    return fail(why);  // the journal stays: the next move from here finishes the batch
  Files->Remove(journal, nullptr);
  if (!renameError.isEmpty())
    return fail(QStringLiteral("The message file could not be moved: %1").arg(renameError));
  return true;
}

bool MailStore::AddStatusLetter(const QString& folder, qint32 number, const QString& letter) {
  if (!Usable(folder) || letter.isEmpty()) return false;
  const QString path = IndexPath(folder);
  const QByteArray all = ReadIndexBytes(folder);
  for (qsizetype i = 0; i < RecordCount(all); ++i) {
    const QByteArray raw = RawRecord(all, i);
    IndexRecord rec = DecodeIndexRecord(raw);
    if (rec.MsgNumber != number) continue;
    if (rec.Status.contains(letter)) return true;
    const QByteArray field = ToCp1252Field((rec.Status + letter).left(kStatusWidth), kStatusWidth);
    return Files->WriteAt(path, i * kIndexRecordSize + kOffStatus, field, nullptr);
  }
  return false;
}

// ---- reading a message ----------------------------------------------------------

std::optional<MailMessage> MailStore::ReadStoredMessage(const QString& folder, qint32 number,
                                                        QString* error) const {
  QString why;
  try {
    return MailMessage::FromFile(MessagePath(folder, number));
  } catch (const MailError& e) {
    why = e.Text();
  } catch (const std::exception& e) {
    why = QString::fromLocal8Bit(e.what());
  }
  if (error)
    *error = why;
  else if (Status)
    Status->ShowStatusText(why);
  return std::nullopt;
}

// ---- message files ----------------------------------------------------------------

bool MailStore::WriteMessageFile(const QString& path, const QByteArray& bytes, const IndexRecord& rec,
                                 QString* error, bool synced) {
  QByteArray stored = bytes;
  if (rec.Secure != 0 && !ConvertSecureTextParts(bytes, true, &stored, error)) return false;
  return synced ? SafeWriteFile(path, stored, error) : Files->WriteNew(path, stored, error);
}

std::optional<qint32> MailStore::FileMessage(const QString& folder, const QByteArray& bytes, IndexRecord record,
                                             QString* error) {
  QString why;
  const qint32 n = NextMessageNumber(folder, &why);
  if (n < 0) {
    if (error) *error = why.isEmpty() ? QStringLiteral("No message number is left in %1.").arg(folder) : why;
    return std::nullopt;
  }
  record.MsgNumber = static_cast<qint16>(n);
  const QString path = NewMessagePath(folder, n);
  if (!WriteMessageFile(path, bytes, record, error)) return std::nullopt;
  if (!AppendIndexRecord(folder, record, error)) {
    QFile::remove(path);  // a file without a record would come back at re-indexing
    return std::nullopt;
  }
  if (Index) Index->Filed(folder, {IndexedMessage{n, record, Index->TextOf(MailMessage::FromBytes(bytes))}});
  return n;
}

std::optional<QByteArray> MailStore::PlainMessageBytes(const QString& folder, qint32 number,
                                                       QString* error) const {
  const QString path = MessagePath(folder, number);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString());
    return std::nullopt;
  }
  QByteArray bytes = f.readAll();
  const auto rec = FindIndexRecord(folder, number);
  if (rec && rec->Secure != 0) {
    QByteArray plain;
    if (!ConvertSecureTextParts(bytes, false, &plain, error)) return std::nullopt;
    bytes = plain;
  }
  return bytes;
}

// ---- re-indexing -----------------------------------------------------------------

void MailStore::ReindexFolder(const QString& folder) {
  if (!Usable(folder)) return;
  const QString dir = FolderDir(folder);
  if (!QFileInfo(dir).isDir()) return;
  Session::Operation operation(session_);

  QByteArray index;
  qint16 max = 0;
  const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  for (const QString& name : files) {
    const auto num = MessageFileNumber(name);
    if (!num) continue;
    // A record cannot hold the number: the file stays, unlisted.
    if (*num > kMaxMessageNumber) continue;

    // Re-indexing takes the one record builder of import; the message has been seen,
    // so it is listed read and asks for no receipt again.
    RecordHeaders headers;
    try {
      headers = RecordHeaders::Of(MailMessage::FromFile(dir + QLatin1Char('/') + name));
    } catch (...) {
      // Unreadable: listed all the same, with empty fields, so it can still be
      // opened, moved or deleted.
    }
    IndexRecord rec;
    try {
      rec = MessageIndexRecord(headers, session_, prompts_, QDateTime::currentDateTime());
    } catch (...) {
      rec.MsgDate = 0.0;
    }
    rec.MsgRead = -1;
    rec.ReadReceiptWanted = 0;
    rec.DeliveryReceiptWanted = 0;
    rec.MsgNumber = static_cast<qint16>(*num);
    index += EncodeIndexRecord(rec);
    max = std::max<qint16>(max, rec.MsgNumber);
  }

  // The new index replaces the old one in one step.
  IndexFile(folder, kRemoveScratch).Rewrite(index);
  session_.Store.Write(kApp, session_.CurrentUser + QStringLiteral("\\MailBox"), folder,
                       QString::number(static_cast<qint32>(max) + 1));
  if (Index) Index->FolderChanged(folder);
}

// ---- after a crash ---------------------------------------------------------------

namespace {

// A record without the fields that change while a message stays what it is.
QByteArray MessageKey(QByteArray raw) {
  raw.replace(kOffMsgRead, 2, QByteArray(2, '\0'));
  raw.replace(kOffStatus, kStatusWidth, QByteArray(kStatusWidth, '\0'));
  raw.replace(kOffMsgNumber, 2, QByteArray(2, '\0'));
  return raw;
}

// The message numbers of the directory's MS*.MSG files.
QSet<qint32> FileNumbers(const QString& dir) {
  QSet<qint32> out;
  for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (const auto n = MessageFileNumber(name)) out.insert(*n);
  return out;
}

}  // namespace

QStringList MailStore::AllFolders() const {
  QStringList out;
  if (!Usable(QStringLiteral("Inbox"))) return out;
  std::function<void(const QString&, const QString&)> walk = [&](const QString& dir,
                                                                 const QString& prefix) {
    const QStringList subs =
        QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& sub : subs) {
      if (sub.startsWith(QLatin1Char('.'))) continue;
      const QString path = prefix.isEmpty() ? sub : prefix + QLatin1Char('\\') + sub;
      out << path;
      walk(dir + QLatin1Char('/') + sub, path);
    }
  };
  walk(session_.UserMailDir(), QString());
  return out;
}

int MailStore::RemoveGhostRecords(const QString& folder) {
  if (!Usable(folder)) return 0;
  const QString dir = FolderDir(folder);
  if (!QFileInfo(dir).isDir()) return 0;
  for (const QString& scratch : {kReadFlagScratch, kRemoveScratch}) {
    const QString name = MatchNameNoCase(dir, scratch);
    if (QFileInfo::exists(dir + QLatin1Char('/') + name)) Files->Remove(dir + QLatin1Char('/') + name, nullptr);
  }

  const RecordFile index = IndexFile(folder, kRemoveScratch);
  QByteArray all;
  index.Read(&all);
  const QSet<qint32> files = FileNumbers(dir);
  QList<qsizetype> missing;
  for (qsizetype i = 0; i < RecordCount(all); ++i)
    if (!files.contains(RawNumber(all, i))) missing << i;
  if (missing.isEmpty()) return 0;

  // The messages listed with their files, here and in every other folder.
  QSet<QByteArray> present;
  auto collect = [&](const QByteArray& index, const QSet<qint32>& have) {
    for (qsizetype i = 0; i < RecordCount(index); ++i)
      if (have.contains(RawNumber(index, i))) present.insert(MessageKey(RawRecord(index, i)));
  };
  collect(all, files);
  const QString canonical = QFileInfo(dir).canonicalFilePath();
  for (const QString& other : AllFolders()) {
    const QString otherDir = FolderDir(other);
    if (QFileInfo(otherDir).canonicalFilePath() == canonical) continue;
    collect(ReadIndexBytes(other), FileNumbers(otherDir));
  }

  QSet<qsizetype> ghosts;
  for (qsizetype i : missing)
    if (present.contains(MessageKey(RawRecord(all, i)))) ghosts.insert(i);
  if (ghosts.isEmpty()) return 0;
  QByteArray out;
  for (qsizetype i = 0; i < RecordCount(all); ++i)
    if (!ghosts.contains(i)) out += RawRecord(all, i);
  if (!index.Rewrite(out)) return 0;
  return int(ghosts.size());
}

int MailStore::RepairStore() {
  Session::Operation operation(session_);
  int removed = 0;
  if (!Usable(QStringLiteral("Inbox"))) return 0;
  // The mail tree is private: a tree made by an older version or copied in is
  // closed up (directories 0700, files 0600).
  const auto makePrivate = [](const QString& dir) {
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
      ::chmod(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), 0600);
  };
  makePrivate(session_.UserMailDir());
  for (const QString& folder : AllFolders()) {
    makePrivate(FolderDir(folder));
    removed += RemoveGhostRecords(folder);
  }
  return removed;
}

}  // namespace torvel
