#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace torvel {

// The main window's pictures: one per toolbar key, the paper clip of the status bar's
// Attachment panel and of the attachment list, the program icon and the tray icon in
// its two states. Each comes from the desktop's icon theme where it has one; the
// pictures drawn here and the program icon built in are the fallback.
QIcon ToolbarIcon(const QString& key);
QPixmap PaperClipPixmap();
QIcon AttachmentIcon();
// The window's and the tray's icon: the desktop's "org.torvel.Torvel", else built in.
QIcon ProgramIcon();
QIcon TrayIconPicture(bool newMail);

}  // namespace torvel
