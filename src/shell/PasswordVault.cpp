#include "shell/PasswordVault.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <sys/prctl.h>

#include "core/Session.h"
#include "shell/SettingsIO.h"
#include "core/UserPrompts.h"
#include "core/SettingsTable.h"
#include "util/VbText.h"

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
  if (!o.finished) return PasswordVault::Result::Unavailable;
  switch (o.error) {
    case QKeychain::NoError: return PasswordVault::Result::Ok;
    case QKeychain::EntryNotFound: return PasswordVault::Result::NotFound;
    // Only these say that the desktop has no keyring to offer.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return PasswordVault::Result::NoKeyring;
    default: return PasswordVault::Result::Unavailable;
  }
}

// Whether the desktop offers a keyring at all: a session bus with a Secret Service (or
// KWallet, which the library also speaks to) running on it or startable through it.
// Without a session bus nothing is tried: that would only make the library start a bus
// of its own. A keyring that is there but locked is there.
bool HaveKeyring() {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QStringList names = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                             QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
  for (const QString& n : names)
    if (bus.interface()->isServiceRegistered(n).value()) return true;
  const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
  if (!startable.isValid()) return false;
  for (const QString& n : names)
    if (startable.value().contains(n)) return true;
  return false;
}


QString PasswordSection(const Session& s) { return s.CurrentUser + QStringLiteral("\\USER INFO"); }

}  // namespace

PasswordVault::Result KeyringVault::Write(const QString& account, const QString& password) {
  if (!HaveKeyring()) return Result::NoKeyring;
  auto* job = new QKeychain::WritePasswordJob(kService);
  job->setInsecureFallback(false);
  job->setKey(account);
  job->setTextData(password);
  return ToResult(*RunJob(job, timeoutMs_));
}

PasswordVault::Result KeyringVault::Read(const QString& account, QString* password) {
  if (!HaveKeyring()) return Result::NoKeyring;
  auto* job = new QKeychain::ReadPasswordJob(kService);
  job->setInsecureFallback(false);
  job->setKey(account);
  auto outcome = RunJob(job, timeoutMs_);
  const Result r = ToResult(*outcome);
  if (r == Result::Ok && password) *password = outcome->text;
  return r;
}

PasswordVault::Result KeyringVault::Remove(const QString& account) {
  if (!HaveKeyring()) return Result::NoKeyring;
  auto* job = new QKeychain::DeletePasswordJob(kService);
  job->setInsecureFallback(false);
  job->setKey(account);
  return ToResult(*RunJob(job, timeoutMs_));
}

namespace {

const QString kTorvel = QStringLiteral("TORVEL");
const QString kPasswordKey = QStringLiteral("Password");

QString StoredText(const Session& s) {
  return s.Store.Read(kTorvel, PasswordSection(s), kPasswordKey, QString());
}

void SetStoredText(Session& s, const QString& text) {
  if (StoredText(s) != text) s.Store.Write(kTorvel, PasswordSection(s), kPasswordKey, text);
}

// Asks (once per log-on of this user) whether the password may stand in the settings
// file when the desktop has no keyring.
bool MayKeepInSettings(Session& s, UserPrompts& prompts) {
  if (s.ScrambledPasswordAnswer.first == s.CurrentUser && !s.CurrentUser.isEmpty())
    return s.ScrambledPasswordAnswer.second;
  const bool yes =
      prompts.MsgBox(QStringLiteral("There is no keyring on this desktop to keep your password in.") + CRLF +
                         QStringLiteral("Should TORVEL remember it in its settings file instead?") + CRLF +
                         QStringLiteral("It is stored there scrambled, not encrypted: anyone who can "
                                        "read that file can recover it.") + CRLF,
                     QStringLiteral("TORVEL - Remember Password"), Buttons::YesNo,
                     Icon::Question) == Answer::Yes;
  s.ScrambledPasswordAnswer = {s.CurrentUser, yes};
  return yes;
}

}  // namespace

void ForgetUserPassword(Session& session) {
  const QString stored = StoredText(session);
  if (stored.isEmpty()) return;
  if (stored == KeyringMarker) SessionVault(session).Remove(session.CurrentUser);
  SetStoredText(session, QString());
}

void StoreUserPassword(Session& session, UserPrompts& prompts, const QString& password) {
  if (!IsYes(session.Settings.RememberPassword)) {
    ForgetUserPassword(session);
    return;
  }
  const QString pw = password.trimmed();
  KeepPasswordOutOfCoreDumps();
  switch (SessionVault(session).Write(session.CurrentUser, pw)) {
    case PasswordVault::Result::Ok:
      SetStoredText(session, KeyringMarker);
      return;
    case PasswordVault::Result::NoKeyring: {
      const QString scrambled = EncodePassword(session, pw);
      if (StoredText(session) == scrambled) return;  // kept there already, with consent
      SetStoredText(session, MayKeepInSettings(session, prompts) ? scrambled : QString());
      return;
    }
    case PasswordVault::Result::NotFound:
    case PasswordVault::Result::Unavailable:
      // Nothing is kept: no password of an earlier time stays behind in the settings,
      // and the next log-on asks for it.
      if (StoredText(session) != KeyringMarker) SetStoredText(session, QString());
      return;
  }
}

QString ReadStoredPassword(Session& session, UserPrompts& prompts, bool* known) {
  if (known) *known = true;
  const QString stored = StoredText(session);
  if (stored == KeyringMarker) {
    QString pw;
    if (SessionVault(session).Read(session.CurrentUser, &pw) == PasswordVault::Result::Ok) {
      KeepPasswordOutOfCoreDumps();
      return pw.leftJustified(30, QLatin1Char(' '));
    }
    if (known) *known = false;
    return QString(30, QLatin1Char(' '));
  }
  if (stored.isEmpty()) {
    if (known) *known = false;
    return QString(30, QLatin1Char(' '));
  }
  KeepPasswordOutOfCoreDumps();
  return DecodePassword(session, prompts, stored);
}

void KeepPasswordOutOfCoreDumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

PasswordVault& SessionVault(Session& session) {
  if (!session.Vault) session.Vault = std::make_shared<KeyringVault>();
  return *session.Vault;
}

}  // namespace torvel
