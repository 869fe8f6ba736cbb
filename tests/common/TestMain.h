#pragma once
// A test main that gives every test executable its own empty data root and
// settings location, so that no test ever touches the real user's mail or settings.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace torvel::test {

// Points TORVEL_HOME and XDG_CONFIG_HOME at fresh directories inside root.
void UseFreshHome(const QString& root);
// Empties TORVEL_HOME and the settings directory: a fresh installation.
void ResetHome();

}  // namespace torvel::test

#define TORVEL_TEST_MAIN(TestClass)                                          \
  int main(int argc, char** argv) {                                          \
    QTemporaryDir torvelTestRoot;                                            \
    torvel::test::UseFreshHome(torvelTestRoot.path());                       \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                      \
      qputenv("QT_QPA_PLATFORM", "offscreen");                               \
    QApplication app(argc, argv);                                            \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                 \
    TestClass tc;                                                            \
    QTEST_SET_MAIN_SOURCE_PATH                                               \
    return QTest::qExec(&tc, argc, argv);                                    \
  }
