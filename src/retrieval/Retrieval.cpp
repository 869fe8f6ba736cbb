#include "retrieval/Retrieval.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <future>
#include <optional>
#include <utility>

#include "retrieval/HeaderFields.h"
#include "rules/Rules.h"
#include "retrieval/ServerIds.h"
#include "core/AccessTokens.h"
#include "core/ErrorLog.h"
#include "core/SettingsTable.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "core/Status.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "store/MessageRecord.h"
#include "transport/MailMessage.h"
#include "transport/WireClient.h"
#include "util/VbText.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

const QString kApp = QStringLiteral("TORVEL");
const QString kTemp = QStringLiteral("temp");
const QString kInbox = QStringLiteral("Inbox");
const QString kFetchRoutine = QStringLiteral("mail_get_server_message");
// A batch: this many messages, or this many bytes, or what came in this many
// milliseconds, are made durable together (a fast server fills whole batches, a slow
// one sees its messages made durable and deleted as they trickle in).
constexpr int kBatchMessages = 500;
constexpr qint64 kBatchBytes = qint64(32) << 20;
constexpr qint64 kBatchMilliseconds = 2000;
// While no batch is under way, the messages staged go as soon as there are this many
// (their files are made durable while the next ones come).
constexpr int kEagerBatchMessages = 50;
// Numbers of temp are reserved for up to this many messages at once.
constexpr int kReserveMessages = 4096;

// The text of whatever a transport or file step threw.
QString ErrorText(const std::exception& e) {
  if (auto* mail = dynamic_cast<const MailError*>(&e)) return mail->Text();
  return QString::fromLocal8Bit(e.what());
}

}  // namespace

MailRetrieval::MailRetrieval(Session& session, MailStore& store, UserPrompts& prompts,
                             StatusPanel& status, RetrievalHost& host)
    : session_(session),
      store_(store),
      prompts_(prompts),
      status_(status),
      host_(host) {
  files_.setMaxThreadCount(1);
  files_.setExpiryTimeout(-1);
}

// A batch of messages on its way to being stored: the file thread fills in what became
// of it.
struct MailRetrieval::Batch {
  QList<Staged> staged;
  QList<IndexRecord> records;
  QMutex lock;                          // guards unwritten
  QHash<qsizetype, QString> unwritten;  // staged index -> why its file was not written
  QString error;                        // nothing of the batch was stored, and why
  bool idsFailed = false;               // stored, but their ids could not be recorded
  QString idError;
  bool deletesSent = false;             // its DELEs went within the retrieval
  std::atomic_bool done{false};
  std::promise<void> finished;
};

// ---------------------------------------------------------------- RetrieveMail

