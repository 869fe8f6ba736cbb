// The main window's frame: menus, toolbar, panes, splitters, status bar, timers and
// the popup menus.
#include <QtTest>

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStandardItemModel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "mainwindow/fMailBox.h"
#include "mainwindow/fMenu.h"
#include "core/Session.h"
#include "core/Status.h"

using namespace torvel;

namespace {

// A menu's entries as "caption|shortcut|objectName", a separator as "-".
QStringList Entries(const QMenu* menu) {
  // Hidden actions are left out without a trace, while separators are recorded without asking
  // whether they are visible. PortableText spells a shortcut the same way on every platform and in
  // every language. An action with no shortcut leaves the middle field empty, as in "Delete
  // Message||menu_edit_delete".
  QStringList out;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator()) out << QStringLiteral("-");
    else if (a->isVisible())
      out << a->text() + QLatin1Char('|') + a->shortcut().toString(QKeySequence::PortableText) +
                 QLatin1Char('|') + a->objectName();
  }
  return out;
}

// The same walk as Entries, for menus where only the captions and their order matter.
QStringList Captions(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions())
    if (a->isSeparator()) out << QStringLiteral("-");
    else if (a->isVisible()) out << a->text();
  return out;
}

// What the window asked of the program: retrievals (with the check timer's state
// during each), Attachment panel clicks; the program never ends here.
struct RecordingActions : MailBoxActions {
  // Not owned. RetrieveByUser dereferences it, so it must be set before any retrieval is
  // triggered.
  fMailBox* window = nullptr;
  QStringList runs;
  // Starts as true so that a test expecting false also fails when no retrieval ran at all.
  bool timerDuringRun = true;
  int attachmentClicks = 0;
  void RetrieveByUser(const QString& mode) override {
    // The timer is sampled inside the call because the window switches it on again afterwards; a
    // look at it after the call would miss the pause.
    runs << mode;
    timerDuringRun = window->CheckMail->isActive();
  }
  void Closing() override {}
  void EndProgram() override {}
  void AttachmentPanelClicked() override { ++attachmentClicks; }
};

}  // namespace

// QtTest calls init and cleanup around each test slot, and around every data row of a slot, so no
// test sees the window or the session of another. A slot named with _data fills the table for the
// slot of the same name.
class TestMailBox : public QObject {
  Q_OBJECT

  std::unique_ptr<Session> session;
  // The session and the prompts are declared before the window that is built on them. Members are
  // destroyed in reverse order, so both outlive it.
  std::unique_ptr<test::ScriptedPrompts> prompts;
  std::unique_ptr<fMailBox> w;
  RecordingActions actions;

 private Q_SLOTS:
  void init() {
    session = std::make_unique<Session>();
    // The user's name shows up again in two tests: as "bob-debug.log" in captureMailCommands and
    // as "BOB - Offline" in debugMenuGesture.
    session->CurrentUser = QStringLiteral("bob");
    prompts = std::make_unique<test::ScriptedPrompts>();
    w = std::make_unique<fMailBox>(*session, *prompts);
    // A fresh object clears what the previous test recorded, but it also sets the window pointer
    // back to null. The pointer must therefore be filled in after this assignment.
    actions = RecordingActions();
    actions.window = w.get();
    w->Actions = &actions;
  }
  void cleanup() {
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    // The window goes first, while the session, the prompts and the actions it was given still
    // exist.
    w.reset();
  }

