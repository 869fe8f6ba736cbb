#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace torvel {

// The system settings store: text values addressed by application, section and key.
// Backed by one INI file per application ("TORVEL", "PostHaven") in the per-user
// configuration directory (XDG_CONFIG_HOME moves it). Section names hold backslashes
// that open sub-sections; keys may hold backslashes too (folder paths such as
// Inbox\Family). Application, section and key names match without regard to letter
// case. Every write reaches the disk before it returns (written through a scratch
// file and renamed), and the files are readable by their owner only.
class SettingsStore {
 public:
  // The directory holding the INI files.
  static QString Directory();

  QString Read(const QString& app, const QString& section, const QString& key,
               const QString& def) const;
  // False when the file could not be written (it is then as it was), with the reason
  // in *error.
  bool Write(const QString& app, const QString& section, const QString& key,
             const QString& value, QString* error = nullptr);
  // Several values of one application in one write to disk: all of them or, after a
  // crash, none.
  struct Entry {
    QString section, key, value;
  };
  bool WriteAll(const QString& app, const QList<Entry>& entries, QString* error = nullptr);
  // Every key below section, its sub-sections included: each entry's section is the
  // full section path as stored (for example bob\SERVER), its key the last name.
  QList<Entry> ReadSection(const QString& app, const QString& section) const;
  // Removes the section with every key and every sub-section below it.
  void DeleteSection(const QString& app, const QString& section);
  // The names of the application's top-level sections as stored.
  QStringList Sections(const QString& app) const;
};

}  // namespace torvel
