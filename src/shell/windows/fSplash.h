#pragma once
#include <QWidget>

class QLabel;

namespace torvel {

// The start-up splash: borderless, grey, centred; "TORVEL", "Loading", the version
// and the debug mode.
class fSplash : public QWidget {
  Q_OBJECT
 public:
  explicit fSplash(const QString& debugMode, QWidget* parent = nullptr);
  QLabel* lVersion;
  QLabel* lDebug;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// "Ver 1.4.0".
QString SplashVersionText();
// "Version  1. 4. 0".
QString AboutVersionText();

}  // namespace torvel
