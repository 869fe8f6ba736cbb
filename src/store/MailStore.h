#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "store/FileOps.h"
#include "store/IndexRecord.h"
#include "store/MessageIndexKeeper.h"
#include "store/RecordFile.h"
#include "transport/MailMessage.h"

namespace torvel {

class Session;
class UserPrompts;
class StatusPanel;

// What the store needs to send a read receipt: when a message whose sender asked for
// one is marked read and "Confirm Read" is "True", the store calls SendReceipt once the
// new index is in place. kind 1 delivery, 2 read; address is the record's reply
// address as stored (its trailing blanks kept); the receiver reads the message to
// decide where the receipt may go. Implemented by the main window's wiring.
class ReceiptSender {
 public:
  virtual ~ReceiptSender() = default;
  virtual void SendReceipt(const QString& folder, qint32 number, const QString& address,
                           const QString& subject, int kind) = 0;
};

// The user's mail store: folders below UserMailDir, each with its contents.tbl index,
// its MS########.MSG message files and its number counter (settings section
// "<user>\MailBox", key = folder path). A message is named by its folder path
// (backslash between levels: Inbox\Family) and its number. Nothing is cached: every
// operation reads the files afresh and leaves none open.
//
// Safety: every change other than an append or an in-place status letter writes a
// complete scratch file (contents.new / contents.tmp), syncs it and renames it over
// contents.tbl, so a folder always has a complete index, the old one or the new one.
// Moves never overwrite a message file and never leave a message in no folder.
//
// Created once by the app and passed by reference, like Session.
class MailStore {
 public:
  MailStore(Session& session, UserPrompts& prompts);

  Session& session() const { return session_; }
  UserPrompts& prompts() const { return prompts_; }

  // ---- wiring (set by the app; all optional) ----
  // The status panel for "Re-Indexing ..." texts.
  StatusPanel* Status = nullptr;
  // Where read receipts go (none are sent while it is unset).
  ReceiptSender* Receipts = nullptr;
  // The search index, told of every message filed, removed, moved or copied and of
  // every folder re-indexed (none is kept while it is unset).
  MessageIndexKeeper* Index = nullptr;
  // The file-system steps (tests replace them to make a step fail).
  FileOps* Files = &FileOps::Default();

  // Puts the status panel back to its idle text (OfflineText of the session).
  void ShowIdleText() const;

  // ---- paths ----
  // The folder's directory (letter case of existing names ignored).
  QString FolderDir(const QString& folder) const;
  QString IndexPath(const QString& folder) const;
  // The folder's index as a record file; a rewrite goes through scratchName
  // (kReadFlagScratch or kRemoveScratch), every step through Files.
  RecordFile IndexFile(const QString& folder, const QString& scratchName) const;
  QString MessagePath(const QString& folder, qint32 number) const;
  // True when a user is logged in and folder names a directory below his mail
  // directory (no empty level, no "." or ".."). Every operation that writes refuses
  // other folder paths.
  bool Usable(const QString& folder) const;

  // ---- numbers ----
  // Takes the folder's next message number and advances the counter (stored before
  // returning). A number whose message file or index record already exists in the
  // folder (a counter that fell behind, as after a folder rename) is never handed
  // out: numbering goes on above the numbers in use. Returns -1, with a text for the
  // user in *error, when the folder is full (no number left that a record can hold);
  // the counter is then left as it was.
  qint32 NextMessageNumber(const QString& folder, QString* error = nullptr);
  // Takes count consecutive numbers at once and returns the first: the counter is
  // stored once, before any of them is used. The same rules as NextMessageNumber.
  qint32 ReserveMessageNumbers(const QString& folder, int count, QString* error = nullptr);

  // ---- reading ----
  // Every record of the folder's index in file order (missing index: empty).
  QList<IndexRecord> ReadIndex(const QString& folder) const;
  // The first record with the number.
  std::optional<IndexRecord> FindIndexRecord(const QString& folder, qint32 number) const;
  // True at the first record whose MsgRead is 0.
  bool FolderHasUnread(const QString& folder) const;
  // The number of the folder's records whose MsgRead is 0 (missing index: 0).
  int UnreadCount(const QString& folder) const;

