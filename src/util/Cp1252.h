#pragma once
#include <QByteArray>
#include <QString>

namespace torvel {

// The single-byte character set of every stored text field (index records, rules,
// address book): Windows-1252. Characters it cannot hold become '?'.
QString FromCp1252(const QByteArray& bytes);
QByteArray ToCp1252(const QString& text);

// A fixed-width field: text converted, cut to width and padded with blanks.
QByteArray ToCp1252Field(const QString& text, int width);
// A stored field converted and trimmed of blanks at both ends.
QString FromCp1252Field(const char* data, int width);

}  // namespace torvel
