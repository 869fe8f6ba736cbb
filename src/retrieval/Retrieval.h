#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "rules/Rules.h"
#include "store/IndexRecord.h"
#include "store/MessageIndexKeeper.h"
#include "transport/WireClient.h"

namespace torvel {

class MailMessage;
class MailStore;
class Session;
class StatusPanel;
class UserPrompts;

// What a retrieval needs of the main window. The app gives the real window
// (MainWindowRetrievalHost); tests give a headless double. Every default does nothing.
class RetrievalHost {
 public:
  virtual ~RetrievalHost() = default;
  // Lets pending window events run.
  virtual void ProcessEvents() {}
  // The progress window fProgress: shown not modal, centred on the main window.
  virtual void ShowProgress() {}
  virtual void SetProgressLabel(const QString& text) {}
  virtual void HideProgress() {}
  // Stops the status panel's two-second reset, so that a progress text stays.
  virtual void StopStatusTimer() {}
  // SelectFolder and FillMessageList of the folder tree and the message list.
  virtual void SelectFolder(const QString& folder) {}
  virtual void FillMessageList(const QString& folder) {}
  // Gives the folder's tree entry the picture of a folder with unread messages.
  virtual void MarkFolderUnread(const QString& folder) {}
  // The automatic-check timer on or off.
  virtual void SetCheckTimer(bool on) {}
  // New mail was stored (in temp): the new-mail sound and the tray icon's notify state.
  virtual void NotifyNewMail() {}
  // The New Mail Received window on what temp holds, modal; opened after NotifyNewMail
  // when "New Mail Window" is "True", before temp is filed.
  virtual void ShowNewMailWindow() {}
  // A rule's print flag: prints the message just filed as number of folder.
  virtual void PrintMessage(const QString& folder, qint32 number) {}
  // A rule's forward: sends the message just filed as number of folder to address.
  virtual void ForwardReceived(const QString& folder, qint32 number, const QString& address) {}
  // The time a message is taken as retrieved at (dates that cannot be read) and the
  // time of an Error.Log line.
  virtual QDateTime Now() { return QDateTime::currentDateTime(); }
};

// Receiving mail: log on to the POP3 server, fetch each waiting message, store the
// new ones in temp, delete them on the server or remember their ids, then file them
// into the Inbox or the folders the filter rules choose.
//
// A message fetched is parsed once: its index record and, with "Apply Rules" on, the
// rules' choice for it are made from that one parse and travel with it to filing.
// Only a message a crash left in temp is read again from its file.
//
// Mail is never lost nor filed twice. The server's UIDL list alone says which message
// is which. Messages are stored in batches: their files are written, made durable,
// their index records appended to temp's index (the moment they count as stored) and
// their ids recorded in XUIDL.MSG; only then are their DELE commands sent. Ids seen
// before are not fetched again (with mail left on the server) or only deleted. What a
// crash leaves in temp is sorted out and filed at the next retrieval or start-up:
// files without a record were never recorded nor deleted on the server and go; listed
// messages have their ids recorded and are filed.
// The note of messages a rule sent to a folder that does not exist: filed in the
// Inbox instead ("The rule's folder Work does not exist: 2 message(s) filed in the
// Inbox.").
QString RuleFolderMissingText(const QString& folder, int count);

class MailRetrieval {
 public:
  MailRetrieval(Session& session, MailStore& store, UserPrompts& prompts, StatusPanel& status,
                RetrievalHost& host);

