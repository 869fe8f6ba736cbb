// The message list shows index records as they are: the records read from any bytes are
// put into the list's model and every cell's text and tooltip is asked for, as the
// window does when it paints and when the pointer rests on a row. A tooltip Qt would
// take as rich text must show exactly the cell's characters: no picture, no link, no
// formatting, and no file or other resource is ever asked for.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <cstdlib>

#include "store/IndexRecord.h"
#include "store/windows/MessageList.h"

using namespace torvel;

namespace {

// Renders rich text as a label or tooltip does, and notes each resource asked for.
class ProbeDocument : public QTextDocument {
 public:
  int loads = 0;

 protected:
  QVariant loadResource(int, const QUrl&) override {
    ++loads;
    return QVariant();
  }
};

// The visible characters of a text (white space and control characters left out, as
// rich text lays them out in its own way).
QString Visible(const QString& text) {
  QString out;
  for (QChar ch : text)
    if (ch.isLetterOrNumber() || ch.isPunct() || ch.isSymbol() || ch.isMark()) out += ch;
  return out;
}

void CheckToolTip(const QString& tip, const QString& shown) {
  if (tip.isEmpty()) return;
  if (!Qt::mightBeRichText(tip)) {
    if (tip != shown) std::abort();
    return;
  }
  ProbeDocument doc;
  doc.setHtml(tip);
  doc.documentLayout()->documentSize();  // pictures are loaded when laid out
  if (doc.loads != 0) std::abort();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isImageFormat() || f.isAnchor() || f.fontWeight() > QFont::Normal) std::abort();
    }
  if (Visible(doc.toPlainText()) != Visible(shown)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One record per 248 bytes; a short rest is padded with blanks.
  QList<IndexRecord> records;
  for (size_t at = 0; at < size && records.size() < 8; at += kIndexRecordSize) {
    QByteArray bytes(reinterpret_cast<const char*>(data + at),
                     static_cast<qsizetype>(std::min<size_t>(kIndexRecordSize, size - at)));
    bytes = bytes.leftJustified(kIndexRecordSize, ' ');
    records << DecodeIndexRecord(bytes);
  }
  MessageListModel model;
  model.SetRecords(records);
  for (int r = 0; r < model.rowCount(); ++r)
    for (int c = 0; c < model.columnCount(); ++c) {
      const QModelIndex i = model.index(r, c);
      const QString shown = model.data(i, Qt::DisplayRole).toString();
      CheckToolTip(model.data(i, Qt::ToolTipRole).toString(), shown);
    }
  return 0;
}