  // ---- changing ----
  // Appends rec at the end of the folder's index (created when missing), synced.
  bool AppendIndexRecord(const QString& folder, const IndexRecord& rec, QString* error = nullptr);
  // Appends several records in one write, synced once.
  bool AppendIndexRecords(const QString& folder, const QList<IndexRecord>& recs,
                          QString* error = nullptr);
  // Rewrites the folder's index through the scratch file scratchName ("contents.new" or
  // "contents.tmp"): edit sees each record in order, may change it, and returns false to
  // leave it out. Unchanged fields keep their exact bytes. A missing index is rewritten
  // as empty. False (index untouched) when the scratch file cannot be written or put in
  // place.
  bool RewriteIndex(const QString& folder, const QString& scratchName,
                    const std::function<bool(IndexRecord&)>& edit, QString* error = nullptr);
  // Sets MsgRead of every record with the number in CurrentFolder (-1 read, 0 unread)
  // and sends a pending read receipt when "Confirm Read" is "True".
  bool SetReadFlag(qint32 number, qint16 value);
  bool SetReadFlag(const QString& folder, qint32 number, qint16 value);
  // Sets MsgRead of every record of the folder, with the read-receipt step for each
  // ("Mark All Messages Read").
  // False with the reason in *error when the index could not be rewritten.
  bool SetAllReadFlags(const QString& folder, qint16 value, QString* error = nullptr);
  // Rewrites the index without the records numbered number; returns the removed record
  // (the last of several; a record of zero bytes when none matched). *ok is false when
  // the index could not be rewritten.
  IndexRecord RemoveIndexRecord(const QString& folder, qint32 number, bool* ok = nullptr);
  // Moves one message with its record to toFolder under a new number there (the same
  // folder files it again under a new number). The message's number in toFolder when
  // moved. On failure nothing is changed: the message stays in fromFolder with its
  // record; when error is null the user is told what failed in a message box, otherwise
  // the text goes to *error and the caller reports it.
  std::optional<qint32> MoveMessage(const QString& toFolder, qint32 number,
                                    const QString& fromFolder, QString* error = nullptr);
  // Copies one message with its record to toFolder under a new number there: the file
  // byte for byte (a secured message stays secured) and the record as it is (read flag,
  // status letters, Secure), with only its number changed. The original stays. The new
  // number when copied. On failure nothing is added to toFolder; the error is reported
  // as by MoveMessage.
  std::optional<qint32> CopyMessage(const QString& toFolder, qint32 number,
                                    const QString& fromFolder, QString* error = nullptr);
  // Moves several messages of one folder to toFolder as one batch: one append to the
  // destination's index, the renames, one sync of the directories, one rewrite of the
  // source's index. A journal in the source folder lets FinishMoves complete a batch
  // that was cut short, so no message is ever listed twice or in no folder.
  // *newNumbers receives old number -> new number of each message moved.
  bool MoveMessages(const QString& toFolder, const QList<qint32>& numbers, const QString& fromFolder,
                    QHash<qint32, qint32>* newNumbers = nullptr, QString* error = nullptr);
  // Completes a batch move from the folder that was cut short (nothing to do when none
  // was). Every move from the folder does this first.
  bool FinishMoves(const QString& fromFolder, QString* error = nullptr);
  // The path of a message file about to be created (its name as the program writes it).
  QString NewMessagePath(const QString& folder, qint32 number) const;
  // Adds a status letter (R, A, F, Q) to the message's record once, in place.
  bool AddStatusLetter(const QString& folder, qint32 number, const QString& letter);

  // ---- reading a message ----
  // The stored message, parsed, by value: what display, rules, re-indexing and printing
  // read. nullopt, with the reason in *error (or on the status panel when error is null),
  // when the file cannot be read.
  std::optional<MailMessage> ReadStoredMessage(const QString& folder, qint32 number,
                                               QString* error = nullptr) const;

