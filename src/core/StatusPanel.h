#pragma once
#include <QString>

namespace torvel {

// The status panel of the main window ("Status", second panel of the status bar).
// Status texts stand for two seconds and then give way to the idle text (OfflineText).
class StatusPanel {
 public:
  virtual ~StatusPanel() = default;
  // The table's text for code, for two seconds (restarts the timer).
  virtual void ShowStatusCode(int code) = 0;
  // A free text for two seconds (a running timer is not restarted).
  virtual void ShowStatusText(const QString& text) = 0;
  // Sets the panel's text without touching the timer.
  virtual void SetText(const QString& text) = 0;
  virtual QString Text() const = 0;
};

}  // namespace torvel
