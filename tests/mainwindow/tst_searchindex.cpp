// The search index through the program's own wiring: messages filed, moved, deleted
// and re-indexed by the program's commands, the search window asked as the user asks
// it, and the answers checked against what the user sees of each message.
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sqlite3.h>

#include "common/AppHarness.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "mainwindow/Application.h"
#include "mainwindow/SearchIndexWiring.h"
#include "mainwindow/fMailBox.h"
#include "reading/windows/fSearch.h"
#include "store/FolderList.h"
#include "store/MailStore.h"
#include "store/MessageRecord.h"
#include "transport/MailMessage.h"
#include "util/DateSerial.h"

using namespace torvel;

namespace {

QByteArray Head(const QByteArray& subject, const QByteArray& date) {
  return "From: Ann Example <ann@example.com>\r\nTo: bob@example.com\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\n";
}

// The messages of the table, each with what the user sees of it.
struct Mail {
  const char* name;
  QByteArray bytes;
};

QList<Mail> Mails() {
  return {
      {"plain", Head("Budget", "Mon, 14 Dec 2026 09:00:00 +0000") +
                    "Content-Type: text/plain; charset=us-ascii\r\n\r\nMeeting about the Quarterly Budget.\r\n"},
      {"base64", Head("Ferry", "Tue, 15 Dec 2026 09:00:00 +0000") +
                     "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     QByteArray("The Zanzibar ferry timetable is out.\r\n").toBase64() + "\r\n"},
      {"qp", Head("Coffee", "Wed, 16 Dec 2026 09:00:00 +0000") +
                 "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                 "Un caf=C3=A9 cr=C3=A8me, s'il vous pla=C3=AEt.\r\n"},
      // "Привет мир" in two encoded words, the word split between them.
      {"encoded subject",
       Head("=?UTF-8?B?" + QString::fromUtf8("При").toUtf8().toBase64() + "?= =?UTF-8?B?" +
                QString::fromUtf8("вет мир").toUtf8().toBase64() + "?=",
            "Thu, 17 Dec 2026 08:00:00 +0000") +
           "Content-Type: text/plain; charset=us-ascii\r\n\r\nGreetings.\r\n"},
      {"html", Head("Lighthouse", "Fri, 11 Dec 2026 09:00:00 +0000") +
                   "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>The <b>lighthouse</b> "
                   "keeper&#39;s log</p></body></html>\r\n"},
      {"attachment", Head("Invoice", "Thu, 10 Dec 2026 09:00:00 +0000") +
                         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                         "Content-Type: text/plain\r\n\r\nSee the attached file.\r\n--b1\r\n"
                         "Content-Type: application/octet-stream; name=\"invoice-2026.pdf\"\r\n"
                         "Content-Disposition: attachment; filename=\"invoice-2026.pdf\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\nU0VDUkVUUEFZTE9BRFhZWg==\r\n--b1--\r\n"},
      {"deleted", Head("Gazebo", "Wed, 09 Dec 2026 09:00:00 +0000") +
                      "Content-Type: text/plain\r\n\r\nThe obsolete gazebo plans.\r\n"},
      {"moved", Head("Walrus", "Tue, 08 Dec 2026 09:00:00 +0000") +
                    "Content-Type: text/plain\r\n\r\nA walrus on the pier.\r\n"},
  };
}

}  // namespace

class TestSearchIndex : public QObject {
  Q_OBJECT

  std::unique_ptr<test::Harness> h;
  QHash<QString, qint32> number;  // by mail name, in the Inbox

  SearchIndexWiring& Keeper() { return *h->App().SearchIndexKeeper(); }

  // Files every mail of the table through the store's one filing path.
  void FileAll() {
    MailStore& store = h->Store();
    for (const Mail& m : Mails()) {
      IndexRecord rec = MessageIndexRecord(RecordHeaders::Of(MailMessage::FromBytes(m.bytes)), h->Session(),
                                           h->Prompts(), QDateTime::currentDateTime());
      const auto n = store.FileMessage(QStringLiteral("Inbox"), m.bytes, rec);
      QVERIFY(n);
      number.insert(QString::fromLatin1(m.name), *n);
    }
  }

  fSearch* Window() {
    h->Window()->menu_tools_find->trigger();
    return h->Window()->findChild<fSearch*>();
  }

  // The index file of a filled store, built through the window and then closed, so the
  // test may do to the file what it will.
  QString BuiltAndClosedIndex() {
    FileAll();
    if (!Window()) return QString();
    Keeper().WaitForBuild();
    Keeper().Index().Close();
    return h->Session().UserMailDir() + QLatin1Char('/') + kSearchIndexName;
  }

  // What the search window lists for text, as "folder: subject" newest first; the
  // index is ready first (its build is waited for).
  QStringList Ask(const QString& text) {
    fSearch* w = Window();
    Keeper().WaitForBuild();
    w->sText->setText(text);
    w->FindClicked();
    if (!QTest::qWaitFor([&] { return w->button_find->text() == QStringLiteral("Find"); }, 10000))
      return {QStringLiteral("(no end)")};
    QStringList out;
    for (int r = 0; r + 1 < w->sGrid->rowCount(); ++r)
      out << w->sGrid->item(r, 0)->text() + QStringLiteral(": ") + w->sGrid->item(r, 2)->text();
    return out;
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<test::Harness>();
    h->LogIn({QStringLiteral("Work")});
    number.clear();
  }
  void cleanup() { h.reset(); }

  // The table: each text against what the user sees of each message, the index kept
  // as the program files, moves, deletes and re-indexes.
  void answersWhatTheUserSees() {
    FileAll();
    MailStore& store = h->Store();
    // The index answers: the window asks it once it is built.
    QVERIFY(Window());
    Keeper().WaitForBuild();
    QVERIFY(Keeper().ReadyIndex());
    const QString idx = h->Session().UserMailDir() + QLatin1Char('/') + kSearchIndexName;
    QCOMPARE(QFileInfo(idx).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Neither the index nor its journal is a folder or a message.
    QVERIFY(!store.AllFolders().contains(kSearchIndexName));

    const auto walrus = store.MoveMessage(QStringLiteral("Work"), number["moved"], QStringLiteral("Inbox"));
    QVERIFY(walrus);
    QVERIFY(store.MoveMessage(QStringLiteral("Trash"), number["deleted"], QStringLiteral("Inbox")));
    QCOMPARE(Ask(QStringLiteral("gazebo")), QStringList{QStringLiteral("Trash: Gazebo")});
    QVERIFY(DeleteTrashContents(store));

    struct Case {
      const char* what;
      QString text;
      QStringList found;
    };
    const QList<Case> table = {
        {"letter case", "quarterly BUDGET", {"Inbox: Budget"}},
        {"base64 body", "zanzibar ferry", {"Inbox: Ferry"}},
        {"quoted-printable, non-Latin case", QString::fromUtf8("CAFÉ CRÈME"), {"Inbox: Coffee"}},
        {"encoded words, the word across both", QString::fromUtf8("ПРИВЕТ МИР"),
         {QString::fromUtf8("Inbox: Привет мир")}},
        {"HTML body as shown", "lighthouse keeper's", {"Inbox: Lighthouse"}},
        {"attachment name", "INVOICE-2026.PDF", {"Inbox: Invoice"}},
        {"only in an attachment's bytes", "U0VDUkVUUEFZ", {}},
        {"header shown", "ann example", {QString::fromUtf8("Inbox: Привет мир"), "Inbox: Coffee", "Inbox: Ferry",
                                         "Inbox: Budget", "Inbox: Lighthouse", "Inbox: Invoice", "Work: Walrus"}},
        {"deleted", "gazebo", {}},
        {"moved", "walrus on the pier", {"Work: Walrus"}},
        {"FTS5 syntax taken literally", "\"budget\" OR -ferry*", {}},
        {"quotes and colons", "keeper's", {"Inbox: Lighthouse"}},
        // The index keeps a message's parts joined by line breaks: a text holding one is
        // looked for in the files as stored (their line ends included).
        {"a line break: the files are scanned", "Budget\r\nDate", {"Inbox: Budget"}},
        {"a line break, not as stored", "Budget\nDate", {}},
        {"absent", "xylophone", {}},
    };
    auto runTable = [&](const char* when) {
      for (const Case& c : table)
        QVERIFY2(Ask(c.text) == c.found,
                 qPrintable(QStringLiteral("%1, %2: %3").arg(when, c.what, Ask(c.text).join(" | "))));
    };
    runTable("kept");

    // Re-Index Folders: the index is read again from the files.
    h->Window()->menu_tools_reindex->trigger();
    runTable("after Re-Index");

    // A folder changed behind the program's back is read again when searched.
    QVERIFY(store.RewriteIndex(QStringLiteral("Work"), kRemoveScratch,
                               [](IndexRecord&) { return false; }));
    QCOMPARE(Ask(QStringLiteral("walrus")), QStringList());

    // A result shows the record as it is now (a subject changed in the index).
    QVERIFY(store.RewriteIndex(QStringLiteral("Inbox"), kRemoveScratch, [](IndexRecord& r) {
      if (r.Subject == QLatin1String("Budget")) r.Subject = QStringLiteral("Budget, revised");
      return true;
    }));
    QCOMPARE(Ask(QStringLiteral("quarterly")), QStringList{QStringLiteral("Inbox: Budget, revised")});

    // Fewer than three characters: the stored files are scanned (an attachment's bytes
    // are found then, as always).
    QCOMPARE(Ask(QStringLiteral("U0")), QStringList{QStringLiteral("Inbox: Invoice")});
  }

  // A folder changed right after a search is seen by the next one, also when its
  // contents.tbl keeps its size and modification time (as a clock too coarse to tell
  // the writes apart leaves it): the search takes a folder's signature again whenever
  // its file is another or changed.
  void changeRightAfterSearchIsSeen() {
    FileAll();
    QVERIFY(Window());
    Keeper().WaitForBuild();
    MailStore& store = h->Store();
    const QString inbox = QStringLiteral("Inbox");
    const QDateTime old = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
    auto oneTime = [&] {
      for (const QString& f : {inbox, QStringLiteral("Work")}) {
        QFile file(store.IndexPath(f));
        if (file.exists())
          QVERIFY(file.open(QIODevice::ReadOnly) && file.setFileTime(old, QFileDevice::FileModificationTime));
      }
    };
    oneTime();
    QCOMPARE(Ask(QStringLiteral("quarterly")), QStringList{QStringLiteral("Inbox: Budget")});
    QCOMPARE(Ask(QStringLiteral("walrus")), QStringList{QStringLiteral("Inbox: Walrus")});

    const qint64 size = QFileInfo(store.IndexPath(inbox)).size();
    QVERIFY(store.RewriteIndex(inbox, kRemoveScratch, [](IndexRecord& r) {
      if (r.Subject == QLatin1String("Budget")) r.Subject = QStringLiteral("Budgex");
      return true;
    }));
    QCOMPARE(QFileInfo(store.IndexPath(inbox)).size(), size);
    oneTime();
    QCOMPARE(Ask(QStringLiteral("quarterly")), QStringList{QStringLiteral("Inbox: Budgex")});

    QVERIFY(store.RewriteIndex(inbox, kRemoveScratch,
                               [](IndexRecord& r) { return r.Subject != QLatin1String("Walrus"); }));
    oneTime();
    QCOMPARE(Ask(QStringLiteral("walrus")), QStringList());

    QVERIFY(store.MoveMessage(QStringLiteral("Work"), number["base64"], inbox));
    oneTime();
    QCOMPARE(Ask(QStringLiteral("zanzibar")), QStringList{QStringLiteral("Work: Ferry")});
    QCOMPARE(Ask(QStringLiteral("quarterly")), QStringList{QStringLiteral("Inbox: Budgex")});
  }

  // An index written by an earlier version of the program (another table layout) is
  // built anew from the store's files, not asked.
  void earlierVersionIsRebuilt() {
    const QString idx = BuiltAndClosedIndex();
    QVERIFY(!idx.isEmpty());
    {
      // Its messages gone: asked as it is, it would find nothing.
      sqlite3* db = nullptr;
      QCOMPARE(sqlite3_open(QFile::encodeName(idx).constData(), &db), SQLITE_OK);
      const int rc = sqlite3_exec(db, "UPDATE meta SET value = 1 WHERE key = 'version'; DELETE FROM messages",
                                  nullptr, nullptr, nullptr);
      sqlite3_close(db);
      QCOMPARE(rc, SQLITE_OK);
    }
    QCOMPARE(Ask(QStringLiteral("zanzibar")), QStringList{QStringLiteral("Inbox: Ferry")});
    Keeper().WaitForBuild();
    QVERIFY(Keeper().ReadyIndex());
    QCOMPARE(Keeper().Index().LiveCount(), qint64(Mails().size()));
    QCOMPARE(Ask(QStringLiteral("lighthouse")), QStringList{QStringLiteral("Inbox: Lighthouse")});
  }

  // Most of a large folder leaves at once (its list rewritten behind the program's
  // back): the next answers list exactly the messages left, newest first.
  void mostOfAFolderLeaves() {
    MailStore& store = h->Store();
    const QString work = QStringLiteral("Work");
    const QString dir = store.FolderDir(work);
    const int count = 1500;
    QByteArray index;
    for (int n = 1; n <= count; ++n) {
      const QDateTime date = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(n) * 3600);
      QFile f(dir + QLatin1Char('/') + MessageFileName(n));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(Head("Bulk " + QByteArray::number(n), date.toString(Qt::RFC2822Date).toLatin1()) +
              "Content-Type: text/plain\r\n\r\nThe quokka census.\r\n");
      IndexRecord r;
      r.MsgNumber = qint16(n);
      r.MsgDate = ToDateSerial(date);
      r.Subject = QStringLiteral("Bulk %1").arg(n);
      r.Correspondent = QStringLiteral("Ann Example");
      index += EncodeIndexRecord(r);
    }
    {
      QFile f(store.IndexPath(work));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(index);
    }
    auto expected = [&](int from) {
      QStringList out;
      for (int n = count; n >= from; --n) out << QStringLiteral("Work: Bulk %1").arg(n);
      return out;
    };
    QCOMPARE(Ask(QStringLiteral("quokka census")), expected(1));
    // 1001 leave (the index drops what it keeps in memory of messages gone once they
    // are over a thousand), then all but 99.
    for (const int from : {1002, 1402}) {
      QVERIFY(store.RewriteIndex(work, kRemoveScratch, [&](IndexRecord& r) { return r.MsgNumber >= from; }));
      QCOMPARE(Ask(QStringLiteral("quokka census")), expected(from));
      QCOMPARE(Ask(QStringLiteral("Bulk 1450")), QStringList{QStringLiteral("Work: Bulk 1450")});
    }
  }

  // A damaged index file is removed and built again from the store's files.
  void damagedIndexIsRebuilt() {
    const QString idx = BuiltAndClosedIndex();
    QVERIFY(!idx.isEmpty());
    {
      QFile f(idx);
      QVERIFY(f.open(QIODevice::ReadWrite));
      f.seek(100);
      f.write(QByteArray(8192, '\x5a'));
    }
    QFile::remove(idx + QStringLiteral("-wal"));
    QCOMPARE(Ask(QStringLiteral("zanzibar")), QStringList{QStringLiteral("Inbox: Ferry")});
    QVERIFY(Keeper().ReadyIndex());
    QFile rebuilt(idx);
    QVERIFY(rebuilt.open(QIODevice::ReadOnly));
    QVERIFY(!rebuilt.readAll().contains(QByteArray(512, '\x5a')));
    QCOMPARE(Ask(QStringLiteral("lighthouse")), QStringList{QStringLiteral("Inbox: Lighthouse")});
  }

  // The window answers a moment after the user stops typing, newest first.
  void answersAsTheUserTypes() {
    FileAll();
    fSearch* w = Window();
    Keeper().WaitForBuild();
    QTest::keyClicks(w->sText, QStringLiteral("example"));
    QTRY_VERIFY_WITH_TIMEOUT(w->sGrid->rowCount() > 2 && w->button_find->text() == QStringLiteral("Find"), 5000);
    QCOMPARE(w->sGrid->item(0, 2)->text(), QString::fromUtf8("Привет мир"));
    QCOMPARE(w->sGrid->item(w->sGrid->rowCount() - 2, 2)->text(), QStringLiteral("Walrus"));
  }
};

TORVEL_TEST_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
