#include "shell/PasswordVault.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

#include "core/Session.h"
#include "shell/SettingsIO.h"
#include "core/UserPrompts.h"

namespace torvel {

const QString KeyringMarker = QStringLiteral("<keyring>");

namespace {

const QString kService = QStringLiteral("Torvel");

// Runs a keychain job and waits for it in a local event loop, at most timeoutMs.
// A job that does not finish in time is left to finish (and delete itself) later.
struct JobOutcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
};

std::shared_ptr<JobOutcome> RunJob(QKeychain::Job* job, int timeoutMs) {
  auto outcome = std::make_shared<JobOutcome>();
  QEventLoop loop;
  QPointer<QEventLoop> loopGuard(&loop);
  job->setAutoDelete(true);
  QObject::connect(job, &QKeychain::Job::finished, job, [outcome, loopGuard](QKeychain::Job* j) {
    outcome->finished = true;
    outcome->error = j->error();
    if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) outcome->text = r->textData();
    if (loopGuard) loopGuard->quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  job->start();
  if (!outcome->finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return outcome;
}

PasswordVault::Result ToResult(const JobOutcome& o) {
  if (!o.finished) return PasswordVault::Result::Unreachable;
  switch (o.error) {
    case QKeychain::NoError: return PasswordVault::Result::Ok;
    case QKeychain::EntryNotFound: return PasswordVault::Result::NotFound;
    default: return PasswordVault::Result::Unreachable;
  }
}

// Without a session bus there is no keyring to reach; trying would only make the
// library start a bus of its own.
bool HaveSessionBus() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

PasswordVault& VaultOf(Session& s) {
  if (!s.Vault) s.Vault = std::make_shared<KeyringVault>();
  return *s.Vault;
}

QString PasswordSection(const Session& s) { return s.CurrentUser + QStringLiteral("\\USER INFO"); }

}  // namespace

PasswordVault::Result KeyringVault::Write(const QString& account, const QString& password) {
  if (!HaveSessionBus()) return Result::Unreachable;
  auto* job = new QKeychain::WritePasswordJob(kService);
  job->setInsecureFallback(false);
  job->setKey(account);
  job->setTextData(password);
  return ToResult(*RunJob(job, timeoutMs_));
}

PasswordVault::Result KeyringVault::Read(const QString& account, QString* password) {
  if (!HaveSessionBus()) return Result::Unreachable;
  auto* job = new QKeychain::ReadPasswordJob(kService);
  job->setInsecureFallback(false);
  job->setKey(account);
  auto outcome = RunJob(job, timeoutMs_);
  const Result r = ToResult(*outcome);
  if (r == Result::Ok && password) *password = outcome->text;
  return r;
}

PasswordVault::Result KeyringVault::Remove(const QString& account) {
  if (!HaveSessionBus()) return Result::Unreachable;
  auto* job = new QKeychain::DeletePasswordJob(kService);
  job->setInsecureFallback(false);
  job->setKey(account);
  return ToResult(*RunJob(job, timeoutMs_));
}

void StoreUserPassword(Session& session, const QString& password) {
  const QString pw = password.trimmed();
  QString stored;
  if (VaultOf(session).Write(session.CurrentUser, pw) == PasswordVault::Result::Ok)
    stored = KeyringMarker;
  else
    stored = EncodePassword(session, pw);
  session.Store.Write(QStringLiteral("TORVEL"), PasswordSection(session), QStringLiteral("Password"),
                      stored);
}

QString ReadStoredPassword(Session& session, UserPrompts& prompts, bool* known) {
  if (known) *known = true;
  const QString stored = session.Store.Read(QStringLiteral("TORVEL"), PasswordSection(session),
                                            QStringLiteral("Password"), QString(30, QLatin1Char('.')));
  if (stored == KeyringMarker) {
    QString pw;
    if (VaultOf(session).Read(session.CurrentUser, &pw) == PasswordVault::Result::Ok)
      return pw.leftJustified(30, QLatin1Char(' '));
    if (known) *known = false;
    return QString(30, QLatin1Char(' '));
  }
  return DecodePassword(session, prompts, stored);
}

}  // namespace torvel
