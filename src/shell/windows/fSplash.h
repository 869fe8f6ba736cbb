#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace torvel {

// The start-up splash: borderless, grey, centred; "TORVEL", "Loading", the version
// and the debug mode. It stays on top of the windows of other programs, and steps
// aside while a dialog of this program is open (the first-start box, the account
// question, the wizard, the log-in window, an error), coming back once the last one
// has closed: a window manager keeps a stay-on-top window above every dialog.
class fSplash : public QWidget {
  Q_OBJECT
 public:
  explicit fSplash(const QString& debugMode, QWidget* parent = nullptr);
  QLabel* lVersion;
  QLabel* lDebug;

  // True while it has stepped aside for a dialog.
  bool SteppedAside() const { return !dialogs_.isEmpty(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QList<QPointer<QWidget>> dialogs_;  // the dialogs open now
};

// "Ver 1.4.0".
QString SplashVersionText();
// "Version  1. 4. 0".
QString AboutVersionText();

}  // namespace torvel
