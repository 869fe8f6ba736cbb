#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "store/IndexRecord.h"

namespace torvel {

class MailStore;
class MailTransport;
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
};

// Receiving mail: log on to the POP3 server, fetch each waiting message, store the
// new ones in temp, delete them on the server or remember their ids, then file them
// into the Inbox or the folders the filter rules choose.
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
  MailRetrieval(Session& session, MailStore& store, MailTransport& transport, UserPrompts& prompts,
                StatusPanel& status, RetrievalHost& host);

  // ---- the Part's routines ----
  // The whole sequence; mode "check" counts first and asks, anything else ("retreive")
  // downloads at once. A call while a retrieval runs, or while nobody is logged in,
  // does nothing.
  void RetrieveMail(const QString& mode);
  // Connects and logs on; the error text goes to the status panel. True on success.
  bool LogOnToServer();
  // Fetches server messages 1..count (connected and logged on).
  void DownloadMessages(int count);
  // Whether the message the transport fetched last is new (its "x-uidl:" id against
  // XUIDL.MSG); sets LastServerId (empty when the message has no id).
  bool IsNewServerMessage();
  // Puts LastServerId in front of XUIDL.MSG (nothing for an empty id).
  void RecordServerMessageId();
  // Stores the transport's current message and its index record in folder (always
  // "temp"). Throws MailError when it cannot: nothing of the message is left behind.
  void ImportServerMessage(const QString& folder);
  // Files every message of temp into the Inbox, or where the rules say when "Apply
  // Rules" is "True" (printing and forwarding where a rule asks).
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
  // Why the last retrieval failed (log-on, count or closing the connection), as the
  // status panel showed it; empty when it did not fail.
  QString LastFailure;
  // What the last filing of temp had to tell (a rule's folder that does not exist),
  // as the status panel shows it at the end of the retrieval; empty when nothing.
  QString FilingNote;
  qint16 CheckTicks = 0;
  QString LastServerId;
  bool Running() const { return running_; }

  // ---- wiring (each does nothing until set; the hooks of features still to come are
  // in Session::Hooks) ----
  // Prints a stored message (a rule's print flag).
  std::function<void(const QString& folder, qint32 number)> PrintMessage;
  // Stores a message file just written with its text parts encoded (filing while
  // "Secure" is "True"); false, with a reason, when the file could not be rewritten.
  std::function<bool(const QString& path, QString* error)> EncodeSecureFile;
  // The time a message is taken as retrieved at (dates that cannot be read). Default:
  // now.
  std::function<QDateTime()> Now;

 private:
  struct Staged {
    qint32 number = 0;  // in temp
    int serverNumber = 0;
    QString id;         // the server's, lower case; empty when it has none
    QString path;
  };
  void ReportFailure(const QString& text);
  // Writes the transport's current message into temp (file only, not yet durable).
  void StageMessage(int serverNumber, const QString& id);
  // Makes the staged messages durable and recorded; *deletable receives the server
  // numbers that may now be deleted. False when nothing could be stored.
  bool CommitBatch(QList<int>* deletable);
  void RecoverTempFolder();

  Session& session_;
  MailStore& store_;
  MailTransport& transport_;
  UserPrompts& prompts_;
  StatusPanel& status_;
  RetrievalHost& host_;
  bool running_ = false;
  bool passwordRefused_ = false;  // the last log-on failed because the server refused it
  bool stop_ = false;
  bool toldNoIds_ = false;  // the user was told that the server gives no ids
  QList<Staged> staged_;
  QList<IndexRecord> stagedRecords_;
  qint64 stagedBytes_ = 0;
  qint32 nextNumber_ = -1;  // numbers of temp reserved and not yet used
  int numbersLeft_ = 0;
};

}  // namespace torvel
