#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("torvel"));
  QLabel label(QStringLiteral("TORVEL"));
  label.show();
  return app.exec();
}
