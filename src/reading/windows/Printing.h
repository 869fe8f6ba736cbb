#pragma once
#include <QString>

class QPrinter;

namespace torvel {

// Prints a plain text (lines ending in CRLF) on printer, page after page. False, with a
// reason for the status panel, when there is no printer or printing failed.
bool PrintPlainText(QPrinter& printer, const QString& text, QString* error = nullptr);

}  // namespace torvel
