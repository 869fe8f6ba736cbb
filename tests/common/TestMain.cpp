#include "common/TestMain.h"

namespace torvel::test {

void UseFreshHome(const QString& root) {
  QDir(root).mkpath(QStringLiteral("home"));
  QDir(root).mkpath(QStringLiteral("config"));
  qputenv("TORVEL_HOME", QFile::encodeName(root + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
}

void ResetHome() {
  for (const char* var : {"TORVEL_HOME", "XDG_CONFIG_HOME"}) {
    QDir d(QFile::decodeName(qgetenv(var)));
    d.removeRecursively();
    d.mkpath(QStringLiteral("."));
  }
}

}  // namespace torvel::test
