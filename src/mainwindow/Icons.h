#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace torvel {

// The main window's pictures, drawn at run time: one per toolbar key, the paper clip
// of the status bar's Attachment panel, and the tray icon in its two states.
QIcon ToolbarIcon(const QString& key);
QPixmap PaperClipPixmap();
QIcon TrayIconPicture(bool newMail);
QIcon ProgramIcon();

}  // namespace torvel