void MailRetrieval::RetrieveMail(const QString& mode) {
  if (running_) return;  // a retrieval is under way (its status texts let events run)
  // After Log Out the check timer still runs: there is nobody to fetch mail for.
  if (session_.CurrentUser.trimmed().isEmpty()) return;
  running_ = true;
  struct Done {
    bool& flag;
    Pop3Client& client;
    ~Done() {
      flag = false;
      // The password stays with the session, not with the client between retrievals.
      client.AccountPassword.clear();
      client.AccessToken.clear();
    }
  } done{running_, client_};
  Session::Operation operation(session_);

  NewMailArrived = false;
  LastFailure.clear();
  FilingNote.clear();
  stop_ = false;
  // What an earlier retrieval left in temp is filed first.
  FileLeftoverTemp();
  const QString info = session_.CurrentUser + QStringLiteral("\\USER INFO");

  status_.ShowStatusCode(602);
  if (!LogOnToServer()) {
    // Only the server refusing the name or password un-authenticates: with no network,
    // a name that does not resolve, a certificate error or a time-out the user can
    // still read his stored mail.
    if (passwordRefused_) {
      session_.Authenticated = YesNoText(false);
      session_.Store.Write(kApp, info, QStringLiteral("Authenticate"), session_.Authenticated);
    }
    return;
  }
  session_.Authenticated = YesNoText(true);
  session_.Store.Write(kApp, info, QStringLiteral("Authenticate"), session_.Authenticated);
  if (!UsesOAuth(session_.Settings)) StoreUserPassword(session_, prompts_, session_.CurrentPassword);

  status_.ShowStatusCode(601);
  int count = 0;
  try {
    count = client_.MessageCount();
  } catch (const std::exception& e) {
    // Reported like a failed log-on; the connection is given up.
    ReportFailure(ErrorText(e));
    try {
      client_.Disconnect();
    } catch (const std::exception&) {
    }
    return;
  }

  // No message on the server: no id recorded stands for one any more.
  if (count == 0) KeepServerIds(session_, {});

  QString disconnectError;
  auto downloadAndClose = [&] {
    status_.ShowStatusCode(604);
    if (count > 0) DownloadMessages(count);
    status_.ShowStatusCode(607);
    try {
      // After a stop the connection is dropped without QUIT: nothing is deleted.
      if (stop_) client_.Abort();
      client_.Disconnect();
    } catch (const std::exception& e) {
      disconnectError = ErrorText(e);
    }
  };
  auto closeOnly = [&] {
    try {
      client_.Disconnect();
    } catch (const std::exception& e) {
      disconnectError = ErrorText(e);
    }
  };

  if (mode != QLatin1String("check")) {
    downloadAndClose();
  } else if (count > 0) {
    const QString question = QStringLiteral("There are ") + StrNum(count) +
                             QStringLiteral(" message(s) to download.") + CRLF +
                             QStringLiteral("Do you want to download them now ?");
    if (prompts_.MsgBox(question, QStringLiteral("TORVEL"), Buttons::YesNo, Icon::Question) ==
        Answer::Yes) {
      downloadAndClose();
    } else {
      closeOnly();
      count = 0;
    }
  } else {
    prompts_.MsgBox(QStringLiteral("There are no message on the server."), QStringLiteral("TORVEL"),
                    Buttons::OK, Icon::Question);
    closeOnly();
  }

  // What was stored is filed, also when closing the connection failed.
  if (count > 0) {
    if (NewMailArrived) {
      host_.NotifyNewMail();
      if (IsYes(session_.Settings.NewMailWindow)) host_.ShowNewMailWindow();
      ImportTempFolder();
    }
    host_.SelectFolder(kInbox);
    host_.FillMessageList(kInbox);
  }

  if (!disconnectError.isEmpty()) {
    ReportFailure(disconnectError);
    return;
  }
  // A message that could not be stored has the last word, after "finished".
  if (!LastFailure.isEmpty()) {
    status_.ShowStatusCode(610);
    status_.ShowStatusText(LastFailure);
    return;
  }
  // A message filed elsewhere than its rule says is the last word of the retrieval.
  if (!FilingNote.isEmpty()) status_.ShowStatusText(FilingNote);
  else status_.ShowStatusCode(610);
}

void MailRetrieval::ReportFailure(const QString& text) {
  LastFailure = text;
  status_.ShowStatusText(text);
}

// ---------------------------------------------------------------- LogOnToServer

bool MailRetrieval::LogOnToServer() {
  bool result = true;
  passwordRefused_ = false;
  auto attempt = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const MailError& e) {
      // 223: the account name refused, 224: the password refused, 240: the sign-in
      // token refused (also after it was renewed and the user signed in again).
      passwordRefused_ = e.Number() == 223 || e.Number() == 224 || e.Number() == kTokenRefused;
      ReportFailure(ErrorText(e));
      result = false;
    } catch (const std::exception& e) {
      ReportFailure(ErrorText(e));
      result = false;
    }
  };
  attempt([&] {
    client_.ServerHost = session_.Settings.POP3.trimmed();
    client_.AccountName = session_.CurrentUser;
    if (!session_.CurrentPassword.isEmpty()) KeepPasswordOutOfCoreDumps();
    client_.AccessToken.clear();
    client_.TraceEnabled = !session_.DebugMode.isEmpty();
  });
  attempt([&] {
    ConnectAsAccount(session_, client_);
  });
  return result;
}