  // Every path that files a message's text (retrieval into temp, the Sent and Queued
  // copies, automatic mail's copies) writes it through here: with the record's Secure
  // value set the text/plain parts are stored BinHex-encoded, so the file's form
  // always agrees with its record. synced: written whole and synced (overwriting);
  // otherwise created new through Files, for batches that sync once.
  bool WriteMessageFile(const QString& path, const QByteArray& bytes, const IndexRecord& rec,
                        QString* error = nullptr, bool synced = true);
  // Files a message: the folder's next number, the bytes as its message file (the
  // record's Secure value applied, written whole and synced) and the record, with that
  // number, appended to the folder's index. The one way every path (retrieval's
  // filing, the Sent and Queued copies, automatic mail, Send Queued Mail) adds a
  // message to a folder. The new number; nullopt, with a text for the user in *error,
  // when it could not be filed (then nothing of it is left in the folder).
  std::optional<qint32> FileMessage(const QString& folder, const QByteArray& bytes, IndexRecord record,
                                    QString* error = nullptr);
  // The stored message's bytes in plain form (decoded when its record says Secure), for
  // what sends or answers it. nullopt, with a reason, when it cannot be read.
  std::optional<QByteArray> PlainMessageBytes(const QString& folder, qint32 number,
                                              QString* error = nullptr) const;

  // ---- re-indexing ----
  // Rebuilds the folder's index and counter from its MS*.MSG files: every file once,
  // in directory order, marked read. Files whose number a record cannot hold are left
  // out (they stay on disk). Errors are passed over step by step.
  void ReindexFolder(const QString& folder);

  // ---- after a crash ----
  // Every folder path below the user's mail directory (Inbox, Inbox\Family), hidden
  // directories left out.
  QStringList AllFolders() const;
  // Removes the folder's records whose message file is gone while the same message
  // (every field but its number, read flag and status letters alike) is listed with its
  // file, in this folder under another number or in another folder: what a move cut
  // off between its last two steps leaves. Also removes the scratch files
  // contents.tmp / contents.new a crash left. Returns the number of records removed.
  // Every operation that rewrites an index or moves a message runs it first.
  int RemoveGhostRecords(const QString& folder);
  // RemoveGhostRecords for every folder (after log-on).
  int RepairStore();

 private:
  struct TransferPlan;
  bool ReadReceiptStep(IndexRecord& rec) const;
  QByteArray ReadIndexBytes(const QString& folder, bool* readable = nullptr) const;
  // The steps a move and a copy of one message share: the reason neither folder can
  // take part (empty when both can); the source file, the record that goes along and
  // the destination's new number for it; the report of a failure.
  QString FolderPairProblem(const QString& fromFolder, const QString& toFolder) const;
  std::optional<TransferPlan> PlanTransfer(const QString& toFolder, qint32 number, const QString& fromFolder,
                                           QString* why);
  std::optional<qint32> TransferFailed(const QString& head, const QString& why, QString* error) const;
  bool RewriteIndexRaw(const QString& folder, const QString& scratchName,
                       const std::function<bool(IndexRecord&, const QByteArray&)>& edit,
                       QString* error = nullptr);
  bool MarkRead(const QString& folder, std::optional<qint32> number, qint16 value,
                QString* error = nullptr);
  void TellUser(const QString& text) const;

  Session& session_;
  UserPrompts& prompts_;
  // True inside MoveMessage: its own index rewrites must not take its half-done
  // state for what a crash left (it repairs both folders before it starts).
  bool inMove_ = false;
};

// The names of the index and its scratch files in a folder.
inline const QString kIndexFileName = QStringLiteral("contents.tbl");
inline const QString kReadFlagScratch = QStringLiteral("contents.new");
inline const QString kRemoveScratch = QStringLiteral("contents.tmp");

}  // namespace torvel
