/*
 * Returns the theme icon for the first name the desktop theme knows, otherwise the picture passed
 * in.
 */
#include "shell/windows/ThemeIcon.h"

namespace torvel {

QIcon ThemeIcon(const QStringList& names, const QIcon& builtIn) {
  for (const QString& name : names)
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return builtIn;
}

QIcon ThemeIcon(const QString& name, const QIcon& builtIn) {
  return ThemeIcon(QStringList{name}, builtIn);
}

}  // namespace torvel