// ---------------------------------------------------------------- DownloadMessages

void MailRetrieval::DownloadMessages(int count) {
  NewMailArrived = false;
  host_.ShowProgress();
  // Mail goes from the server only when the setting says so in so many words.
  const bool leave = session_.Settings.LeaveMailOnServer != YesNoText(false);
  auto finish = [&] {
    status_.ShowStatusCode(610);
    host_.HideProgress();
  };

  // The server's ids decide which message is which; a message's own "X-UIDL:" line
  // (copied or forged) never does.
  bool haveIds = true;
  QHash<int, QString> ids;
  try {
    ids = client_.ServerMessageIds(&haveIds);
  } catch (const std::exception& e) {
    LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"), &status_);
    finish();
    return;
  }
  QSet<QString> seen;
  if (haveIds) {
    QSet<QString> onServer;
    for (const QString& id : std::as_const(ids)) onServer.insert(id.toLower());
    KeepServerIds(session_, onServer);  // ids gone from the server are dropped
    for (const QString& id : RecordedServerIds(session_)) seen.insert(id.toLower());
  } else if (leave && !toldNoIds_) {
    toldNoIds_ = true;
    prompts_.MsgBox(QStringLiteral("The mail server gives its messages no ids (UIDL), so messages left on it "
                                   "are downloaded again at every retrieval.") +
                        CRLF + QStringLiteral("Turn \"Leave Mail On Server\" off to avoid duplicates."),
                    QStringLiteral("TORVEL"), Buttons::OK, Icon::Information);
  }

  QList<int> deletable;  // durable messages whose DELE may go
  auto reportRefused = [&](const QList<int>& refused) {
    for (int n : refused) {
      // It stays on the server; its id is recorded, so it is not filed again.
      status_.ShowStatusCode(612);
      LogError(session_, QStringLiteral("The server refused to delete message %1.").arg(n), kFetchRoutine,
               QStringLiteral("0"), QStringLiteral("none"), &status_);
    }
  };
  auto deleteNow = [&] {
    if (leave || deletable.isEmpty() || stop_) return;
    if (client_.Retrieving()) {
      // Sent behind the RETRs on their way; the refusals come when the retrieval ends.
      client_.DeleteDuringRetrieval(deletable);
    } else {
      try {
        reportRefused(client_.DeleteMessages(deletable));
      } catch (const std::exception& e) {
        LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"), &status_);
      }
    }
    deletable.clear();
  };
  // The outcome of the batch under way (waited for when wait is set): what is durable
  // may leave the server.
  auto take = [&](bool wait) {
    QList<int> stored;
    if (FinishBatch(&stored, wait)) deletable += stored;
    deleteNow();  // with those stored before
  };
  auto sealNow = [&] {
    take(true);  // one batch under way at a time
    SealBatch(!leave);
  };

  // Every message but those stored before is fetched, the next ones coming over the
  // wire while each is stored.
  QList<int> wanted;
  for (int i = 1; i <= count; ++i) {
    const QString id = IsServerId(ids.value(i)) ? ids.value(i).toLower() : QString();
    if (!id.isEmpty() && seen.contains(id)) {
      // Stored before: not fetched again; deleted when mail does not stay.
      if (!leave) deletable << i;
      continue;
    }
    wanted << i;
  }
  if (!wanted.isEmpty() && !stop_) {
    try {
      client_.StartRetrieval(wanted);
    } catch (const std::exception& e) {
      LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"), &status_);
      wanted.clear();
    }
  }
  tempDir_.clear();  // found again for this retrieval
  QElapsedTimer batchAge;  // since the first message of the batch staged

  for (qsizetype k = 0; k < wanted.size() && !stop_; ++k) {
    const int i = wanted.at(k);
    const QString id = IsServerId(ids.value(i)) ? ids.value(i).toLower() : QString();
    host_.StopStatusTimer();
    const QString text = QStringLiteral("Retreiving message") + StrNum(i) + QStringLiteral(" of") +
                         StrNum(count) + QStringLiteral(" from server.");
    status_.SetText(text);
    host_.SetProgressLabel(text);
    host_.ProcessEvents();
    if (stop_) break;

    QByteArray bytes;
    numbersWanted_ = int(wanted.size() - k);
    try {
      // The stored form carries the server's id as its first line.
      bytes = WithServerId(client_.NextMessage(), ids.value(i));
    } catch (const std::exception& e) {
      LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"),
               &status_);
      // The server refused this one message: it stays there, the others come.
      if (!stop_ && client_.IsConnected()) continue;
      break;  // the connection is gone: the rest stays on the server untouched
    }

    try {
      StageMessage(bytes, MailMessage::HeaderOf(bytes), i, id);
    } catch (const std::exception& e) {
      // Not stored (a full disk, say): it stays on the server, and the end of the
      // retrieval says why (Error.Log may be on the same full disk).
      LastFailure = ErrorText(e);
      status_.ShowStatusCode(612);
      LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"),
               &status_);
      continue;
    }
    if (sealed_ && sealed_->done) take(false);
    if (staged_.size() == 1) batchAge.start();
    if (staged_.size() >= kBatchMessages || stagedBytes_ >= kBatchBytes || batchAge.elapsed() >= kBatchMilliseconds ||
        (!sealed_ && staged_.size() >= kEagerBatchMessages))
      sealNow();
  }
  // The messages not taken stay on the server; the DELEs sent meanwhile are answered.
  try {
    reportRefused(client_.EndRetrieval());
  } catch (const std::exception& e) {
    LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"), &status_);
  }
  // What was fetched is kept, also after a stop or a broken connection.
  sealNow();
  take(true);
  finish();
}

