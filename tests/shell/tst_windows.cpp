// The shell's windows: names, texts, and the real prompts. With TORVEL_SHOTS set to a
// directory, each window is also saved there as a picture for a look by eye.
#include <QDialog>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ShellDoubles.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "shell/windows/DialogPrompts.h"
#include "shell/windows/fAbout.h"
#include "shell/windows/fLogin.h"
#include "shell/windows/fProgress.h"
#include "shell/windows/fSetup.h"
#include "shell/windows/fSplash.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// Returns at once when the variable is unset or empty, so an ordinary run writes nothing. The
// directory is created on demand, and pending events are handled before the grab so that queued
// layout and paint work is done by then.
void Shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("TORVEL_SHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QCoreApplication::processEvents();
  w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Runs f on the next modal dialog once it is up.
void OnModal(std::function<void(QWidget*)> f) {
  // A zero timer fires from the event loop, and a blocking prompt runs a loop of its own. OnModal
  // therefore has to be called before the prompt, and f has to close the dialog or the prompt
  // never returns. If no modal widget is up yet, the timer is armed again with its own copy of f.
  QTimer::singleShot(0, [f] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      OnModal(f);
      return;
    }
    f(w);
  });
}

// Every child widget that fits the window: nothing cut off at its edges.
void CheckInside(QWidget* w) {
  // rect() starts at 0,0 in w's own coordinates, and a child's geometry() is relative to its
  // parent, so the two compare only for direct children. That is why deeper descendants are
  // skipped below, along with children that are hidden.
  const QRect inside = w->rect();
  for (QWidget* c : w->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(w) || c->parentWidget() != w) continue;
    // A failure here returns from CheckInside only; the calling test is marked as failed but runs
    // on.
    QVERIFY2(inside.contains(c->geometry()), qPrintable(c->objectName()));
  }
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Ordinary windows are shown without blocking and checked directly; the
// message and input boxes block, so OnModal answers them.
class TestWindows : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void login() {
    Session s;
    s.Vault = std::make_shared<MemoryVault>();
    s.CurrentUser = QStringLiteral("bob");
    s.LoginFlags = PrefillUser;
    ScriptedPrompts p;
    FakeWindows w;
    fLogin dlg(s, p, w);
    dlg.show();
    // The lookup goes by object name, so a widget whose object name changes fails here even though
    // the C++ member still compiles.
    for (const char* name : {"lUsername", "lPassword", "lpwLabel", "lCheckOnStartup", "button_ok", "button_cancel"})
      QVERIFY2(dlg.findChild<QWidget*>(QLatin1String(name)), name);
    QCOMPARE(dlg.objectName(), QStringLiteral("fLogin"));
    dlg.lPassword->setText(QStringLiteral("secret"));
    CheckInside(&dlg);
    Shot(&dlg, QStringLiteral("fLogin"));
  }

  // Each page, the server pages with the line saying where their server came from
  // (a listed provider; a domain still being looked up).
  void setupPages_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("address");
    for (int i = 0; i < 5; ++i)
      QTest::newRow(qPrintable(QStringLiteral("page %1").arg(i))) << i << QStringLiteral("x@gmail.com");
    // The long domain puts more text on the page, which tests the label height and the window
    // edges harder than the gmail row does.
    QTest::newRow("page 3 looking") << 3 << QStringLiteral("x@mail.a-rather-long-company-name.example");
  }
  void setupPages() {
    QFETCH(int, page);
    QFETCH(QString, address);
    Session s;
    ScriptedPrompts p;
    fSetup dlg(s, p);
    dlg.show();
    // Walks from page 0 with one click per page. The address goes in on the first page only: for
    // page 3 the entries are the address, "x", "x". Page 0 needs no click.
    for (int i = 0; i < page; ++i) {
      dlg.frText->setText(i == 0 ? address : QStringLiteral("x"));
      dlg.button_next->click();
    }
    QCOMPARE(dlg.Logic().Page(), page);
    for (const char* name : {"lbl", "frText", "lblFound", "button_back", "button_next", "button_cancel"})
      QVERIFY2(dlg.findChild<QWidget*>(QLatin1String(name)), name);
    // The line must be empty on pages 0 to 2 and filled on pages 3 and 4.
    QCOMPARE(dlg.lblFound->text().isEmpty(), page < 3);
    // The labels show their whole text.
    for (QLabel* l : {dlg.lbl, dlg.lblFound})
      QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->objectName()));
    CheckInside(&dlg);
    // The row's tag keeps the pictures apart: "page 3 looking" is saved as
    // fSetup-page-3-looking.png.
    Shot(&dlg, QStringLiteral("fSetup-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
  }

  void splash_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("normal") << "";
    QTest::newRow("debug") << "Debug";
  }
  void splash() {
    QFETCH(QString, mode);
    fSplash sp(mode);
    sp.show();
    // The version is a literal here and, spaced differently, in about(), so a new version number
    // means changing both.
    QCOMPARE(sp.lVersion->text(), QStringLiteral("Ver 1.4.0"));
    QCOMPARE(sp.lDebug->text(), mode);
    QVERIFY(sp.windowFlags() & Qt::FramelessWindowHint);
    CheckInside(&sp);
    Shot(&sp, QStringLiteral("fSplash") + mode);
  }

  // The splash steps aside while a dialog is open (a window manager keeps a
  // stay-on-top window above it) and comes back when the last one has closed.
  void splashStepsAsideForDialogs() {
    fSplash sp{QString()};
    sp.show();
    // Opening the second dialog before closing the first catches a splash that returns on any
    // close. The checks follow without running the event loop, so the splash has to react within
    // show() and hide() themselves.
    QDialog first, second;
    first.show();
    QVERIFY(!sp.isVisible());
    second.show();
    first.hide();
    QVERIFY(!sp.isVisible());
    second.hide();
    QVERIFY(sp.isVisible());
  }

  void about() {
    fAbout a;
    a.show();
    QCOMPARE(a.windowTitle(), QStringLiteral("About Torvel"));
    QCOMPARE(a.lVersion->text(), QStringLiteral("Version  1. 4. 0"));
    CheckInside(&a);
    Shot(&a, QStringLiteral("fAbout"));
    a.button_ok->click();
    QVERIFY(!a.isVisible());
  }

  void progress_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("value");
    // 512 of 1024 gives 50 percent.
    QTest::newRow("half") << qint64(512) << qint64(1024) << 50;
    QTest::newRow("all") << qint64(7) << qint64(7) << 100;
    // A total of zero must give 0 instead of a division by zero.
    QTest::newRow("nothing known") << qint64(5) << qint64(0) << 0;
    // Both numbers exceed the largest signed 32-bit value, 2147483647, so the percentage has to be
    // worked out in a wider type.
    QTest::newRow("large") << qint64(3'000'000'000) << qint64(4'000'000'000) << 75;
  }
  void progress() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, value);
    fProgress pr;
    pr.pLabel->setText(QStringLiteral("Retreiving mail"));
    pr.show();
    pr.SetProgress(done, total);
    QCOMPARE(pr.ProgressBar1->value(), value);
    QCOMPARE(pr.windowTitle(), QStringLiteral("Progress"));
    QVERIFY(!(pr.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!pr.isModal());
    CheckInside(&pr);
    // The name is the same for every row, so each picture replaces the one before it.
    Shot(&pr, QStringLiteral("fProgress"));
  }

  void messageBox_data() {
    // The enums travel as plain int and are cast back at the MsgBox call. The click column holds
    // Qt's button and the answer column the program's own value for it.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("answer");
    QTest::newRow("ok stop") << int(Buttons::OK) << int(Icon::Stop) << int(QMessageBox::Ok) << int(Answer::OK);
    QTest::newRow("yes no question yes") << int(Buttons::YesNo) << int(Icon::Question) << int(QMessageBox::Yes)
                                         << int(Answer::Yes);
    QTest::newRow("yes no question no") << int(Buttons::YesNo) << int(Icon::Question) << int(QMessageBox::No)
                                        << int(Answer::No);
    QTest::newRow("ok cancel") << int(Buttons::OKCancel) << int(Icon::Exclamation) << int(QMessageBox::Cancel)
                               << int(Answer::Cancel);
  }
  void messageBox() {
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(int, click);
    QFETCH(int, answer);
    DialogPrompts prompts;
    QString title, text;
    // No message box icon has the value -1, so the icon comparison fails if the callback never
    // ran.
    int shownIcon = -1;
    // Capturing locals by reference is sound because MsgBox below does not return until the box is
    // closed.
    OnModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      shownIcon = box->icon();
      Shot(box, QStringLiteral("MsgBox-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
      // The click comes last because it closes the box; title, text, icon and picture are taken
      // first.
      box->button(QMessageBox::StandardButton(click))->click();
    });
    const Answer a = prompts.MsgBox(QStringLiteral("Create a new account for\r\nUser bob\r\n"),
                                    QStringLiteral("TORVEL"), Buttons(buttons), Icon(icon));
    QCOMPARE(int(a), answer);
    QCOMPARE(title, QStringLiteral("TORVEL"));
    // The inner CR LF arrives as a single newline and the trailing one is dropped.
    QCOMPARE(text, QStringLiteral("Create a new account for\nUser bob"));
    const QHash<int, int> icons{{int(Icon::Stop), QMessageBox::Critical},
                                {int(Icon::Question), QMessageBox::Question},
                                {int(Icon::Exclamation), QMessageBox::Warning}};
    QCOMPARE(shownIcon, icons.value(icon));
  }

  void inputBox_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<std::optional<QString>>("result");
    QTest::newRow("typed") << true << std::optional<QString>(QStringLiteral("bob"));
    // Cancel must give an empty optional, which differs from an optional holding an empty string.
    QTest::newRow("cancel") << false << std::optional<QString>();
  }
  void inputBox() {
    QFETCH(bool, accept);
    QFETCH(std::optional<QString>, result);
    DialogPrompts prompts;
    QString offered;
    OnModal([&](QWidget* w) {
      auto* dlg = qobject_cast<QInputDialog*>(w);
      QVERIFY(dlg);
      // Read before setTextValue overwrites it, since this is the default the user would see.
      offered = dlg->textValue();
      Shot(dlg, QStringLiteral("InputBox"));
      if (accept) {
        dlg->setTextValue(QStringLiteral("bob"));
        dlg->accept();
      } else {
        dlg->reject();
      }
    });
    const auto got = prompts.InputBox(QStringLiteral("Please enter your e-mail POP account name.\r\nThe name should be "
                                                     "the same as your e-mail login name.\r\n"),
                                      QStringLiteral("TORVEL New User"));
    QCOMPARE(offered, QStringLiteral("<none>"));
    QCOMPARE(got, result);
  }
};

// The moc include after this is needed because a Q_OBJECT class is defined in a .cpp file; without
// it the class's meta-object code would be missing at link time.
TORVEL_TEST_MAIN(TestWindows)
#include "tst_windows.moc"
