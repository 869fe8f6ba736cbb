/*
 * Prints plain text through a QTextDocument, after a check that the printer can be used, and
 * reports failure as a return value with an optional reason.
 */
#include "reading/windows/Printing.h"

#include <QPrinter>
#include <QTextDocument>

namespace torvel {

bool HasPrinter(const QPrinter& printer) {
  // The name counts only for native output: a PDF printer with an empty printer name still passes.
  return printer.isValid() &&
         !(printer.outputFormat() == QPrinter::NativeFormat && printer.printerName().isEmpty());
}

QString NoPrinterText() {
  return QStringLiteral("No printer is installed.\r\nThe message was not printed.");
}

bool PrintPlainText(QPrinter& printer, const QString& text, QString* error) {
  if (!HasPrinter(printer)) {
    if (error) *error = QStringLiteral("No printer is set up: the message was not printed.");
    return false;
  }
  QString plain = text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QTextDocument doc;
  doc.setPlainText(plain);
  doc.print(&printer);
  // print() returns nothing, so failure is read from the printer's state afterwards.
  if (printer.printerState() == QPrinter::Error) {
    if (error) *error = QStringLiteral("The message could not be printed on %1.")
                            .arg(printer.outputFormat() == QPrinter::PdfFormat
                                     ? printer.outputFileName()
                                     : printer.printerName());
    return false;
  }
  return true;
}

}  // namespace torvel
