#include "common/TestMain.h"

namespace torvel::test {

void UseFreshHome(const QString& root) {
  QDir(root).mkpath(QStringLiteral("home"));
  QDir(root).mkpath(QStringLiteral("config"));
  qputenv("TORVEL_HOME", QFile::encodeName(root + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
  // The user's own keyring stays out of reach; only a test run inside its own private
  // keyring session (tests/shell/with-keyring.sh) keeps its bus.
  if (qEnvironmentVariable("TORVEL_EXPECT_KEYRING") != QLatin1String("1"))
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void ResetHome() {
  for (const char* var : {"TORVEL_HOME", "XDG_CONFIG_HOME"}) {
    QDir d(QFile::decodeName(qgetenv(var)));
    d.removeRecursively();
    d.mkpath(QStringLiteral("."));
  }
}

}  // namespace torvel::test