  // ---- the Part's routines ----
  // The whole sequence; mode "check" counts first and asks, anything else ("retreive")
  // downloads at once. A call while a retrieval runs, or while nobody is logged in,
  // does nothing.
  void RetrieveMail(const QString& mode);
  // Connects and logs on with the current account ("POP3" trimmed, the user's name and
  // password; the trace on while DebugMode is set); the error text goes to the status
  // panel. True on success.
  bool LogOnToServer();
  // Fetches server messages 1..count (connected and logged on).
  void DownloadMessages(int count);
  // Files every message of temp into the Inbox, or where the rules say when "Apply
  // Rules" is "True" (printing and forwarding where a rule asks): the rules' choice
  // made when the message was fetched, or, for a message a crash left, the rules
  // applied to its file.
  void ImportTempFolder();
  // Files what a retrieval cut short left in temp: completes a batch move, removes
  // message files that never got their record (their messages are still on the
  // server, not recorded), records the ids of the listed ones and files them. Every
  // retrieval does this first; the app does it at start-up.
  void FileLeftoverTemp();
  // The progress window's Stop: the network step in progress gives up, the connection
  // is dropped without QUIT (nothing is deleted), and what is stored is kept, its ids
  // recorded. Any thread that runs the window (the user-interface thread).
  void Stop();
  bool Stopped() const { return stop_; }

  // One minute of the automatic-check timer: counts CheckTicks and retrieves when it
  // reaches "Check Every".
  void CheckTimerTick();

  // ---- state ----
  bool NewMailArrived = false;
  // Why the last retrieval failed (log-on, count, storing a message or closing the
  // connection), as the status panel showed it; empty when it did not fail.
  QString LastFailure;
  // What the last filing of temp had to tell (a rule's folder that does not exist),
  // as the status panel shows it at the end of the retrieval; empty when nothing.
  QString FilingNote;
  qint16 CheckTicks = 0;
  bool Running() const { return running_; }

  // The POP3 client of every retrieval: the main window connects its trace and
  // progress; tests set its time limits. It holds the account only while a retrieval
  // runs.
  Pop3Client& Client() { return client_; }

 private:
  struct Staged {
    qint32 number = 0;  // in temp
    int serverNumber = 0;
    QString id;         // the server's, lower case; empty when it has none
    QString path;
    RuleOutcome rule;   // with "Apply Rules" on
    bool ruled = false;
  };
  void ReportFailure(const QString& text);
  // Takes a fetched message (its bytes as stored, and the same parsed) into the batch
  // being gathered, with its record and the rules' choice; its file in temp is written
  // on the file thread (not yet durable).
  void StageMessage(const QByteArray& bytes, const MailMessage& message, int serverNumber,
                    const QString& id);
  // Hands the staged messages to the file thread as one batch, which makes their files
  // durable, appends their records to temp's index and records their ids, while the
  // retrieval takes the next messages. One batch at a time is under way.
  // With deleteFromServer, the file thread sends their DELEs within the retrieval as
  // soon as they are stored (unless stopped).
  void SealBatch(bool deleteFromServer);
  // Takes the outcome of the batch under way, waiting for it when wait is set (else
  // only when it is done): *deletable receives the server numbers that may now be
  // deleted, and what failed is reported. False when nothing was taken.
  bool FinishBatch(QList<int>* deletable, bool wait);
  void RecoverTempFolder();

  Session& session_;
  MailStore& store_;
  Pop3Client client_;
  UserPrompts& prompts_;
  StatusPanel& status_;
  RetrievalHost& host_;
  bool running_ = false;
  bool passwordRefused_ = false;  // the last log-on failed because the server refused it
  std::atomic_bool stop_{false};
  bool toldNoIds_ = false;  // the user was told that the server gives no ids
  QList<Staged> staged_;
  QList<IndexRecord> stagedRecords_;
  struct Batch;
  std::shared_ptr<Batch> gathering_;  // the files being written of the staged messages
  std::shared_ptr<Batch> sealed_;     // the batch being made durable
  QThreadPool files_;                 // one thread: the file steps of the batches, in order
  qint64 stagedBytes_ = 0;
  QString tempDir_;  // temp's directory, found once a batch
  qint32 nextNumber_ = -1;  // numbers of temp reserved and not yet used
  int numbersLeft_ = 0;
  int numbersWanted_ = 1;  // messages the retrieval may still store
  // The rules' choice for each message of temp stored by this retrieval, by its number
  // in temp, until it is filed.
  QHash<qint32, RuleOutcome> outcomes_;
};

}  // namespace torvel
