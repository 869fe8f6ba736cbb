/*
 * Builds each data path anew on every call, from TORVEL_HOME or, when that is unset or empty, the
 * per-user location, so a change of CurrentUser takes effect at once.
 */
#include "core/Session.h"

#include <QStandardPaths>

#include "util/SafeFile.h"

namespace torvel {

QString Session::ProgramDir() {
  const QByteArray env = qgetenv("TORVEL_HOME");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString Session::UserMailDir() const {
  return ResolvePathNoCase(ProgramDir(), QStringLiteral("Mail/") + CurrentUser);
}

QString Session::FolderDir(const QString& folder) const {
  return ResolvePathNoCase(UserMailDir(), folder);
}

}  // namespace torvel
