#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace torvel {

// The transfer progress window: a label and a bar (0 to 100), not modal, centred over
// the main window whenever it is shown or activated.
class fProgress : public QDialog {
  Q_OBJECT
 public:
  explicit fProgress(QWidget* mainWindow = nullptr);
  QLabel* pLabel;
  QProgressBar* ProgressBar1;

  // The transport's Progress(done, total): the bar shows done / total * 100.
  void SetProgress(qint64 done, qint64 total);

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  QPointer<QWidget> main_;
};

}  // namespace torvel
