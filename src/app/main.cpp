#include <QApplication>

#include "addressbook/windows/AddressWindows.h"
#include "mainwindow/Application.h"
#include "mainwindow/Icons.h"
#include "mainwindow/fMailBox.h"
#include "shell/windows/AppShellWindows.h"
#include "shell/windows/DialogPrompts.h"
#include "core/Session.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("torvel"));
  QApplication::setOrganizationName(QStringLiteral("torvel"));
  // The desktop's menu entry (and icon) of the program, installed from data/.
  QApplication::setDesktopFileName(QStringLiteral("org.torvel.Torvel"));
  QApplication::setWindowIcon(torvel::ProgramIcon());
  // Minimised, the main window hides behind its tray icon; the program ends only
  // through its own closing steps.
  QApplication::setQuitOnLastWindowClosed(false);

  torvel::Session session;
  torvel::DialogPrompts prompts;
  torvel::AddAddressDialog addAddress(session);
  prompts.SetAddAddressWindow(&addAddress);
  torvel::AppShellWindows windows(session, prompts);
  torvel::SingleInstance instance;
  torvel::Application program(session, prompts, windows);
  if (!program.Start(QApplication::arguments(), instance)) return 0;
  prompts.SetParent(program.MainWindow());
  return app.exec();
}
