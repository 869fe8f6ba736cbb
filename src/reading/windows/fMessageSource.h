#pragma once
#include <QWidget>

class QPlainTextEdit;

namespace torvel {

// The "Message Source" window: the raw text of a message in one borderless text box
// that fills the window, with both scroll bars, a grey background and 9.75-point
// Courier New. The text may be edited there; it is never saved. Not modal.
class fMessageSource : public QWidget {
  Q_OBJECT
 public:
  explicit fMessageSource(QWidget* parent = nullptr);

  QPlainTextEdit* sSource = nullptr;

  // Puts the text into the box (scrolled to its start) and shows the window.
  void ShowSource(const QString& text);
};

}  // namespace torvel