  // Each row names a menu by its object name and lists its visible entries in the form that
  // Entries returns. Captions are compared letter for letter, so a changed spelling, shortcut or
  // object name in the window has to be changed here too.
  void menuBar_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("File") << "menu_file" << "&File"
        << QStringList{"New Folder||menu_file_new_folder",
                       "New Sub-Folder||menu_file_new_sub_folder",
                       "Delete Folder||menu_file_delete_folder",
                       "Rename Folder||menu_file_rename_folder",
                       "Empty Trash||menu_file_empty_trash", "-",
                       "Print Message|Ctrl+P|menu_file_print",
                       "Print Setup||menu_file_print_setup", "-",
                       "Log In||menu_file_log_in", "Log Out||menu_file_log_out", "-",
                       "&Exit|Ctrl+F4|menu_file_exit"};
    QTest::newRow("Edit") << "menu_edit" << "Edit"
        << QStringList{"Mark Folder Read||menu_edit_mark_folder_read",
                       "Mark Folder Un-Read||menu_edit_mark_folder_unread",
                       "Mark All Messages Read||menu_edit_mark_all_read", "-",
                       "Change Subject||menu_edit_change_subject", "-",
                       "Delete Message||menu_edit_delete"};
    QTest::newRow("Mail") << "menu_mail" << "&Mail"
        << QStringList{"Check Mail||menu_mail_check",
                       "Retreive Mail|Ctrl+R|menu_mail_retreive",
                       "Send Queued Mail|Ctrl+S|menu_mail_send", "-",
                       "View Recieved Mail||menu_mail_view_recieved",
                       "View Message Source||menu_mail_view_source", "-",
                       "Create New Message|Ctrl+N|menu_mail_new",
                       "Reply to Message||menu_mail_reply",
                       "Reply to All||menu_mail_replyall",
                       "Forward Message||menu_mail_forward",
                       "Address Book|Ctrl+A|menu_mail_address"};
    QTest::newRow("Tools") << "menu_tools" << "&Tools"
        << QStringList{"Find|Ctrl+F|menu_tools_find", "-",
                       "Encrypt/Decrypt saved message||menu_tools_encrypt",
                       "Re-Index Folders||menu_tools_reindex",
                       "Convert HTML Forms data||menu_tools_convert_forms", "-",
                       "Message Information||menu_tools_message_info", "-",
                       "&Options||menu_tools_options", "-",
                       "&Filter/Rules||menu_tools_rules"};
    QTest::newRow("Help") << "menu_help" << "&Help"
        << QStringList{"Contents||menu_help_contents", "-", "&About||menu_help_about"};
    QTest::newRow("Debug") << "menu_debug" << "&Debug"
        << QStringList{"Capture Mail Commands||menu_debug_capture",
                       "Debug Options||menu_debug_options"};
  }
  void menuBar() {
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QStringList, entries);
    QMenu* m = w->findChild<QMenu*>(menu);
    // findChild returns null when no menu has that object name; the test stops here rather than
    // dereference it.
    QVERIFY(m);
    QCOMPARE(m->title(), caption);
    QCOMPARE(Entries(m), entries);
  }

  // The Debug menu exists, as its row in menuBar_data shows, but it must not be among the visible
  // titles until the gesture in debugMenuGesture turns it on.
  void menuBarOrderAndDebugHidden() {
    QStringList visible;
    for (QAction* a : w->menuBar()->actions())
      if (a->isVisible()) visible << a->text();
    QCOMPARE(visible, (QStringList{"&File", "Edit", "&Mail", "&Tools", "&Help"}));
    QVERIFY(!w->DebugMenuVisible());
    QVERIFY(w->menu_debug_capture->isCheckable());
    QVERIFY(!w->menu_debug_capture->isChecked());
  }

  void toolbar_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    // An empty tip means that resting on the button must show no tooltip at all, not that the tip
    // is left untested.
    QTest::newRow("retreive") << "retreive" << "Retreive" << "Receive and Send mail messages";
    QTest::newRow("send") << "send" << "Send" << "Send Queued Mail";
    QTest::newRow("new") << "new" << "New" << "Create new mail message";
    QTest::newRow("reply") << "reply" << "Reply" << "Reply to current message";
    QTest::newRow("replyall") << "replyall" << "Reply All" << "";
    QTest::newRow("forward") << "forward" << "Forward" << "Forward mail message";
    QTest::newRow("address") << "address" << "Address" << "Address Book";
    QTest::newRow("delete") << "delete" << "Delete" << "";
    QTest::newRow("print") << "print" << "Print" << "Print current message";
  }
  void toolbar() {
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    QAction* a = w->ToolbarButton(key);
    QVERIFY(a);
    QCOMPARE(a->objectName(), key);
    QCOMPARE(a->data().toString(), key);
    QCOMPARE(a->text(), caption);
    QVERIFY(!a->icon().isNull());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QWidget* button = w->mbToolBar->widgetForAction(a);
    // The null test comes first, so isVisible is not called when the toolbar has no widget for the
    // action.
    QVERIFY(button && button->isVisible());
    // What the user sees when the pointer rests on the button.
    QToolTip::hideText();
    // The help event is sent straight to the button, which saves waiting for the hover delay. It
    // carries the same point twice, in the button's own coordinates and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(button, &help);
    // QAction::toolTip falls back to the action's text when no tip was set, so for these rows the
    // test looks at what appears on screen instead of at the property.
    if (tip.isEmpty()) {
      QVERIFY(!QToolTip::isVisible());
    } else {
      QCOMPARE(a->toolTip(), tip);
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), tip);
    }
    QToolTip::hideText();
  }

  // Actions are identified by their data, the same key that DispatchToolbar takes, so a changed
  // caption does not disturb this test.
  void toolbarOrder() {
    QStringList order;
    for (QAction* a : w->mbToolBar->actions())
      order << (a->isSeparator() ? QStringLiteral("-") : a->data().toString());
    QCOMPARE(order, (QStringList{"retreive", "send", "-", "new", "reply", "replyall", "forward",
                                 "address", "-", "delete", "-", "print"}));
  }

  void toolbarDispatch_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("command");  // the menu item run; empty: nothing
    QTest::newRow("new") << "new" << "menu_mail_new";
    QTest::newRow("retreive") << "retreive" << "menu_mail_retreive";
    QTest::newRow("address") << "address" << "menu_mail_address";
    QTest::newRow("delete") << "delete" << "menu_edit_delete";
    QTest::newRow("reply") << "reply" << "menu_mail_reply";
    QTest::newRow("replyall") << "replyall" << "menu_mail_replyall";
    QTest::newRow("forward") << "forward" << "menu_mail_forward";
    QTest::newRow("print") << "print" << "menu_file_print";
    // The row expects the menu item to be triggered; what the item then does is outside this
    // table.
    QTest::newRow("send: Send Queued Mail, which does nothing") << "send" << "menu_mail_send";
    QTest::newRow("keys are exact") << "Print" << "";
    QTest::newRow("unknown key") << "other" << "";
  }
  // The test listens to every action whose name starts with "menu_", not just the expected one.
  // Comparing the whole list shows that the right command fired, that it fired once and that
  // nothing else did.
  void toolbarDispatch() {
    QFETCH(QString, key);
    QFETCH(QString, command);
    QStringList fired;
    // The connected lambdas hold a reference to the local list, so no menu action may be triggered
    // after this slot has returned.
    for (QAction* a : w->findChildren<QAction*>())
      if (a->objectName().startsWith(QLatin1String("menu_")))
        connect(a, &QAction::triggered, this, [&fired, a] { fired << a->objectName(); });
    w->DispatchToolbar(key);
    // A row with an empty command expects an empty list, which is how the unknown key and the
    // wrongly capitalised "Print" are checked.
    QCOMPARE(fired, command.isEmpty() ? QStringList() : QStringList{command});
  }

  void sendFiresSendQueuedMail() {
    // The toolbar's "Send" and Ctrl+S fire "Send Queued Mail" and no other command;
    // what it does is tested with the program's own wiring (tst_app_network).
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QStringList fired;
    // The send action is left out here because the spy below counts it; anything that lands in the
    // list is therefore a wrong command.
    for (QAction* a : w->findChildren<QAction*>())
      if (a->objectName().startsWith(QLatin1String("menu_")) && a != w->menu_mail_send)
        connect(a, &QAction::triggered, this, [&fired, a] { fired << a->objectName(); });
    QSignalSpy sendSpy(w->menu_mail_send, &QAction::triggered);
    w->ToolbarButton(QStringLiteral("send"))->trigger();
    // A shortcut reaches its action only in the active window, so the window is activated before
    // the key press.
    w->activateWindow();
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    // One trigger from the toolbar button and one from Ctrl+S.
    QCOMPARE(sendSpy.count(), 2);
    QVERIFY(fired.isEmpty());
  }

  void columnShares_data() {
    QTest::addColumn<qint64>("width");
    QTest::addColumn<QList<qint64>>("columns");
    // The shares are 48, 8, 8, 78, 40 and 1 parts of 184. Here 920 / 184 = 5, so each share is
    // multiplied by five: 48 * 5 = 240, 78 * 5 = 390.
    QTest::newRow("920 twips") << qint64(920) << QList<qint64>{240, 40, 40, 390, 200, 5};
    QTest::newRow("184") << qint64(184) << QList<qint64>{48, 8, 8, 78, 40, 1};
    // 92 / 184 = 0.5, so the last column's share is exactly 0.5. Rounding a half to the even
    // neighbour gives 0, where the usual rounding up would give 1.
    QTest::newRow("halves go to the even neighbour: 92")
        << qint64(92) << QList<qint64>{24, 4, 4, 39, 20, 0};
    // The factor is 1.5. The last column's 1.5 goes to the even 2, while the other shares come out
    // whole, such as 78 * 1.5 = 117.
    QTest::newRow("276: 1.5 rounds to 2") << qint64(276) << QList<qint64>{72, 12, 12, 117, 60, 2};
    QTest::newRow("empty") << qint64(0) << QList<qint64>{0, 0, 0, 0, 0, 0};
  }
  void columnShares() {
    QFETCH(qint64, width);
    QFETCH(QList<qint64>, columns);
    // The result is copied into a QList so that it can be compared with the expected column in one
    // step, its length included.
    const auto got = fMailBox::ColumnWidths(width);
    QCOMPARE(QList<qint64>(got.begin(), got.end()), columns);
  }

  void columnsFollowTheList() {
    // The columns take their shares of the list's width, after a size change and after
    // the vertical splitter moved, and after a new model was set.
    static const int shares[6] = {48, 8, 8, 78, 40, 1};
    // Returns an empty string when the columns fit, otherwise a description of the first problem.
    // Returning text instead of using QVERIFY lets the QTRY macros below call it again and again
    // until the layout has settled.
    auto check = [this] {
      const int list = w->mbBranchs->viewport()->width();
      QHeaderView* h = w->mbBranchs->horizontalHeader();
      int sum = 0;
      for (int i = 0; i < 6; ++i) {
        // For a list 368 pixels wide, column 3 should get 368 * 78 / 184 = 156 pixels; 155 to 157
        // are accepted, which leaves room for rounding.
        const double want = list * shares[i] / 184.0;
        if (std::abs(h->sectionSize(i) - want) > 1.0)
          return QStringLiteral("column %1: %2 px for a list %3 px wide")
              .arg(i).arg(h->sectionSize(i)).arg(list);
        sum += h->sectionSize(i);
      }
      // Columns that are each up to a pixel too wide pass the check above, yet together they could
      // still be wider than the list, so the sum is checked as well.
      if (sum > list) return QStringLiteral("columns overflow the list");
      return QString();
    };
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QString problem = check();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    w->resize(w->width() + 230, w->height());
    // The new size is handled through the event loop, so the check is repeated. Assigning inside
    // the condition keeps the latest message for the failure report.
    QTRY_VERIFY2((problem = check()).isEmpty(), qPrintable(problem));
    // The two sizes and the handle add up to the splitter's width, so the tree gets its 60 pixels
    // without the splitter having to scale the request.
    w->TopSplit->setSizes({60, w->TopSplit->width() - 60 - w->TopSplit->handleWidth()});
    QTRY_VERIFY2((problem = check()).isEmpty(), qPrintable(problem));
    QStandardItemModel model(3, 6);
    w->SetMessageListModel(&model);
    // There is no waiting here: the widths must be right as soon as SetMessageListModel returns.
    QVERIFY2((problem = check()).isEmpty(), qPrintable(problem));
    // The model is a local object, so the window is made to let go of it before it is destroyed.
    w->SetMessageListModel(nullptr);
  }

  // The setting is text. "False" in either capitalisation and "0" hide the header box; "True" and
  // "-1" show it.
  void showStatusWindow_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("shown");
    QTest::newRow("True") << "True" << true;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-1") << "-1" << true;
  }
  void showStatusWindow() {
    QFETCH(QString, setting);
    QFETCH(bool, shown);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(w->mbMisc->isVisible());
    // Changing the setting alone must not move anything; the box is checked once more before the
    // resize that applies it.
    session->Settings.ShowStatusWindow = setting;
    // Takes effect at the next size change.
    QVERIFY(w->mbMisc->isVisible());
    w->resize(w->width() + 10, w->height() + 10);
    QTRY_COMPARE(w->mbMisc->isVisible(), shown);
    QTRY_COMPARE(w->cmdHSplit1->isVisible(), shown);
    QVERIFY(w->cmdHSplit->isVisible());
    // The widgets sit in different parents, so their positions are mapped to the window before
    // they are compared.
    auto top = [this](QWidget* x) { return x->mapTo(w.get(), QPoint(0, 0)).y(); };
    // The first pixel row below the upper splitter. What follows it may start up to two pixels
    // lower.
    auto splitBottom = [&] { return top(w->cmdHSplit) + w->cmdHSplit->height(); };
    if (shown) {
      QVERIFY(top(w->mbMisc) >= splitBottom() && top(w->mbMisc) <= splitBottom() + 2);
      // Strictly greater, because the lower splitter lies between the header box and the viewer.
      QVERIFY(top(w->mbText) > top(w->mbMisc) + w->mbMisc->height());
    } else {
      // The viewer starts right below the upper splitter.
      QTRY_VERIFY2(top(w->mbText) >= splitBottom() && top(w->mbText) <= splitBottom() + 2,
                   qPrintable(QStringLiteral("%1 / %2").arg(top(w->mbText)).arg(splitBottom())));
    }
  }

  void panes() {
    QCOMPARE(w->windowTitle(), QStringLiteral("TORVEL"));
    QCOMPARE(w->mbBranchs->model()->columnCount(), 6);
    QVERIFY(w->mbMisc->isReadOnly());
    QCOMPARE(w->mbMisc->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    QVERIFY(w->mbMisc->font().bold());
    QCOMPARE(w->mbMisc->font().pointSizeF(), 8.25);
    QVERIFY(w->mbMisc->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    QVERIFY(w->mbMisc->frameShape() == QFrame::NoFrame);
    QVERIFY(w->mbText->acceptRichText());
    // The window is not shown in this test, so isVisible would be false for every widget. isHidden
    // tells whether the widget itself was hidden explicitly.
    QVERIFY(w->mbTempText->isHidden());
    QVERIFY(w->mbSort->isHidden());
    // Panes left to right, top to bottom: tree | list, then header box, then viewer.
    QCOMPARE(w->TopSplit->widget(0), w->mbFolders);
    QCOMPARE(w->TopSplit->widget(1), w->mbBranchs);
    QCOMPARE(w->LowerSplit->widget(0), w->mbMisc);
    // The viewer shares its pane with the attachment list above it, hidden while no
    // message with attachments is shown.
    QCOMPARE(w->LowerSplit->widget(1), w->ViewerPane);
    QCOMPARE(w->mbText->parentWidget(), w->ViewerPane);
    QCOMPARE(w->mbAttachments->parentWidget(), w->ViewerPane);
    QVERIFY(w->mbAttachments->isHidden());
    QCOMPARE(w->MainSplit->widget(0), w->TopSplit);
    // The splitter handles must be findable by these object names; the name doubles as the failure
    // message.
    for (const char* name : {"cmdVSplit", "cmdHSplit", "cmdHSplit1"})
      QVERIFY2(w->findChild<QSplitterHandle*>(QLatin1String(name)), name);
  }

  void timers() {
    QCOMPARE(w->loadtimer->interval(), 500);
    QVERIFY(w->loadtimer->isSingleShot());
    QCOMPARE(w->TimerError->interval(), 2000);
    QVERIFY(w->TimerError->isSingleShot());
    QCOMPARE(w->CheckMail->interval(), 60000);
    QVERIFY(!w->CheckMail->isSingleShot());
    // Building the window must not start any of the timers, and each must be findable by its
    // object name.
    for (QTimer* t : {w->loadtimer, w->TimerError, w->CheckMail}) {
      QVERIFY(!t->isActive());
      QCOMPARE(w->findChild<QTimer*>(t->objectName()), t);
    }
  }

  void statusBarPanels() {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->StatusBar1->objectName(), QStringLiteral("StatusBar1"));
    QVERIFY(!w->Attachment->isVisible());  // no message with attachments shown
    w->SetAttachmentPanelVisible(true);
    QVERIFY(w->Attachment->isVisible());
    QVERIFY(!w->Attachment->pixmap().isNull());
    const QList<QLabel*> order = {w->Attachment, w->Status,    w->panelCaps, w->panelNum,
                                  w->panelIns,   w->panelDate, w->panelTime};
    // Each panel must begin to the right of the one before it. The attachment panel was made
    // visible above so that it has a place in the layout.
    for (int i = 1; i < order.size(); ++i)
      QVERIFY2(order[i - 1]->x() < order[i]->x(), qPrintable(order[i]->objectName()));
    QCOMPARE(w->panelCaps->text(), QStringLiteral("CAPS"));
    QCOMPARE(w->panelNum->text(), QStringLiteral("NUM"));
    QCOMPARE(w->panelIns->text(), QStringLiteral("INS"));
    QVERIFY(!w->panelCaps->isEnabled());  // dimmed
    QVERIFY(w->panelNum->isEnabled());
    QVERIFY(!w->panelIns->isEnabled());
    QCOMPARE(w->panelDate->text(),
             QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    QVERIFY(!w->panelTime->text().isEmpty());
    // Only the status panel grows with the window.
    const int status = w->Status->width(), caps = w->panelCaps->width();
    w->resize(w->width() + 200, w->height());
    // All 200 added pixels must go to the status panel, while the CAPS panel, as a sample of the
    // others, keeps its width.
    QTRY_COMPARE(w->Status->width(), status + 200);
    QCOMPARE(w->panelCaps->width(), caps);
    w->SetStatusText(QStringLiteral("Logging On"));
    QCOMPARE(w->Status->text(), QStringLiteral("Logging On"));
    // This code must leave the text in the panel alone but still start the error timer.
    w->StatusCtl->ShowStatusCode(602);
    QCOMPARE(w->Status->text(), QStringLiteral("Logging On"));
    QVERIFY(w->TimerError->isActive());
  }

  void attachmentPanelClick() {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->SetAttachmentPanelVisible(true);
    // The click travels from the panel through the window's Actions pointer to the counter in
    // RecordingActions.
    QTest::mouseClick(w->Attachment, Qt::LeftButton);
    QCOMPARE(actions.attachmentClicks, 1);
  }

  void debugMenuGesture_data() {
    QTest::addColumn<int>("button");
    // Button and modifiers are stored as plain int and cast back to the Qt types when the mouse
    // events are sent.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("Ctrl+right") << int(Qt::RightButton) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+right")
        << int(Qt::RightButton) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    QTest::newRow("right alone") << int(Qt::RightButton) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+left") << int(Qt::LeftButton) << int(Qt::ControlModifier) << false;
  }
  void debugMenuGesture() {
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(bool, toggles);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Pressed over the status panel and over the bar's free space.
    for (QWidget* target : {static_cast<QWidget*>(w->Status), static_cast<QWidget*>(w->StatusBar1)}) {
      // The window is kept across both passes, so a gesture that works switches the menu on over
      // the status panel and off again over the bar. That is why the expected state below depends
      // on which target comes first.
      QTest::mousePress(target, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers),
                        QPoint(3, 3));
      QTest::mouseRelease(target, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers),
                          QPoint(3, 3));
      const bool first = target == w->Status;
      if (!toggles) {
        QVERIFY(!w->DebugMenuVisible());
        QVERIFY(w->StatusPanelText().isEmpty());
        // Without the right gesture neither pass may change the menu or write to the status panel.
        continue;
      }
      QCOMPARE(w->DebugMenuVisible(), first);
      QCOMPARE(w->StatusPanelText(), first ? QStringLiteral("Debug: On") : QStringLiteral("Debug: Off"));
      QVERIFY(w->TimerError->isActive());
    }
    if (toggles) {
      // The error timer brings back the idle text.
      w->TimerError->stop();
      // QTimer::timeout is a private signal and cannot be emitted from outside, so it is invoked
      // by name. The direct connection runs the handlers before the call returns, which spares the
      // test the two-second wait.
      QMetaObject::invokeMethod(w->TimerError, "timeout", Qt::DirectConnection);
      QCOMPARE(w->StatusPanelText(), QStringLiteral("BOB - Offline"));
    }
  }

  void captureMailCommands() {
    // An old log is put in place first, since the test is about switching the capture on removing
    // it. It is closed again before the window has to delete it.
    QFile log(Session::ProgramDir() + QStringLiteral("/bob-debug.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("old trace\n");
    log.close();
    w->menu_debug_capture->trigger();
    QVERIFY(w->menu_debug_capture->isChecked());
    QCOMPARE(session->DebugMode, QStringLiteral("Debug"));
    QVERIFY(!log.exists());
    QCOMPARE(w->StatusPanelText(), QStringLiteral("Debug: On"));
    w->menu_debug_capture->trigger();
    QVERIFY(!w->menu_debug_capture->isChecked());
    QVERIFY(session->DebugMode.isEmpty());
    QCOMPARE(w->StatusPanelText(), QStringLiteral("Debug: Off"));
    // Unlike the mouse gesture, the menu item does not start the error timer, so its message is
    // not replaced by the idle text.
    QVERIFY(!w->TimerError->isActive());
  }

  void popupMenus_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("System Tray") << "menu_tray" << "System Tray"
        << QStringList{"Check Mail", "Retreive Mail", "-", "(no new mail)", "-", "Options", "-",
                       "About", "-", "Exit"};
    QTest::newRow("Mail To") << "menu_mailto" << "Mail To" << QStringList{"To:", "CC:", "Bcc:"};
    QTest::newRow("Send To") << "menu_sendto" << "Send To"
        << QStringList{"Send To", "-", "Reply", "Reply to All", "Forward", "-", "Mark Read",
                       "Mark Unread", "-", "Delete"};
    QTest::newRow("Trash") << "menu_trash" << "Trash" << QStringList{"Empty Trash"};
    // Two menus have the title "Send To"; only the object name tells them apart, which is why
    // popupMenus looks them up by name.
    QTest::newRow("Send To folders") << "menu_sendto_folders" << "Send To" << QStringList{"Inbox"};
    QTest::newRow("Groups") << "menu_groups" << "Groups" << QStringList{"Group"};
    QTest::newRow("Attachments") << "menu_attachments" << "Attachments" << QStringList{"Att1"};
  }
  void popupMenus() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QStringList, captions);
    fMenu* popups = w->findChild<fMenu*>(QStringLiteral("fMenu"));
    QVERIFY(popups);
    // The popup menus belong to a widget that is never shown itself; it only holds them for the
    // window.
    QVERIFY(popups->isHidden());
    QMenu* m = popups->findChild<QMenu*>(name);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    QCOMPARE(Captions(m), captions);
    // A popup menu must not also turn up in the menu bar.
    QVERIFY(!w->menuBar()->actions().contains(m->menuAction()));
  }

  void trayMenuArray() {
    fMenu* p = w->Popups;
    QVERIFY(!p->TrayMailItems.first()->isEnabled());  // "(no new mail)" at design
    // Five entries are set and then two, to show that the leftover entries of a longer list
    // disappear and that the fixed entries around them stay in place.
    p->SetTrayMailItems({"a", "b", "c", "d", "e"});
    p->SetTrayMailItems({"first", "second"});
    QCOMPARE(Captions(p->SysTray), (QStringList{"Check Mail", "Retreive Mail", "-", "first",
                                                "second", "-", "Options", "-", "About", "-",
                                                "Exit"}));
    QVERIFY(p->TrayMailItems.first()->isEnabled());
    QSignalSpy chosen(p, &fMenu::TrayMailChosen);
    p->TrayMailItems.at(1)->trigger();
    QCOMPARE(chosen.count(), 1);
    // The signal carries the position counted from zero, so the second entry reports 1.
    QCOMPARE(chosen.first().first().toInt(), 1);
    p->SetAttachmentItems({"0. a.txt", "1. b.zip"});
    QCOMPARE(Captions(p->Attachments), (QStringList{"0. a.txt", "1. b.zip"}));
    // An empty list leaves this menu empty, without even the entry it was built with.
    p->SetAttachmentItems({});
    QVERIFY(Captions(p->Attachments).isEmpty());
  }

  void trayItemsServedHere() {
    // "Check Mail" and "Retreive Mail" of the tray menu switch the automatic check off
    // around the retrieval and on afterwards, whether or not it was on before.
    QVERIFY(!w->CheckMail->isActive());
    w->Popups->menu_tray_check_mail->trigger();
    QVERIFY(!actions.timerDuringRun);
    QVERIFY(w->CheckMail->isActive());
    // The timer is running this time, so the two calls cover both starting states. The flag is
    // already false from the first call; the list of runs below proves that the second retrieval
    // took place.
    w->Popups->menu_tray_retreive_mail->trigger();
    QVERIFY(!actions.timerDuringRun);
    QVERIFY(w->CheckMail->isActive());
    QCOMPARE(actions.runs, (QStringList{"check", "retreive"}));
  }

  void placeRoundTrip() {
    // Where the window and its splitters were put is where they are read back (to the
    // pixel, 15 twips at 96 dpi).
    WindowGeometry g;
    // All values are multiples of 15, so at 15 twips to the pixel they are whole pixels and come
    // back unchanged: a height of 7500 is 500 pixels, a width of 10500 is 700.
    g.top = 300; g.left = 450; g.height = 7500; g.width = 10500;
    g.upperSplit = 3000; g.lowerSplit = 3900; g.vSplit = 3000;
    w->SetPlace(g);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The splitters reach their places only once the shown window has been laid out, so the first
    // value is waited for; the rest are then read from a single snapshot.
    QTRY_COMPARE(w->Place().upperSplit, g.upperSplit);
    const WindowGeometry got = w->Place();
    QCOMPARE(got.height, g.height);
    QCOMPARE(got.width, g.width);
    QCOMPARE(got.lowerSplit, g.lowerSplit);
    QCOMPARE(got.vSplit, g.vSplit);
    // The splitters sit where the twips say, in the window's own coordinates.
    QCOMPARE(w->cmdHSplit->mapTo(w.get(), QPoint(0, 0)).y(), 200);
    QCOMPARE(w->cmdVSplit->mapTo(w.get(), QPoint(0, 0)).x(), 200);
    // With the header box hidden the lower splitter keeps its last place.
    session->Settings.ShowStatusWindow = QStringLiteral("False");
    // Applies the setting at once, without the resize that showStatusWindow uses.
    w->ApplyLayout();
    QCOMPARE(w->Place().lowerSplit, g.lowerSplit);
  }

  void rightMargin() {
    // "Line Width" 80 after Log In: 6400 twips, 426.7 pixels.
    w->SetRightMarginTwips(6400);
    QCOMPARE(w->mbText->lineWrapMode(), QTextEdit::FixedPixelWidth);
    // 6400 / 15 = 426.67, rounded to 427. The hidden mbTempText must get the same margin as the
    // viewer.
    QCOMPARE(w->mbText->lineWrapColumnOrWidth(), 427);
    QCOMPARE(w->mbTempText->lineWrapColumnOrWidth(), 427);
  }

  // The viewer wraps its text again when the window is resized: a margin taken from the
  // viewer's width follows it, a fixed one gives way when the viewer gets narrower.
  void viewerRewrapsOnResize() {
    w->resize(900, 600);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The widest margin that fits: the viewer's width less 500 twips, in pixels. It is worked out
    // anew on every call, so it follows each resize.
    const auto fitPx = [&] { return int(std::lround((w->ViewerWidthTwips() - 500) / TwipsPerPixelX())); };
    // One pixel of tolerance, since both sides are rounded from twips.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    w->SetRightMarginTwips(w->ViewerWidthTwips() - 500);  // as start-up sets it
    const int before = w->mbText->lineWrapColumnOrWidth();
    w->resize(1300, 600);
    QTRY_VERIFY(w->mbText->lineWrapColumnOrWidth() > before);
    QVERIFY(near(w->mbText->lineWrapColumnOrWidth(), fitPx()));
    w->showMaximized();
    QTRY_VERIFY(near(w->mbText->lineWrapColumnOrWidth(), fitPx()));
    // Back to the normal state, so that the sizes requested below take effect.
    w->showNormal();
    w->SetRightMarginTwips(12000);  // "Line Width" 150 after Log In: 800 pixels
    w->resize(1300, 600);
    // At this width the viewer has room for the full margin, so the fixed 12000 / 15 = 800 pixels
    // must hold and not grow with the window.
    QTRY_COMPARE(w->mbText->lineWrapColumnOrWidth(), 800);
    w->resize(300, 600);  // as narrow as the window goes, well below 800 pixels
    QTRY_VERIFY2(w->mbText->lineWrapColumnOrWidth() < 800,
                 qPrintable(QStringLiteral("window %1, viewer %2, wrap %3")
                                .arg(w->width()).arg(w->mbText->width()).arg(w->mbText->lineWrapColumnOrWidth())));
    // Once the fixed margin no longer fits, the wrap width is the fitting one again, and
    // mbTempText has to follow it.
    QVERIFY(near(w->mbText->lineWrapColumnOrWidth(), fitPx()));
    QCOMPARE(w->mbTempText->lineWrapColumnOrWidth(), w->mbText->lineWrapColumnOrWidth());
  }
};

// The .moc file is included at the end because the Q_OBJECT class is defined in this source file
// and not in a header.
TORVEL_TEST_MAIN(TestMailBox)
#include "tst_fmailbox.moc"
