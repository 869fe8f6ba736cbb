#pragma once
// A logged-in user with a fresh mail tree, and helpers to put messages into it.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTreeWidget>

#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "core/Session.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"

namespace torvel::test {

// A message file whose body carries an id, so a test can follow the message.
inline QByteArray MessageText(const QString& id, const QString& subject = QString()) {
  const QString s = subject.isEmpty() ? QStringLiteral("Message ") + id : subject;
  return QStringLiteral("From: Ann Smith <ann@example.com>\r\n"
                        "Reply-To: ann.reply@example.com\r\n"
                        "To: tester@example.com\r\n"
                        "Subject: %1\r\n"
                        "Date: Tue, 10 Dec 1996 14:22:33 +1000\r\n"
                        "\r\n"
                        "ID=%2\r\n")
      .arg(s, id)
      .toUtf8();
}

// The id in a message file, empty when none.
inline QString MessageId(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  static const QRegularExpression re(QStringLiteral("ID=(\\S+)"));
  const auto m = re.match(QString::fromUtf8(f.readAll()));
  return m.hasMatch() ? m.captured(1) : QString();
}

// A receipt the store asked for, and a ReceiptSender that keeps them.
struct Receipt {
  QString address, subject;
  int kind;
  bool operator==(const Receipt&) const = default;
};
struct ReceiptLog : ReceiptSender {
  QList<Receipt> sent;
  void SendReceipt(const QString&, qint32, const QString& address, const QString& subject, int kind) override {
    sent << Receipt{address, subject, kind};
  }
};

struct StoreFixture {
  Session session;
  ScriptedPrompts prompts;
  MailStore store{session, prompts};

  explicit StoreFixture(const QString& user = QStringLiteral("tester")) {
    ResetHome();
    session.CurrentUser = user;
    session.Authenticated = QStringLiteral("True");
    const QString root = session.UserMailDir();
    QDir().mkpath(root);
    for (const QString& f : kStandardFolders) QDir(root).mkdir(f);
    WriteBytes(root + QStringLiteral("/.hidden"), "Attachment\n");
  }

  QString Dir(const QString& folder) const { return store.FolderDir(folder); }

  QString Counter(const QString& folder) const {
    return session.Store.Read(QStringLiteral("TORVEL"), session.CurrentUser + QStringLiteral("\\MailBox"),
                              folder, QStringLiteral("<missing>"));
  }
  void SetCounter(const QString& folder, const QString& value) {
    session.Store.Write(QStringLiteral("TORVEL"), session.CurrentUser + QStringLiteral("\\MailBox"),
                        folder, value);
  }

  // Files a new message as a writer does: number, file, record.
  qint32 AddMessage(const QString& folder, const QString& id, qint16 read = 0,
                    const QString& subject = QString()) {
    const qint32 n = store.NextMessageNumber(folder);
    if (n < 0) return n;
    WriteBytes(store.MessagePath(folder, n), MessageText(id, subject));
    IndexRecord r;
    r.MsgRead = read;
    r.Subject = subject.isEmpty() ? QStringLiteral("Message ") + id : subject;
    r.ReplyAddress = QStringLiteral("ann.reply@example.com");
    r.Correspondent = QStringLiteral("Ann Smith <ann@example.com>");
    r.MsgNumber = static_cast<qint16>(n);
    store.AppendIndexRecord(folder, r);
    return n;
  }

  // Message numbers of the folder's files.
  QList<qint32> FileNumbers(const QString& folder) const {
    QList<qint32> out;
    for (const QString& f : QDir(Dir(folder)).entryList(QDir::Files))
      if (auto n = MessageFileNumber(f)) out << *n;
    std::sort(out.begin(), out.end());
    return out;
  }
  QList<qint32> RecordNumbers(const QString& folder) const {
    QList<qint32> out;
    for (const IndexRecord& r : store.ReadIndex(folder)) out << r.MsgNumber;
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every file listed exactly once and every record naming a file.
  bool Consistent(const QString& folder) const { return FileNumbers(folder) == RecordNumbers(folder); }

  // id -> folders whose files carry it.
  QMap<QString, QStringList> WhereAre(const QStringList& folders) const {
    QMap<QString, QStringList> out;
    for (const QString& folder : folders)
      for (qint32 n : FileNumbers(folder)) out[MessageId(store.MessagePath(folder, n))] << folder;
    return out;
  }
};

// A host with a real tree widget that records what it was asked to do.
class TestHost : public FolderHost {
 public:
  QTreeWidget tree;
  QString caption;
  QStringList calls;
  TestHost() { tree.setObjectName(QStringLiteral("mbFolders")); }
  QTreeWidget* FolderTree() override { return &tree; }
  void SetCaption(const QString& c) override { caption = c; }
  void ClearViewer() override { calls << QStringLiteral("ClearViewer"); }
  void FillMessageList(const QString& f) override { calls << QStringLiteral("Fill ") + f; }
  void SetListHeadings() override { calls << QStringLiteral("Headings"); }
  void SetBusy(bool b) override { calls << (b ? QStringLiteral("Busy") : QStringLiteral("Idle")); }
  void TrayToPlain() override { calls << QStringLiteral("TrayPlain"); }
  // Paths in tree order, sub-folders indented by two blanks.
  QStringList Shown() {
    QStringList out;
    for (QTreeWidgetItem* it : FolderItems(&tree))
      out << (it->parent() ? QStringLiteral("  ") : QString()) + FolderPath(it);
    return out;
  }
};

}  // namespace torvel::test
