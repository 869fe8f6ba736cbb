#include "reading/HtmlText.h"

#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace torvel {

namespace {

// A document that never loads a resource.
class InertDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

}  // namespace

QString HtmlToText(const QString& html) {
  InertDocument doc;
  doc.setHtml(html);
  QString text = doc.toPlainText();
  text.remove(QChar::ObjectReplacementCharacter);  // images
  // Blanks left at the ends of lines by the layout of the HTML source.
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines) {
    qsizetype end = l.size();
    while (end > 0 && l[end - 1].isSpace()) --end;
    l.truncate(end);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace torvel
