// The rule list and editor windows over mail.rules.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <functional>

#include "RetrievalFixture.h"
#include "retrieval/windows/RuleWindows.h"
#include "rules/RuleFixture.h"
#include "rules/Rules.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// Saves a picture of a window when TORVEL_SHOT_DIR names a directory.
void Shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("TORVEL_SHOT_DIR");
  if (!dir.isEmpty()) w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The folder tree's paths, as given.
struct GivenFolders : RuleFolders {
  QStringList paths;
  explicit GivenFolders(QStringList p) : paths(std::move(p)) {}
  QStringList FolderPaths() override { return paths; }
};

// The rule list with its editor driven by the test instead of run modally.
class DrivenRules : public fRules {
 public:
  using fRules::fRules;
  std::function<void(fRuleEdit&)> drive;

 protected:
  void RunEditor(fRuleEdit& editor) override {
    if (drive) drive(editor);
  }
};

}  // namespace

class TestRuleWindows : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // ---- the editor ----

  // Typing into a field ticks its box; a field without its box ticked is not saved.
  void editorTicksAndSaves() {
    UserFixture f;
    f.session.Settings.ApplyRules = QStringLiteral("True");
    fRuleEdit ed(f.session, f.prompts, {QStringLiteral("Inbox"), QStringLiteral("Inbox\\Family")});
    QCOMPARE(ed.rFolder->count(), 2);
    QTest::keyClicks(ed.rSubject, QStringLiteral("news"));
    QTest::keyClicks(ed.rTo, QStringLiteral("me@x"));
    QTest::keyClicks(ed.rFrom, QStringLiteral("  Jones  "));
    QTest::keyClicks(ed.rName, QStringLiteral("first"));
    QTest::keyClicks(ed.rForward, QStringLiteral("copy@x"));
    ed.rFolder->setCurrentIndex(1);
    Q_EMIT ed.rFolder->activated(1);
    QVERIFY(ed.rCheckSubject->isChecked());
    QVERIFY(ed.rCheckTo->isChecked());
    QVERIFY(ed.rCheckFrom->isChecked());
    QVERIFY(ed.rCheckFolder->isChecked());
    QVERIFY(ed.rCheckForward->isChecked());
    ed.rCheckForward->setChecked(false);  // typed, then unticked: not saved
    ed.rPrint->setChecked(true);
    QTest::mouseClick(ed.button_save, Qt::LeftButton);
    QCOMPARE(ed.result(), int(QDialog::Accepted));
    const QList<RuleRecord> rules = ReadRules(f.session);
    QCOMPARE(rules.size(), 1);
    QCOMPARE(rules[0], Rule("first", "Jones", "me@x", "", "news", "Inbox\\Family", "", -1));
  }

  // No folder typed: the user is told and the editor stays open; with the Folder box
  // unticked the folder is stored empty.
  void editorFolderRules() {
    UserFixture f;
    f.session.Settings.ApplyRules = QStringLiteral("True");
    fRuleEdit ed(f.session, f.prompts, {QStringLiteral("Inbox")});
    QTest::keyClicks(ed.rName, QStringLiteral("r"));
    f.prompts.ExpectMsg(QStringLiteral("A folder name must exist. If you don't wish\r\n"
                                       "to move the message to a specific folder, but\r\n"
                                       "wish to only print or forward the message, you\r\n"
                                       "should have the Inbox as your folder."),
                        QStringLiteral("TORVEL Error"));
    QVERIFY(!ed.Save());
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    QCOMPARE(f.prompts.lastIcon, Icon::Question);
    QVERIFY(!QFile::exists(f.Root() + QStringLiteral("/mail.rules")));

    ed.rFolder->setEditText(QStringLiteral("Work"));
    ed.rCheckFolder->setChecked(false);
    QVERIFY(ed.Save());
    QCOMPARE(ReadRules(f.session).value(0).RuleFolder, QString());
  }

  // A rule added while rules are off asks whether to switch them on: Yes sets "Apply
  // Rules" and saves the settings, No leaves it; the rule is saved either way. Editing a
  // rule, or adding one while rules are on, asks nothing.
  void addingARuleOffersToApplyRules_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("answer");  // -1: not asked
    QTest::addColumn<QString>("after");
    QTest::newRow("yes") << "Add" << "False" << int(Answer::Yes) << "True";
    QTest::newRow("no") << "Add" << "False" << int(Answer::No) << "False";
    QTest::newRow("rules on") << "Add" << "True" << -1 << "True";
    QTest::newRow("edit") << "Edit" << "False" << -1 << "False";
  }
  void addingARuleOffersToApplyRules() {
    QFETCH(QString, mode);
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(QString, after);
    UserFixture f;
    f.session.Settings.ApplyRules = before;
    fRuleEdit ed(f.session, f.prompts, {QStringLiteral("Inbox")});
    ed.Mode = mode;
    ed.Fill(Rule("news", "Jones", "", "", "", "Inbox"));
    if (answer >= 0)
      f.prompts.ExpectMsg(ApplyRulesQuestion(), QStringLiteral("TORVEL - Filter Rules"), Answer(answer));
    QVERIFY(ed.Save());
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    if (answer >= 0) QCOMPARE(f.prompts.lastButtons, Buttons::YesNo);
    QCOMPARE(ReadRules(f.session).size(), 1);
    QCOMPARE(f.session.Settings.ApplyRules, after);
    const QString stored = f.session.Store.Read(QStringLiteral("TORVEL"), QStringLiteral("tester\\Miscellaneous"),
                                                QStringLiteral("Apply Rules"), QStringLiteral("<absent>"));
    QCOMPARE(stored, answer == int(Answer::Yes) ? QStringLiteral("True") : QStringLiteral("<absent>"));
  }

  // Edit replaces every rule of the same name; a new name adds a rule.
  void editorEditMode() {
    UserFixture f;
    WriteRules(f.Root(), {Rule("twin", "a", "", "", "", "Inbox"), Rule("other", "b", "", "", "", "Inbox"),
                   Rule("twin", "c", "", "", "", "Inbox")});
    {
      fRuleEdit ed(f.session, f.prompts, {});
      ed.Mode = QStringLiteral("Edit");
      ed.Fill(Rule("twin", "new", "", "", "", "Sent"));
      QVERIFY(ed.rCheckFrom->isChecked());
      QVERIFY(!ed.rCheckTo->isChecked());
      QVERIFY(ed.rCheckFolder->isChecked());
      QVERIFY(ed.Save());
    }
    QList<RuleRecord> rules = ReadRules(f.session);
    QCOMPARE(rules.size(), 3);
    QCOMPARE(rules[0].RuleFrom, QStringLiteral("new"));
    QCOMPARE(rules[1].RuleFrom, QStringLiteral("b"));
    QCOMPARE(rules[2].RuleFrom, QStringLiteral("new"));
    QVERIFY(!QFile::exists(f.Root() + QStringLiteral("/mail.tmp")));
    {
      fRuleEdit ed(f.session, f.prompts, {});
      ed.Mode = QStringLiteral("Edit");
      ed.Fill(rules[1]);
      ed.rName->setText(QStringLiteral("renamed"));
      QVERIFY(ed.Save());
    }
    rules = ReadRules(f.session);
    QCOMPARE(rules.size(), 4);
    QCOMPARE(rules[1].RuleName, QStringLiteral("other"));
    QCOMPARE(rules[3].RuleName, QStringLiteral("renamed"));
  }

  // ---- the list ----

  // The grid lists flags and names; Edit opens the editor filled with the first rule
  // of that name; Delete asks and removes the row's rule.
  void listWindow() {
    UserFixture f;
    f.session.Settings.ApplyRules = QStringLiteral("True");
    WriteRules(f.Root(), {Rule("alpha", "a", "", "", "s", "Inbox", "", -1), Rule("beta", "", "t", "", "", "Sent")});
    GivenFolders folders{{QStringLiteral("Inbox"), QStringLiteral("Sent")}};
    DrivenRules list(f.session, f.prompts, folders);
    list.show();
    QCOMPARE(list.RulesGrid->rowCount(), 2);
    QCOMPARE(list.RulesGrid->item(0, 0)->text(), QStringLiteral("S--F--P"));
    QCOMPARE(list.RulesGrid->item(1, 1)->text(), QStringLiteral("beta"));

    QStringList opened;
    list.drive = [&](fRuleEdit& ed) {
      opened << ed.Mode + QLatin1Char(' ') + ed.rName->text() + QLatin1Char(' ') + ed.rTo->text() +
                    QLatin1Char(' ') + ed.rFolder->currentText();
      if (ed.Mode == QLatin1String("Add")) {
        ed.rName->setText(QStringLiteral("gamma"));
        ed.rFolder->setEditText(QStringLiteral("Inbox"));
        QVERIFY(ed.Save());
      }
    };
    list.RulesGrid->setCurrentCell(1, 1);
    QTest::mouseClick(list.button_edit, Qt::LeftButton);
    QTest::mouseClick(list.button_add, Qt::LeftButton);
    QCOMPARE(opened, (QStringList{"Edit beta t Sent", "Add   "}));
    QCOMPARE(list.RulesGrid->rowCount(), 3);

    f.prompts.ExpectMsg(QStringLiteral("Do you want to delete the rule alpha ?"),
                        QStringLiteral("TORVEL - Delete Rule"), Answer::Yes);
    list.RulesGrid->setCurrentCell(0, 1);
    QTest::mouseClick(list.button_delete, Qt::LeftButton);
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
    QCOMPARE(list.RulesGrid->rowCount(), 2);
    QCOMPARE(ReadRules(f.session).value(0).RuleName, QStringLiteral("beta"));

    // Column widths: one eighth and seven eighths of the grid.
    const int w = list.RulesGrid->viewport()->width();
    QCOMPARE(list.RulesGrid->columnWidth(0), w / 8);
  }

  // The list is centred on the screen; the editor stands on the list's bottom edge,
  // centred on it; every control lies inside its window.
  void windowPlaces() {
    UserFixture f;
    WriteRules(f.Root(), {Rule("Family mail", "Jones", "", "", "", "Inbox\\Family", "", -1),
                   Rule("Work", "", "", "boss@work.test", "report", "Work", "home@example.com")});
    GivenFolders folders{{QStringLiteral("Inbox"), QStringLiteral("Inbox\\Family"), QStringLiteral("Sent")}};
    DrivenRules list(f.session, f.prompts, folders);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QRect screen = list.screen()->availableGeometry();
    QVERIFY(qAbs(list.frameGeometry().center().x() - screen.center().x()) <= 1);
    Shot(&list, QStringLiteral("fRules"));
    bool checked = false;
    list.drive = [&](fRuleEdit& ed) {
      ed.show();
      QVERIFY(QTest::qWaitForWindowExposed(&ed));
      QCOMPARE(ed.frameGeometry().bottom(), list.frameGeometry().bottom());
      QVERIFY(qAbs(ed.frameGeometry().center().x() - list.frameGeometry().center().x()) <= 1);
      for (QWidget* child : ed.findChildren<QWidget*>())
        if (child->isVisible() && child->parentWidget() == &ed)
          QVERIFY2(ed.rect().contains(child->geometry()), qPrintable(child->objectName()));
      Shot(&ed, QStringLiteral("fRuleEdit"));
      ed.reject();
      checked = true;
    };
    list.RulesGrid->setCurrentCell(1, 1);
    list.Edit();
    QVERIFY(checked);
    for (QPushButton* b : list.findChildren<QPushButton*>())
      QVERIFY2(list.rect().contains(b->geometry()), qPrintable(b->objectName()));
  }

  // A missing rules file lists nothing.
  void listWithoutFile() {
    UserFixture f;
    GivenFolders folders{{}};
    DrivenRules list(f.session, f.prompts, folders);
    int editors = 0;
    list.drive = [&](fRuleEdit&) { ++editors; };
    list.show();
    QCOMPARE(list.RulesGrid->rowCount(), 0);
    list.Edit();  // nothing selected: nothing happens
    QCOMPARE(editors, 0);
    QVERIFY(!QFile::exists(RulesFilePath(f.session)));
    QVERIFY2(f.prompts.Done(), qPrintable(f.prompts.Report()));
  }
};

TORVEL_TEST_MAIN(TestRuleWindows)
#include "tst_rulewindows.moc"
