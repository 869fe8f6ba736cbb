#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace torvel {

// "About Torvel", modal, centred over the main window.
class fAbout : public QDialog {
  Q_OBJECT
 public:
  explicit fAbout(QWidget* parent = nullptr);
  QLabel* lVersion;
  QPushButton* button_ok;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace torvel