void MailRetrieval::Stop() {
  stop_ = true;
  client_.Abort();
}

void MailRetrieval::StageMessage(const QByteArray& bytes, const MailMessage& message, int serverNumber,
                                 const QString& id) {
  const QDateTime retrievedAt = host_.Now();
  QString error;

  IndexRecord rec = MessageIndexRecord(RecordHeaders::Of(message), session_, prompts_, retrievedAt);
  Staged staged{0, serverNumber, id, QString(), RuleOutcome(), false};
  if (IsYes(session_.Settings.ApplyRules)) {
    staged.rule = search_for_rules(session_, RuleHeaders::Of(message), &status_, retrievedAt);
    staged.ruled = true;
  }

  // Numbers are taken for a batch at a time: the counter is written once for them.
  // Temp's directory is looked up then too (it comes back if it went).
  if (numbersLeft_ <= 0 || tempDir_.isEmpty()) {
    tempDir_ = store_.FolderDir(kTemp);
    if (!QFileInfo(tempDir_).isDir()) MakePrivateDir(tempDir_);
  }
  // As many as the retrieval still brings (within reason), else a batch's, else one.
  for (const int count : {qBound(1, numbersWanted_, kReserveMessages), kBatchMessages, 1}) {
    if (numbersLeft_ > 0) break;
    nextNumber_ = store_.ReserveMessageNumbers(kTemp, count, &error);
    numbersLeft_ = nextNumber_ < 0 ? 0 : count;
  }
  if (numbersLeft_ <= 0) throw MailError(24, error);
  const qint32 n = nextNumber_++;
  --numbersLeft_;
  rec.MsgNumber = static_cast<qint16>(n);

  const QString path = tempDir_ + QLatin1Char('/') + MessageFileName(n);  // NewMessagePath
  // The file is written on the file thread (Secure applied there), in the order staged.
  if (!gathering_) gathering_ = std::make_shared<Batch>();
  files_.start([store = &store_, batch = gathering_, index = staged_.size(), path, bytes, rec] {
    QString why;
    if (store->WriteMessageFile(path, bytes, rec, &why, false)) return;
    QMutexLocker l(&batch->lock);
    batch->unwritten.insert(index, why);
  });
  staged.number = n;
  staged.path = path;
  staged_ << staged;
  stagedRecords_ << rec;
  stagedBytes_ += bytes.size();
}

