#pragma once
#include <QList>
#include <QString>
#include <functional>

namespace torvel {

class MailStore;
class Session;

// Plays a sound file without waiting for it. The program's player runs the desktop's
// own command-line player; tests give one that records.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing the file; false when it could not be started.
  virtual bool Play(const QString& path) = 0;
};

// Runs the first of "paplay", "pw-play" and "aplay" found on the PATH, detached.
class CommandSoundPlayer : public SoundPlayer {
 public:
  bool Play(const QString& path) override;
};

// New mail: the tray icon's notify state, then the "New Mail Sound" file when "Play
// Mail Sound" is "True" (a relative path is taken below ProgramDir). A file that is
// missing, or a player that cannot start, gives the system's default sound instead.
// notify and systemSound may be empty.
void PlayNewMailSound(const Session& s, SoundPlayer& player, const std::function<void()>& notify,
                      const std::function<void()>& systemSound);

// One mail item of the tray menu.
struct TrayMailEntry {
  QString Subject;  // trimmed
  qint32 Number = 0;
};
// The .CON record files of the "Tray Folder" in directory order: with "Tray Read Only"
// "True" those whose record is unread, else all. Unreadable files are skipped.
QList<TrayMailEntry> TrayMailList(const MailStore& store);
// The tray menu's captions for the list: the subjects, or "(no new mail)" alone.
QStringList TrayMailCaptions(const QList<TrayMailEntry>& entries);

// One row of the New Mail Received window.
struct ReceivedRow {
  QString Sender, Subject, Date;
  qint32 Number = 0;
};
// Every message file of temp in directory order, each read as a message of its own (a
// file that cannot be read gives a row with its number only).
QList<ReceivedRow> ReceivedMail(const MailStore& store);

}  // namespace torvel
