#pragma once
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace torvel {

// The help window: the help file TORVEL.HLP of the program's directory (an HTML text),
// or the program's own copy of it when the directory has none, opened at its contents.
// Nothing the document refers to outside itself is loaded.
class fHelp : public QWidget {
  Q_OBJECT
 public:
  explicit fHelp(QWidget* parent = nullptr);

  QTextBrowser* hText = nullptr;

  // Loads the help file and shows its contents page.
  void ShowContents();
  // Where the help was read from: the file's path, or "" for the built-in copy.
  QString Source() const { return source_; }

 private:
  QString source_;
};

// The built-in help document.
QString BuiltInHelp();

}  // namespace torvel
