// The seen-id file XUIDL.MSG as it lies on disk, and the id of a header block: any
// bytes read without harm; a recorded id is then known and stands first.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "retrieval/ServerIds.h"
#include "core/Session.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir home;
  static bool ready = [] {
    qputenv("TORVEL_HOME", home.path().toLocal8Bit());
    return true;
  }();
  (void)ready;
  Session s;
  s.CurrentUser = QStringLiteral("fuzz");
  QDir().mkpath(s.UserMailDir());
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    QFile f(ServerIdFilePath(s));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(in);
  }
  (void)RecordedServerIds(s);
  const QString header = QString::fromLatin1(in);
  QString last;
  (void)IsNewServerMessage(s, header, &last);
  const QString id = ServerIdOf(header);
  if (!id.isEmpty()) {
    if (!RecordServerMessageId(s, id)) std::abort();
    const QStringList ids = RecordedServerIds(s);
    if (ids.isEmpty() || ids.first() != id.toLower()) std::abort();
    if (IsNewServerMessage(s, QStringLiteral("X-UIDL: ") + id, &last)) std::abort();
  }
  return 0;
}
