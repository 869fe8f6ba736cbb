#include "retrieval/Retrieval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "retrieval/HeaderFields.h"
#include "retrieval/Rules.h"
#include "retrieval/ServerIds.h"
#include "core/ErrorLog.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "core/Status.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "transport/MailTransport.h"
#include "util/VbText.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

const QString kApp = QStringLiteral("TORVEL");
const QString kTemp = QStringLiteral("temp");
const QString kInbox = QStringLiteral("Inbox");
const QString kFetchRoutine = QStringLiteral("mail_get_server_message");

// The text of whatever a transport or file step threw.
QString ErrorText(const std::exception& e) {
  if (auto* mail = dynamic_cast<const MailError*>(&e)) return mail->Text();
  return QString::fromLocal8Bit(e.what());
}

}  // namespace

MailRetrieval::MailRetrieval(Session& session, MailStore& store, MailTransport& transport,
                             UserPrompts& prompts, StatusPanel& status, RetrievalHost& host)
    : session_(session),
      store_(store),
      transport_(transport),
      prompts_(prompts),
      status_(status),
      host_(host) {}

// ---------------------------------------------------------------- RetrieveMail

void MailRetrieval::RetrieveMail(const QString& mode) {
  if (running_) return;  // a retrieval is under way (its status texts let events run)
  // After Log Out the check timer still runs: there is nobody to fetch mail for.
  if (session_.CurrentUser.trimmed().isEmpty()) return;
  running_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  Session::Operation operation(session_);

  NewMailArrived = false;
  uncommitted_.clear();
  const QString info = session_.CurrentUser + QStringLiteral("\\USER INFO");

  status_.ShowStatusCode(602);
  if (!LogOnToServer()) {
    // Only the server refusing the name or password un-authenticates: with no network,
    // a name that does not resolve, a certificate error or a time-out the user can
    // still read his stored mail.
    if (passwordRefused_) {
      session_.Authenticated = QStringLiteral("False");
      session_.Store.Write(kApp, info, QStringLiteral("Authenticate"), session_.Authenticated);
    }
    return;
  }
  session_.Authenticated = QStringLiteral("True");
  session_.Store.Write(kApp, info, QStringLiteral("Authenticate"), session_.Authenticated);
  StoreUserPassword(session_, session_.CurrentPassword);

  status_.ShowStatusCode(601);
  int count = 0;
  try {
    count = transport_.MessageCount();
  } catch (const std::exception& e) {
    // Reported like a failed log-on; the connection is given up.
    ReportFailure(ErrorText(e));
    try {
      transport_.Disconnect();
    } catch (const std::exception&) {
    }
    return;
  }

  QString disconnectError;
  auto downloadAndClose = [&] {
    status_.ShowStatusCode(604);
    if (count > 0) DownloadMessages(count);
    status_.ShowStatusCode(607);
    try {
      transport_.Disconnect();
      uncommitted_.clear();
    } catch (const std::exception& e) {
      disconnectError = ErrorText(e);
      RememberUncommitted();
    }
  };
  auto closeOnly = [&] {
    try {
      transport_.Disconnect();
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
      if (NotifyNewMail) NotifyNewMail();
      if (session_.Settings.NewMailWindow == QLatin1String("True") && ShowNewMailWindow)
        ShowNewMailWindow();
      ImportTempFolder();
    }
    host_.SelectFolder(kInbox);
    host_.FillMessageList(kInbox);
  }

  if (!disconnectError.isEmpty()) {
    ReportFailure(disconnectError);
    return;
  }
  status_.ShowStatusCode(610);
}

void MailRetrieval::ReportFailure(const QString& text) { status_.ShowStatusText(text); }

// The connection broke before the server committed the deletions: the messages
// stored this time are still on the server and must not be filed a second time.
void MailRetrieval::RememberUncommitted() {
  if (!uncommitted_.isEmpty()) RecordServerMessageIds(session_, uncommitted_);
  uncommitted_.clear();
}

// ---------------------------------------------------------------- LogOnToServer

bool MailRetrieval::LogOnToServer() {
  bool result = true;
  passwordRefused_ = false;
  auto attempt = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const MailError& e) {
      // 223: the account name refused, 224: the password refused.
      passwordRefused_ = e.Number() == 223 || e.Number() == 224;
      status_.ShowStatusText(ErrorText(e));
      result = false;
    } catch (const std::exception& e) {
      status_.ShowStatusText(ErrorText(e));
      result = false;
    }
  };
  attempt([&] { transport_.ServerHost = session_.Settings.POP3.trimmed(); });
  attempt([&] { transport_.Protocol = MailTransport::ProtocolKind::POP3; });
  attempt([&] { transport_.Connect(); });
  return result;
}

// ---------------------------------------------------------------- DownloadMessages

