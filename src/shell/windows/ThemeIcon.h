#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>

namespace torvel {

// An icon of the desktop's icon theme under a freedesktop name ("mail-send",
// "document-print", ...), so that Torvel looks like the rest of the desktop; the
// program's own picture when the theme has none of the names (or there is no theme).
// Names are tried in order: give the common name first and older ones after it.
QIcon ThemeIcon(const QStringList& names, const QIcon& builtIn);
QIcon ThemeIcon(const QString& name, const QIcon& builtIn);

}  // namespace torvel
