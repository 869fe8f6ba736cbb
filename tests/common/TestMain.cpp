#include "common/TestMain.h"

namespace torvel::test {

namespace {
// The program uses a data directory only when nobody else can write to it: the test
// homes are the user's alone, as a real one is.
void MakeOwnDir(const QString& path) {
  QDir().mkpath(path);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
}  // namespace

void UseFreshHome(const QString& root) {
  MakeOwnDir(root + QStringLiteral("/home"));
  MakeOwnDir(root + QStringLiteral("/config"));
  qputenv("TORVEL_HOME", QFile::encodeName(root + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
  // The user's own keyring stays out of reach; only a test run inside its own private
  // bus session (tests/shell/with-keyring.sh, with-bare-bus.sh) keeps its bus.
  if (qEnvironmentVariableIsEmpty("TORVEL_EXPECT_KEYRING"))
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void ResetHome() {
  for (const char* var : {"TORVEL_HOME", "XDG_CONFIG_HOME"}) {
    QDir d(QFile::decodeName(qgetenv(var)));
    d.removeRecursively();
    MakeOwnDir(d.absolutePath());
  }
}

}  // namespace torvel::test