void MailRetrieval::SealBatch(bool deleteFromServer) {
  if (staged_.isEmpty()) return;
  const std::shared_ptr<Batch> batch = std::exchange(gathering_, nullptr);
  batch->staged = std::exchange(staged_, {});
  batch->records = std::exchange(stagedRecords_, {});
  stagedBytes_ = 0;
  const QString dir = store_.FolderDir(kTemp);
  const QString idFile = ServerIdFilePath(session_);
  // Its DELEs go within the retrieval as soon as it is stored (not after a stop).
  std::optional<Pop3Client::Deletes> deletes;
  if (deleteFromServer && client_.Retrieving()) deletes = client_.DeletesDuringRetrieval();
  files_.start([store = &store_, batch, dir, idFile, deletes, stop = &stop_] {
    // After the writes of its files (staged before it).
    QStringList files, ids;
    QList<int> numbers;
    QList<IndexRecord> records;
    {
      QMutexLocker l(&batch->lock);
      for (qsizetype i = 0; i < batch->staged.size(); ++i) {
        if (batch->unwritten.contains(i)) continue;
        const Staged& s = batch->staged[i];
        files << s.path;
        records << batch->records[i];
        if (!s.id.isEmpty()) ids << s.id;
        numbers << s.serverNumber;
      }
    }
    // 1. The files and temp's directory are durable, 2. the records make them stored,
    // 3. their ids are recorded; then they may leave the server.
    if (!files.isEmpty()) {
      QString error;
      if (!store->Files->SyncPaths(files + QStringList{dir}, &error) ||
          !store->AppendIndexRecords(kTemp, records, &error)) {
        for (const QString& f : std::as_const(files)) QFile::remove(f);
        batch->error = error;
      } else if (!RecordServerMessageIds(idFile, ids, &batch->idError)) {
        batch->idsFailed = true;
        batch->idError = QStringLiteral("The ids of the messages retrieved could not be written to %1.").arg(idFile) +
                         QLatin1Char(' ') + batch->idError;
      }
      // Stored durably, they may leave the server also when their ids could not be
      // recorded: kept there without an id, they would be fetched and stored again.
      if (batch->error.isEmpty() && deletes && !*stop) batch->deletesSent = deletes->Add(numbers);
    }
    batch->done = true;
    batch->finished.set_value();
  });
  sealed_ = batch;
}

