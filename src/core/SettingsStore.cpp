/*
 * Keeps text values in one INI file per application and finds sections and keys whatever their
 * letter case. Each access first turns the given names into the spelling already stored, so a
 * different case reaches the same value instead of adding a second one. Reads open the file
 * directly. Changes go through ChangeFile, which takes one function that edits a scratch copy and
 * one that checks the result, and replaces the real file only when the check agrees.
 */
#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <functional>

#include "util/SafeFile.h"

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

// Accepts both separators and drops empty parts, so a leading or doubled backslash adds no
// nameless level: \SERVER gives one part, bob\SERVER two.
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
    // Each level is looked up inside the groups resolved so far; for the first part the path is
    // empty, which lists the top level. An exact match wins over one that differs in case.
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

// Backslashes in a key open groups as well: section bob\FOLDERS with key Inbox\Family resolves to
// the group bob/FOLDERS/Inbox and the key Family.
QString ResolveKey(QSettings& s, const QString& section, const QString& key) {
  QStringList parts = SplitPath(section);
  QStringList keyParts = SplitPath(key);
  // A key that is empty or made of separators alone splits into nothing; it is put back whole so
  // that takeLast has an element to take.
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

// Limits the directory and the file to their owner before every change, and creates an empty file
// on first use, so that ChangeFile has something to read.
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

// Changes the file through a scratch copy beside it: QSettings writes the copy, the copy
// is read back (a write that failed unseen leaves it short), and only then does the
// copy's text replace the file, written and synced by SafeWriteFile. A failure leaves
// the file as it was and names the reason in *error.
bool ChangeFile(const QString& file, const std::function<void(QSettings&)>& edit,
                const std::function<bool(QSettings&)>& written, QString* error) {
  EnsurePrivateFile(file);
  QFile current(file);
  if (!current.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot read %1: %2").arg(file, current.errorString());
    return false;
  }
  const QByteArray before = current.readAll();
  current.close();
  const QString scratch = file + QStringLiteral(".new");
  // Its destructor clears away the scratch copy and the lock file beside it on every way out of
  // the function, early failures included.
  struct Remove {
    QString path;
    ~Remove() {
      QFile::remove(path);
      QFile::remove(path + QStringLiteral(".lock"));
    }
  } removeScratch{scratch};
  if (!SafeWriteFile(scratch, before, error, true)) return false;
  {
    QSettings s(scratch, QSettings::IniFormat);
    edit(s);
    // QSettings reports only a status, so errno is cleared first and read right after sync to find
    // the reason. If it is still 0, EIO is named instead, as the text for 0 would speak of
    // success.
    errno = 0;
    s.sync();
    const int err = errno;
    if (s.status() != QSettings::NoError) {
      if (error)
        *error = QStringLiteral("Cannot write %1: %2")
                     .arg(file, QString::fromLocal8Bit(std::strerror(err ? err : EIO)));
      return false;
    }
  }
  {
    // Opened after the block above has ended, so the editing QSettings is gone before the copy is
    // checked.
    QSettings check(scratch, QSettings::IniFormat);
    if (check.status() != QSettings::NoError || !written(check)) {
      if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(EIO)));
      return false;
    }
  }
  QFile done(scratch);
  if (!done.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot read %1: %2").arg(scratch, done.errorString());
    return false;
  }
  return SafeWriteFile(file, done.readAll(), error, true);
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
  // Only a missing key gives the default; a value stored as empty text comes back empty.
  if (!v.isValid()) return def;
  return v.toString();
}

bool SettingsStore::Write(const QString& app, const QString& section, const QString& key,
                          const QString& value, QString* error) {
  return WriteAll(app, {{section, key, value}}, error);
}

bool SettingsStore::WriteAll(const QString& app, const QList<Entry>& entries, QString* error) {
  const QString file = FileFor(app);
  // Both variables are filled by the edit function and read by the check, which relies on
  // ChangeFile running them in that order.
  QStringList keys;
  qsizetype all = 0;
  return ChangeFile(
      file,
      [&](QSettings& s) {
        for (const Entry& e : entries) {
          // Resolved just before each value is set, so a later entry finds the groups and keys
          // that earlier ones in the same call have created.
          keys << ResolveKey(s, e.section, e.key);
          s.setValue(keys.last(), e.value);
        }
        all = s.allKeys().size();
      },
      [&](QSettings& s) {
        // The count of all keys shows whether values outside this call were lost; the loop then
        // compares each entry. Two entries for the same key with different values cannot both
        // match, so such a call fails and leaves the file as it was.
        if (s.allKeys().size() != all) return false;
        for (qsizetype i = 0; i < entries.size(); ++i)
          if (s.value(keys.at(i)).toString() != entries.at(i).value) return false;
        return true;
      },
      error);
}

QList<SettingsStore::Entry> SettingsStore::ReadSection(const QString& app,
                                                      const QString& section) const {
  QSettings s(FileFor(app), QSettings::IniFormat);
  const QString group = ResolveGroup(s, SplitPath(section));
  QList<Entry> out;
  // An empty section name yields nothing rather than the contents of the whole file.
  if (group.isEmpty()) return out;
  s.beginGroup(group);
  const QStringList keys = s.allKeys();
  for (const QString& k : keys) {
    // Key names here are relative to the group. For section bob, SERVER/POP3 gives the key POP3,
    // and the rest is joined behind the group as bob\SERVER.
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
  QString group;
  {
    QSettings s(file, QSettings::IniFormat);
    group = ResolveGroup(s, SplitPath(section));
  }
  // This stop is essential: QSettings takes remove with an empty name as an order to remove
  // everything in the current group, which here would be the whole file.
  if (group.isEmpty()) return;
  qsizetype left = 0;
  ChangeFile(
      file,
      [&](QSettings& s) {
        s.remove(group);
        left = s.allKeys().size();
      },
      [&](QSettings& s) { return s.allKeys().size() == left; }, nullptr);
}

QStringList SettingsStore::Sections(const QString& app) const {
  QSettings s(FileFor(app), QSettings::IniFormat);
  return s.childGroups();
}

}  // namespace torvel