void MailRetrieval::DownloadMessages(int count) {
  NewMailArrived = false;
  host_.ShowProgress();
  const bool leave = session_.Settings.LeaveMailOnServer != QLatin1String("False");
  for (int i = 1; i <= count; ++i) {
    host_.StopStatusTimer();
    const QString text = QStringLiteral("Retreiving message") + StrNum(i) + QStringLiteral(" of") +
                         StrNum(count) + QStringLiteral(" from server.");
    status_.SetText(text);
    host_.SetProgressLabel(text);
    host_.ProcessEvents();

    try {
      transport_.ServerMessageNumber = i;
      transport_.ReadMessage(MailTransport::Source::Server);
    } catch (const std::exception& e) {
      // This message and the ones after it stay on the server untouched.
      LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"),
               &status_);
      break;
    }

    // A message leaves the server (or is remembered as seen) only once it is stored.
    try {
      if (IsNewServerMessage()) {
        ImportServerMessage(kTemp);
        NewMailArrived = true;
      }
    } catch (const std::exception& e) {
      status_.ShowStatusCode(612);
      LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"),
               &status_);
      continue;
    }

    try {
      if (leave) {
        RecordServerMessageId();
      } else {
        if (!LastServerId.isEmpty()) uncommitted_ << LastServerId;
        transport_.ServerMessageNumber = i;
        transport_.DeleteServerMessage();
      }
    } catch (const std::exception& e) {
      status_.ShowStatusCode(612);
      LogError(session_, ErrorText(e), kFetchRoutine, QStringLiteral("0"), QStringLiteral("none"),
               &status_);
    }
  }
  status_.ShowStatusCode(610);
  host_.HideProgress();
}

// ---------------------------------------------------------------- server ids

bool MailRetrieval::IsNewServerMessage() {
  return torvel::IsNewServerMessage(session_, transport_.HeaderText, &LastServerId);
}

void MailRetrieval::RecordServerMessageId() {
  // A file that cannot be written leaves the id unrecorded: the message is fetched
  // again next time, nothing is lost.
  torvel::RecordServerMessageId(session_, LastServerId);
}

// ---------------------------------------------------------------- import

void MailRetrieval::ImportServerMessage(const QString& folder) {
  const QDateTime retrievedAt = Now ? Now() : QDateTime::currentDateTime();
  QString error;
  const QString dir = store_.FolderDir(folder);
  if (!QFileInfo(dir).isDir()) MakePrivateDir(dir);  // temp comes back if it went

  const qint32 n = store_.NextMessageNumber(folder, &error);
  if (n < 0) throw MailError(24, error);

  IndexRecord rec;
  rec.MsgRead = 0;
  rec.MsgDate = ParseMessageDate(transport_.HeaderDate, prompts_, retrievedAt);
  rec.Subject = transport_.HeaderSubject;
  rec.Status = QString();  // three blanks
  // Header fields are looked up by their names: a reply's In-Reply-To is no address,
  // and a subject that mentions a receipt asks for none.
  const QString replyTo = HeaderFieldValue(transport_.HeaderText, QStringLiteral("Reply-To"));
  rec.ReplyAddress = replyTo.isEmpty() ? transport_.HeaderFrom : replyTo;
  rec.Correspondent = transport_.HeaderFrom;
  rec.Secure = session_.Settings.Secure == QLatin1String("True") ? -1 : 0;
  const QString& header = transport_.HeaderText;
  rec.ReadReceiptWanted =
      HeaderFieldValue(header, QStringLiteral("confirm-reading-to")).isEmpty() ? 0 : -1;
  rec.DeliveryReceiptWanted =
      HeaderFieldValue(header, QStringLiteral("return-receipt-to")).isEmpty() ? 0 : -1;
  rec.MsgNumber = static_cast<qint16>(n);

  // The file is written and synced, then its record appended and synced: only then is
  // the message safe.
  const QString path = store_.MessagePath(folder, n);
  transport_.OutputFile = path;
  transport_.WriteMessage(MailTransport::Destination::File);
  if (rec.Secure != 0 && EncodeSecureFile && !EncodeSecureFile(path, &error)) {
    QFile::remove(path);
    throw MailError(24, error);
  }
  if (!store_.AppendIndexRecord(folder, rec, &error)) {
    QFile::remove(path);
    throw MailError(24, error);
  }
}

void MailRetrieval::ImportTempFolder() {
  const QDir dir(store_.FolderDir(kTemp));
  const QStringList files =
      dir.entryList(QStringList{QStringLiteral("*.MSG")}, QDir::Files | QDir::Hidden, QDir::Name);
  const bool applyRules = session_.Settings.ApplyRules == QLatin1String("True");
  for (const QString& file : files) {
    const std::optional<qint32> number = MessageFileNumber(file);
    if (!number) continue;
    if (!applyRules) {
      if (store_.MoveMessage(kInbox, *number, kTemp)) host_.MarkFolderUnread(kInbox);
      continue;
    }

    RuleOutcome rule;
    QString error;
    if (store_.LoadStoredMessage(kTemp, *number, &error))
      rule = search_for_rules(session_, RuleHeaders::Of(transport_), &status_);
    QString dest = rule.Folder;
    std::optional<qint32> moved = store_.MoveMessage(dest, *number, kTemp, &error);
    if (!moved) {
      if (dest == kInbox) {
        prompts_.MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
        continue;
      }
      // The rule names a folder that is gone (renamed or deleted): the Inbox takes the
      // message, and the rule still prints and forwards.
      status_.ShowStatusText(error);
      moved = store_.MoveMessage(kInbox, *number, kTemp);
      if (!moved) continue;
      dest = kInbox;
    }
    host_.MarkFolderUnread(dest);
    const qint32 n = *moved;
    if (rule.Print && PrintMessage) PrintMessage(dest, n);
    if (!rule.Forward.isEmpty() && ForwardOnReceipt && store_.LoadStoredMessage(dest, n))
      ForwardOnReceipt(rule.Forward);
  }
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
