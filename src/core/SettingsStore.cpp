#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace torvel {

namespace {

QString FileFor(const QString& app) {
  // Application names match without regard to case: the file carries the name in
  // the case the program first wrote it; lookups try the known spellings.
  const QString dir = SettingsStore::Directory();
  QString name = app;
  if (app.compare(QLatin1String("TORVEL"), Qt::CaseInsensitive) == 0) name = QStringLiteral("TORVEL");
  if (app.compare(QLatin1String("PostHaven"), Qt::CaseInsensitive) == 0) name = QStringLiteral("PostHaven");
  return dir + QLatin1Char('/') + name + QStringLiteral(".ini");
}

QStringList SplitPath(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return t.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Walks the groups of s without regard to case; missing groups keep the case given.
// Returns the group path as stored (components joined by '/').
QString ResolveGroup(QSettings& s, const QStringList& parts) {
  QStringList resolved;
  for (const QString& p : parts) {
    s.beginGroup(resolved.join(QLatin1Char('/')));
    const QStringList groups = s.childGroups();
    s.endGroup();
    QString found = p;
    for (const QString& g : groups) {
      if (g == p) { found = g; break; }
      if (g.compare(p, Qt::CaseInsensitive) == 0) found = g;
    }
    resolved << found;
  }
  return resolved.join(QLatin1Char('/'));
}

QString ResolveKey(QSettings& s, const QString& section, const QString& key) {
  QStringList parts = SplitPath(section);
  QStringList keyParts = SplitPath(key);
  if (keyParts.isEmpty()) keyParts << key;
  const QString last = keyParts.takeLast();
  parts += keyParts;
  const QString group = ResolveGroup(s, parts);
  s.beginGroup(group);
  const QStringList keys = s.childKeys();
  s.endGroup();
  QString found = last;
  for (const QString& k : keys) {
    if (k == last) { found = k; break; }
    if (k.compare(last, Qt::CaseInsensitive) == 0) found = k;
  }
  return group.isEmpty() ? found : group + QLatin1Char('/') + found;
}

void EnsurePrivateFile(const QString& path) {
  QDir().mkpath(SettingsStore::Directory());
  QFile::setPermissions(SettingsStore::Directory(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!QFile::exists(path)) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.close();
  }
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

QString SettingsStore::Directory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/torvel");
}

QString SettingsStore::Read(const QString& app, const QString& section, const QString& key,
                            const QString& def) const {
  QSettings s(FileFor(app), QSettings::IniFormat);
  const QVariant v = s.value(ResolveKey(s, section, key));
  if (!v.isValid()) return def;
  return v.toString();
}

void SettingsStore::Write(const QString& app, const QString& section, const QString& key,
                          const QString& value) {
  const QString file = FileFor(app);
  EnsurePrivateFile(file);
  QSettings s(file, QSettings::IniFormat);
  s.setValue(ResolveKey(s, section, key), value);
  s.sync();
}

void SettingsStore::WriteAll(const QString& app, const QList<Entry>& entries) {
  const QString file = FileFor(app);
  EnsurePrivateFile(file);
  QSettings s(file, QSettings::IniFormat);
  for (const Entry& e : entries) s.setValue(ResolveKey(s, e.section, e.key), e.value);
  s.sync();
}

QList<SettingsStore::Entry> SettingsStore::ReadSection(const QString& app,
                                                      const QString& section) const {
  QSettings s(FileFor(app), QSettings::IniFormat);
  const QString group = ResolveGroup(s, SplitPath(section));
  QList<Entry> out;
  if (group.isEmpty()) return out;
  s.beginGroup(group);
  const QStringList keys = s.allKeys();
  for (const QString& k : keys) {
    QStringList parts = k.split(QLatin1Char('/'));
    const QString key = parts.takeLast();
    parts.prepend(group.split(QLatin1Char('/')).join(QLatin1Char('\\')));
    out.append({parts.join(QLatin1Char('\\')), key, s.value(k).toString()});
  }
  s.endGroup();
  return out;
}

void SettingsStore::DeleteSection(const QString& app, const QString& section) {
  const QString file = FileFor(app);
  EnsurePrivateFile(file);
  QSettings s(file, QSettings::IniFormat);
  const QString group = ResolveGroup(s, SplitPath(section));
  if (group.isEmpty()) return;
  s.remove(group);
  s.sync();
}

QStringList SettingsStore::Sections(const QString& app) const {
  QSettings s(FileFor(app), QSettings::IniFormat);
  return s.childGroups();
}

}  // namespace torvel
