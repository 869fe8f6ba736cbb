// Text from outside is shown as the characters it is. A subject, a sender, an attachment's
// name and a server's reply that look like HTML reach the message list, the attachment
// list, the search window, the status panel, message boxes and the "New Mail Recieved"
// window; each must show them literally and load nothing they name.
#include <QtTest>

#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "common/AppHarness.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "core/Status.h"
#include "mainwindow/MailBoxReading.h"
#include "mainwindow/MailBoxTools.h"
#include "mainwindow/MainWindowWiring.h"
#include "mainwindow/fMailBox.h"
#include "reading/windows/fSearch.h"
#include "retrieval/windows/fReceived.h"
#include "shell/windows/DialogPrompts.h"
#include "store/MailStore.h"
#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

// The folder commands' view of the main window.

// Lays out rich text as a label or tooltip does, noting every picture or file it asks for.
class ProbeDocument : public QTextDocument {
 public:
  QStringList loads;

 protected:
  QVariant loadResource(int, const QUrl& name) override {
    loads << name.toString();
    return QVariant();
  }
};

// One text a widget was given, how the widget takes it, and what the user must see.
struct Given {
  QString where;
  QString text;
  Qt::TextFormat format;  // Qt::AutoText for tooltips and message boxes left alone
  QString expected;
};

QByteArray Crlf(const QByteArray& text) {
  QByteArray b = text;
  b.replace("\r\n", "\n").replace("\n", "\r\n");
  return b;
}

// A message from "evil" with the hostile subject and one attachment of the hostile name.
QByteArray HostileMessage(const QString& hostile) {
  return Crlf(QStringLiteral("From: evil <evil@example.com>\n"
                             "To: bob@example.com\n"
                             "Subject: Invoice %1\n"
                             "Date: Wed, 11 Dec 1996 09:15:02 +1000\n"
                             "MIME-Version: 1.0\n"
                             "Content-Type: multipart/mixed; boundary=\"XX\"\n"
                             "\n"
                             "--XX\n"
                             "Content-Type: text/plain; charset=us-ascii\n"
                             "\n"
                             "Pay now.\n"
                             "--XX\n"
                             "Content-Type: application/octet-stream; name=\"%1\"\n"
                             "Content-Disposition: attachment; filename=\"%1\"\n"
                             "Content-Transfer-Encoding: base64\n"
                             "\n"
                             "e1xydGYxIE1pbnV0ZXN9DQo=\n"
                             "--XX--\n")
                  .arg(hostile)
                  .toUtf8());
}

}  // namespace

class TestHostileText : public QObject, test::ShownProgram {
  Q_OBJECT


  qint32 File(const QString& folder, const QString& hostile) {
    const qint32 n = store->NextMessageNumber(folder);
    QFile f(store->MessagePath(folder, n));
    const QByteArray bytes = HostileMessage(hostile);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return -1;
    IndexRecord r;
    r.MsgDate = ToDateSerial(QDateTime(QDate(1996, 12, 11), QTime(9, 15, 2)));
    r.Subject = QStringLiteral("Invoice ") + hostile;
    r.Correspondent = hostile + QStringLiteral(" evil@example.com");
    r.ReplyAddress = QStringLiteral("evil@example.com");
    r.MsgNumber = static_cast<qint16>(n);
    store->AppendIndexRecord(folder, r);
    return n;
  }

  // The hostile message listed in the Inbox and opened.
  void OpenInInbox(const QString& hostile) {
    File(QStringLiteral("Inbox"), hostile);
    BuildFolderTree(*store, *host);
    SelectFolder(*store, *host, QStringLiteral("Inbox"));
    reading->List().FillMessageList(QStringLiteral("Inbox"));
    const QRect cell = w->mbBranchs->visualRect(reading->List().Model()->index(0, 3));
    QTest::mouseClick(w->mbBranchs->viewport(), Qt::LeftButton, {}, cell.center());
  }

  // Each place, given the hostile text: what its widgets were given to show.
  QList<Given> MessageListTips(const QString& hostile) {
    OpenInInbox(hostile);
    const QAbstractItemModel* m = w->mbBranchs->model();
    QList<Given> out;
    for (int c : {int(MessageListModel::ColSender), int(MessageListModel::ColSubject)}) {
      const QModelIndex i = m->index(0, c);
      out << Given{QStringLiteral("list column %1").arg(c), m->data(i, Qt::ToolTipRole).toString(),
                   Qt::AutoText, m->data(i, Qt::DisplayRole).toString()};
    }
    return out;
  }

  QList<Given> AttachmentTip(const QString& hostile) {
    OpenInInbox(hostile);
    if (w->mbAttachments->count() != 1) return {};
    const QListWidgetItem* item = w->mbAttachments->item(0);
    // The list shows the name and the size: "name (12 bytes)".
    const QString name = item->text().left(item->text().lastIndexOf(QStringLiteral(" (")));
    return {{QStringLiteral("attachment"), item->toolTip(), Qt::AutoText,
             QStringLiteral("Double-click to save ") + name}};
  }

