// The main window's icons: from the desktop's icon theme under their freedesktop names
// where the theme has them (in the order of the names), the built-in pictures where it
// has not or there is no theme; the program icon built in at every installed size.
#include <QImage>
#include <QTemporaryDir>

#include "common/TestMain.h"
#include "mainwindow/Icons.h"
#include "shell/windows/ThemeIcon.h"

using namespace torvel;

namespace {

const char* const kKeys[] = {"retreive", "send", "new", "reply", "replyall",
                             "forward", "address", "delete", "print"};

// A theme "TorvelTest" in root with one 16-pixel action picture per name.
void MakeTheme(const QString& root, const QStringList& names) {
  const QString dir = root + QStringLiteral("/TorvelTest");
  QDir().mkpath(dir + QStringLiteral("/16x16/actions"));
  QFile index(dir + QStringLiteral("/index.theme"));
  QVERIFY(index.open(QIODevice::WriteOnly));
  index.write("[Icon Theme]\nName=TorvelTest\nDirectories=16x16/actions\n\n"
              "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n");
  index.close();
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  for (const QString& name : names)
    QVERIFY(image.save(dir + QStringLiteral("/16x16/actions/") + name + QStringLiteral(".png")));
}

void UseTheme(const QString& root, const QString& name) {
  QIcon::setThemeSearchPaths({root});
  QIcon::setFallbackSearchPaths({});
  QIcon::setThemeName(name);
}

}  // namespace

class TestIcons : public QObject {
  Q_OBJECT
  QTemporaryDir root;

 private Q_SLOTS:
  void withoutThemeEverythingIsBuiltIn() {
    UseTheme(root.path(), QStringLiteral("NoSuchTheme"));
    for (const char* key : kKeys) {
      const QIcon icon = ToolbarIcon(QString::fromLatin1(key));
      QVERIFY2(!icon.isNull() && icon.name().isEmpty(), key);
      QVERIFY2(!icon.pixmap(QSize(20, 20)).isNull(), key);
    }
    QVERIFY(AttachmentIcon().name().isEmpty());
    QVERIFY(!AttachmentIcon().isNull());
    // The program icon comes with the program: every size installed for the desktop.
    const QIcon program = ProgramIcon();
    QVERIFY(program.name().isEmpty());
    for (int size : {16, 32, 48, 64, 128, 256})
      QVERIFY2(program.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
    // New mail marks the tray picture.
    QVERIFY(TrayIconPicture(true).pixmap(32).toImage() != TrayIconPicture(false).pixmap(32).toImage());
  }

  void themeFirstInTheOrderOfTheNames() {
    MakeTheme(root.path(), {"mail-send", "mail-get", "address-book-new", "mail-attachment",
                            "org.torvel.Torvel"});
    UseTheme(root.path(), QStringLiteral("TorvelTest"));
    QCOMPARE(ToolbarIcon("send").name(), QStringLiteral("mail-send"));
    // Neither mail-send-receive nor mail-receive: the last of the names.
    QCOMPARE(ToolbarIcon("retreive").name(), QStringLiteral("mail-get"));
    QCOMPARE(ToolbarIcon("address").name(), QStringLiteral("address-book-new"));
    // What the theme lacks stays built in.
    QVERIFY(ToolbarIcon("delete").name().isEmpty());
    QVERIFY(!ToolbarIcon("delete").isNull());
    QCOMPARE(AttachmentIcon().name(), QStringLiteral("mail-attachment"));
    QCOMPARE(ProgramIcon().name(), QStringLiteral("org.torvel.Torvel"));

    const QIcon builtIn(QPixmap(8, 8));
    QCOMPARE(ThemeIcon(QStringLiteral("no-such-icon"), builtIn).cacheKey(), builtIn.cacheKey());
    QCOMPARE(ThemeIcon(QStringList{"no-such-icon", "mail-send"}, builtIn).name(),
             QStringLiteral("mail-send"));
  }
};

TORVEL_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
