#pragma once
#include <QString>

class QPrinter;

namespace torvel {

// Whether printer can print: a file, or a printer of the system that is set up.
bool HasPrinter(const QPrinter& printer);
// What the user is told when he prints and no printer is installed.
QString NoPrinterText();

// Prints a plain text (lines ending in CRLF) on printer, page after page. False, with a
// reason for the status panel, when there is no printer or printing failed.
bool PrintPlainText(QPrinter& printer, const QString& text, QString* error = nullptr);

}  // namespace torvel
