#pragma once
// A logged-in user with a fresh mail tree, and the doubles a retrieval talks to.
#include <QDir>
#include <QFile>
#include <QHash>

#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "retrieval/Retrieval.h"
#include "shell/PasswordVault.h"
#include "core/Session.h"
#include "core/StatusPanel.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"

namespace torvel::test {

// A keyring in memory.
class MemoryVault : public PasswordVault {
 public:
  QHash<QString, QString> entries;
  Result Write(const QString& a, const QString& p) override {
    entries[a] = p;
    return Result::Ok;
  }
  Result Read(const QString& a, QString* p) override {
    if (!entries.contains(a)) return Result::NotFound;
    *p = entries.value(a);
    return Result::Ok;
  }
  Result Remove(const QString& a) override {
    return entries.remove(a) ? Result::Ok : Result::NotFound;
  }
};

// The status panel as a record of every text shown, in order.
class RecordingStatus : public StatusPanel {
 public:
  QStringList shown;  // "code N" for codes, the text otherwise
  QString text;
  void ShowStatusCode(int code) override {
    shown << QStringLiteral("code %1").arg(code);
    text = QString::number(code);
  }
  void ShowStatusText(const QString& t) override {
    shown << t;
    text = t;
  }
  void SetText(const QString& t) override {
    shown << t;
    text = t;
  }
  QString Text() const override { return text; }
  QStringList Codes() const {
    QStringList codes;
    for (const QString& s : shown)
      if (s.startsWith(QLatin1String("code "))) codes << s.mid(5);
    return codes;
  }
};

// The main window as a retrieval sees it: records the calls.
class RecordingHost : public RetrievalHost {
 public:
  QStringList calls;
  bool checkTimer = false;
  void ShowProgress() override { calls << QStringLiteral("ShowProgress"); }
  void HideProgress() override { calls << QStringLiteral("HideProgress"); }
  void SelectFolder(const QString& f) override { calls << QStringLiteral("SelectFolder ") + f; }
  void FillMessageList(const QString& f) override { calls << QStringLiteral("FillMessageList ") + f; }
  void MarkFolderUnread(const QString& f) override { calls << QStringLiteral("MarkFolderUnread ") + f; }
  void SetCheckTimer(bool on) override {
    checkTimer = on;
    calls << (on ? QStringLiteral("CheckTimer on") : QStringLiteral("CheckTimer off"));
  }
  // The features a retrieval calls into, recorded apart from the window calls above.
  int notified = 0, newMailWindows = 0;
  QStringList printed, forwarded;  // "folder number" / "folder number address"
  QDateTime now;                   // the retrieval's clock; invalid: the real time
  void NotifyNewMail() override { ++notified; }
  void ShowNewMailWindow() override { ++newMailWindows; }
  void PrintMessage(const QString& folder, qint32 n) override {
    printed << folder + QLatin1Char(' ') + QString::number(n);
  }
  void ForwardReceived(const QString& folder, qint32 n, const QString& address) override {
    forwarded << folder + QLatin1Char(' ') + QString::number(n) + QLatin1Char(' ') + address;
  }
  QDateTime Now() override { return now.isValid() ? now : QDateTime::currentDateTime(); }
};

// A fresh installation with one user "tester" and the standard folders; the working
// directory is a fresh one too (Error.Log goes beside the data).
struct UserFixture {
  Session session;
  ScriptedPrompts prompts;
  MailStore store{session, prompts};

  explicit UserFixture(const QString& user = QStringLiteral("tester")) {
    ResetHome();
    session.Vault = std::make_shared<MemoryVault>();
    session.CurrentUser = user;
    session.Authenticated = QStringLiteral("True");
    const QString root = session.UserMailDir();
    QDir().mkpath(root);
    for (const QString& f : kStandardFolders) QDir(root).mkdir(f);
    WriteBytes(root + QStringLiteral("/.hidden"), "Attachment\n");
    const QString work = Session::ProgramDir() + QStringLiteral("/work");
    QDir().mkpath(work);
    QDir::setCurrent(work);
  }

  QString Root() const { return session.UserMailDir(); }
  QString ErrorLog() const {
    return QString::fromUtf8(ReadBytes(Session::ProgramDir() + QStringLiteral("/Error.Log")));
  }
};

}  // namespace torvel::test