bool MailRetrieval::FinishBatch(QList<int>* deletable, bool wait) {
  if (!sealed_ || (!wait && !sealed_->done)) return false;
  sealed_->finished.get_future().wait();
  const std::shared_ptr<Batch> batch = std::exchange(sealed_, nullptr);
  auto report = [&](const QString& error) {
    status_.ShowStatusCode(612);
    LogError(session_, error, kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"), &status_);
  };
  // A message whose file could not be written (a full disk, say) stays on the server,
  // and the end of the retrieval says why (Error.Log may be on the same full disk).
  QHash<qsizetype, QString> unwritten;
  {
    QMutexLocker l(&batch->lock);
    unwritten = batch->unwritten;
  }
  for (qsizetype i = 0; i < batch->staged.size(); ++i) {
    if (!unwritten.contains(i)) continue;
    LastFailure = unwritten.value(i);
    report(LastFailure);
  }
  if (unwritten.size() < batch->staged.size()) NewMailArrived = true;
  if (!batch->error.isEmpty()) {
    LastFailure = batch->error;
    report(batch->error);
    return true;
  }
  if (batch->idsFailed) report(batch->idError);
  // Those whose DELEs did not go within the retrieval may leave the server now.
  for (qsizetype i = 0; i < batch->staged.size(); ++i) {
    if (unwritten.contains(i)) continue;
    const Staged& s = batch->staged[i];
    if (!batch->deletesSent) *deletable << s.serverNumber;
    if (s.ruled) outcomes_.insert(s.number, s.rule);
  }
  return true;
}

// ---------------------------------------------------------------- left in temp

void MailRetrieval::RecoverTempFolder() {
  if (!store_.Usable(kTemp)) return;
  const QString dir = store_.FolderDir(kTemp);
  if (!QFileInfo(dir).isDir()) return;
  store_.FinishMoves(kTemp);

  QSet<qint32> listed;
  for (const IndexRecord& r : store_.ReadIndex(kTemp)) listed.insert(r.MsgNumber);
  QSet<qint32> present;
  QStringList ids;
  const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  for (const QString& f : files) {
    const std::optional<qint32> n = MessageFileNumber(f);
    if (!n) continue;
    const QString path = dir + QLatin1Char('/') + f;
    if (!listed.contains(*n)) {
      // Never stored: it was neither recorded nor deleted on the server.
      store_.Files->Remove(path, nullptr);
      continue;
    }
    present.insert(*n);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    QByteArray head;
    while (!file.atEnd()) {
      const QByteArray line = file.readLine(65536);
      if (line.trimmed().isEmpty()) break;
      head += line;
    }
    const QString id = ServerIdOf(QString::fromLatin1(head));
    if (!id.isEmpty()) ids << id;
  }
  if (present.size() < listed.size())
    store_.RewriteIndex(kTemp, kRemoveScratch, [&](IndexRecord& r) { return present.contains(r.MsgNumber); });
  if (!ids.isEmpty()) {
    QSet<QString> recorded;
    for (const QString& id : RecordedServerIds(session_)) recorded.insert(id.toLower());
    QStringList missing;
    for (const QString& id : ids)
      if (!recorded.contains(id)) missing << id;
    RecordServerMessageIds(session_, missing);
  }
  if (present.isEmpty()) {
    // An empty temp numbers from the start again, so it never runs out of numbers.
    session_.Store.Write(kApp, session_.CurrentUser + QStringLiteral("\\MailBox"), kTemp, QStringLiteral("1"));
    numbersLeft_ = 0;
  }
}

void MailRetrieval::FileLeftoverTemp() {
  RecoverTempFolder();
  if (!store_.ReadIndex(kTemp).isEmpty()) ImportTempFolder();
}

// ---------------------------------------------------------------- filing

void MailRetrieval::ImportTempFolder() {
  FilingNote.clear();
  store_.FinishMoves(kTemp);
  // The messages of temp in the order they arrived; temp's files are listed once.
  const QDir dir(store_.FolderDir(kTemp));
  QList<qint32> files;
  QSet<qint32> present;
  for (const QString& file : dir.entryList(QStringList{QStringLiteral("*.MSG")}, QDir::Files | QDir::Hidden, QDir::Name))
    if (const std::optional<qint32> n = MessageFileNumber(file)) {
      files << *n;
      present.insert(*n);
    }
  QList<qint32> numbers;
  QSet<qint32> taken;
  for (const IndexRecord& r : store_.ReadIndex(kTemp))
    if (!taken.contains(r.MsgNumber) && present.contains(r.MsgNumber)) {
      taken.insert(r.MsgNumber);
      numbers << r.MsgNumber;
    }
  // A message file without a record is filed as well.
  for (qint32 n : std::as_const(files))
    if (!taken.contains(n)) {
      taken.insert(n);
      numbers << n;
    }
  // What the rules chose when the messages came; whatever is not filed now is read
  // again from its file next time.
  const QHash<qint32, RuleOutcome> carried = std::exchange(outcomes_, {});
  if (numbers.isEmpty()) return;

  const bool applyRules = IsYes(session_.Settings.ApplyRules);
  QString error;
  if (!applyRules) {
    // One batch: one append to the Inbox's index, the renames, one rewrite of temp's.
    const bool ok = store_.MoveMessages(kInbox, numbers, kTemp, nullptr, &error);
    // The search index reads the new messages from their files after the filing.
    if (store_.Index) store_.Index->Arrived(kInbox);
    if (store_.FolderHasUnread(kInbox) || ok) host_.MarkFolderUnread(kInbox);
    if (!ok) prompts_.MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return;
  }

  // The rules choose each message's folder; each folder takes its messages as one batch.
  QHash<qint32, RuleOutcome> outcome;
  QStringList folders;
  QHash<QString, QList<qint32>> byFolder;
  for (qint32 n : numbers) {
    RuleOutcome rule;
    if (carried.contains(n))
      rule = carried.value(n);
    else if (const auto m = store_.ReadStoredMessage(kTemp, n, &error))
      rule = search_for_rules(session_, RuleHeaders::Of(*m), &status_, host_.Now());
    outcome.insert(n, rule);
    if (!byFolder.contains(rule.Folder)) folders << rule.Folder;
    byFolder[rule.Folder] << n;
  }
  QHash<qint32, qint32> newNumber;
  QHash<qint32, QString> filedIn;
  for (const QString& folder : std::as_const(folders)) {
    const QList<qint32> group = byFolder.value(folder);
    QHash<qint32, qint32> moved;
    const bool ok = store_.MoveMessages(folder, group, kTemp, &moved, &error);
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) filedIn.insert(it.key(), folder);
    newNumber.insert(moved);
    if (!moved.isEmpty()) host_.MarkFolderUnread(folder);
    if (ok) continue;
    if (folder == kInbox) {
      prompts_.MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
      continue;
    }
    // The rule names a folder that is gone (renamed or deleted): the Inbox takes the
    // messages, and the rule still prints and forwards. The user is told in the status
    // panel and Error.Log, so a rule that files nowhere is found and mended.
    QList<qint32> rest;
    for (qint32 n : group)
      if (!moved.contains(n)) rest << n;
    if (!QFileInfo(store_.FolderDir(folder)).isDir()) {
      FilingNote = RuleFolderMissingText(folder, int(rest.size()));
      AppendErrorLogLine(PrintZones({ErrorLogDate(host_.Now()) +
                                         QStringLiteral(" F"),
                                     FilingNote, QStringLiteral("search_for_rules")}),
                         &status_);
      status_.ShowStatusText(FilingNote);
    } else {
      status_.ShowStatusText(error);
    }
    QHash<qint32, qint32> toInbox;
    store_.MoveMessages(kInbox, rest, kTemp, &toInbox, &error);
    for (auto it = toInbox.cbegin(); it != toInbox.cend(); ++it) filedIn.insert(it.key(), kInbox);
    newNumber.insert(toInbox);
    if (!toInbox.isEmpty()) host_.MarkFolderUnread(kInbox);
  }
  if (store_.Index) {
    QSet<QString> arrivedIn;
    for (const QString& folder : std::as_const(filedIn)) arrivedIn.insert(folder);
    for (const QString& folder : std::as_const(arrivedIn)) store_.Index->Arrived(folder);
  }
  for (qint32 n : std::as_const(numbers)) {
    if (!newNumber.contains(n)) continue;
    const RuleOutcome& rule = outcome[n];
    const QString dest = filedIn.value(n);
    const qint32 m = newNumber.value(n);
    if (rule.Print) host_.PrintMessage(dest, m);
    if (!rule.Forward.isEmpty()) host_.ForwardReceived(dest, m, rule.Forward);
  }
}

QString RuleFolderMissingText(const QString& folder, int count) {
  return QStringLiteral("The rule's folder %1 does not exist:%2 message(s) filed in the Inbox.")
      .arg(folder, StrNum(count));
}

// ---------------------------------------------------------------- the check timer

void MailRetrieval::CheckTimerTick() {
  const double due = Val(session_.Settings.CheckEvery);
  if (session_.OperationBusy()) {
    // An operation holds the store (a question of it may be open): the check waits
    // for the first tick at which the store is free.
    if (CheckTicks < 32767 && double(CheckTicks) + 1 != due) ++CheckTicks;
    return;
  }
  if (CheckTicks < 32767) ++CheckTicks;  // never wraps round to a small count again
  if (double(CheckTicks) != due) return;
  host_.SetCheckTimer(false);
  RetrieveMail(QStringLiteral("retreive"));
  host_.ProcessEvents();
  status_.SetText(OfflineText(session_));
  host_.SetCheckTimer(true);
  CheckTicks = 0;
}

}  // namespace torvel