  QList<Given> SearchTips(const QString& hostile) {
    File(QStringLiteral("Inbox"), hostile);
    fSearch search(*store, *w->StatusCtl, *h->App().Tools(), w);  // the tree's folders
    search.sText->setText(QStringLiteral("Invoice"));
    search.FindClicked();
    if (!QTest::qWaitFor([&] { return search.sGrid->rowCount() == 2 &&
                                      search.button_find->text() == QStringLiteral("Find"); },
                         10000))
      return {};
    QList<Given> out;
    for (int c : {1, 2}) {
      const QTableWidgetItem* item = search.sGrid->item(0, c);
      out << Given{QStringLiteral("search column %1").arg(c), item->toolTip(), Qt::AutoText,
                   item->text()};
    }
    return out;
  }

  QList<Given> StatusPanel(const QString& hostile) {
    const QString reply = QStringLiteral("-ERR ") + hostile;
    w->StatusCtl->ShowStatusText(reply);
    return {{QStringLiteral("status panel"), w->Status->text(), w->Status->textFormat(), reply}};
  }

  QList<Given> MessageBoxes(const QString& hostile) {
    DialogPrompts dialogs(w);
    QList<Given> out;
    // Reads the open dialog's text label and closes the dialog.
    auto readAndClose = [&out](const QString& where, const QString& expected) {
      QTimer::singleShot(0, [&out, where, expected] {
        QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        for (QLabel* l : d->findChildren<QLabel*>())
          if (l->text().contains(QStringLiteral("Invoice")))
            out << Given{where, l->text(), l->textFormat(), expected};
        d->reject();
      });
    };
    readAndClose(QStringLiteral("message box"),
                 QStringLiteral("Invoice ") + hostile + QStringLiteral("\ncould not be saved."));
    dialogs.MsgBox(QStringLiteral("Invoice ") + hostile + QStringLiteral("\r\ncould not be saved.\r\n"),
                   QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Stop);
    readAndClose(QStringLiteral("input box"), QStringLiteral("Invoice ") + hostile);
    dialogs.InputBox(QStringLiteral("Invoice ") + hostile, QStringLiteral("TORVEL"));
    return out;
  }

  QList<Given> ReceivedWindow(const QString& hostile) {
    File(QStringLiteral("temp"), hostile);
    fReceived received(*store, nullptr, w);
    received.Load();
    received.ReceiptTimer->stop();
    const QTableWidgetItem* item = received.Grid1->item(0, 1);
    if (!item) return {};
    QList<Given> out{{QStringLiteral("new mail subject"), item->text(), Qt::PlainText,
                      QStringLiteral("Invoice ") + hostile}};
    const QString tip = item->toolTip();
    if (!tip.isEmpty()) out << Given{QStringLiteral("new mail tip"), tip, Qt::AutoText, item->text()};
    return out;
  }

 private Q_SLOTS:
  void init() { QVERIFY(Start()); }
  void cleanup() {
    QVERIFY2(prompts->Done(), qPrintable(prompts->Report()));
    h.reset();
  }

  void shownLiterally_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("hostile");
    const QStringList places = {"message list", "attachment list", "search window",
                                "status panel", "message boxes", "new mail window"};
    const QList<std::pair<const char*, QString>> texts = {
        {"picture", QStringLiteral("<img src=/dev/zero>")},
        {"link", QStringLiteral("<a href=file:///etc/passwd>x</a>")},
        {"bold", QStringLiteral("<b>bold</b>")},
        // Qt takes "&lt;" early in a text as a sign of rich text.
        {"entity", QStringLiteral("&lt;b&gt; &amp;")},
    };
    for (const QString& place : places)
      for (const auto& [name, text] : texts)
        QTest::addRow("%s, %s", qPrintable(place), name) << place << text;
  }
  void shownLiterally() {
    QFETCH(QString, place);
    QFETCH(QString, hostile);
    const QMap<QString, std::function<QList<Given>(const QString&)>> places = {
        {"message list", [this](const QString& h) { return MessageListTips(h); }},
        {"attachment list", [this](const QString& h) { return AttachmentTip(h); }},
        {"search window", [this](const QString& h) { return SearchTips(h); }},
        {"status panel", [this](const QString& h) { return StatusPanel(h); }},
        {"message boxes", [this](const QString& h) { return MessageBoxes(h); }},
        {"new mail window", [this](const QString& h) { return ReceivedWindow(h); }},
    };
    const QList<Given> given = places.value(place)(hostile);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(!given.isEmpty(), "the place showed nothing");
    for (const Given& g : given) {
      // The text reached the place (a MIME parameter ends at its first ';').
      QVERIFY2(g.expected.contains(hostile.left(3)), qPrintable(g.where + ": " + g.expected));
      // What the user sees: the text as it stands, or the text laid out as rich text.
      const bool rich = g.format == Qt::RichText ||
                        (g.format == Qt::AutoText && Qt::mightBeRichText(g.text));
      QString seen = g.text;
      if (rich) {
        ProbeDocument doc;
        doc.setHtml(g.text);
        doc.documentLayout()->documentSize();  // pictures are loaded when laid out
        QVERIFY2(doc.loads.isEmpty(), qPrintable(g.where + " loads " + doc.loads.join(", ")));
        seen = doc.toPlainText();
      }
      QCOMPARE(seen, g.expected);
    }
  }
};

TORVEL_TEST_MAIN(TestHostileText)
#include "tst_hostiletext.moc"
