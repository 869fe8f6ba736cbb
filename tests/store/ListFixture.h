#pragma once
// A logged-in user's mail tree with the message list over a real grid, and helpers to
// file messages with chosen dates, subjects and senders.
#include <QTableView>
#include <memory>

#include "StoreFixture.h"
#include "core/StatusPanel.h"
#include "store/windows/MessageList.h"
#include "util/DateSerial.h"

namespace torvel::test {

// The status panel: remembers every text it was given.
class RecordingStatus : public StatusPanel {
 public:
  QStringList texts;
  void ShowStatusCode(int code) override { texts << QStringLiteral("code %1").arg(code); }
  void ShowStatusText(const QString& t) override { texts << t; text_ = t; }
  void SetText(const QString& t) override { texts << t; text_ = t; }
  QString Text() const override { return text_; }

 private:
  QString text_;
};

inline double Serial(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  return ToDateSerial(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// The list's actions are recorded: what the main window was asked to do.
struct ListFixture : StoreFixture, MessageListActions {
  RecordingStatus status;
  QTableView view;
  std::unique_ptr<MessageList> list;
  TestHost host;
  QList<qint32> shown;        // what ShowMessage was asked to show
  QList<qint32> reopened;     // OpenQueued
  int deletes = 0;            // DeleteMessage
  QList<QPoint> sendToAsked;  // ShowSendToMenu

  void ShowMessage(qint32 n) override { shown << n; }
  void OpenQueued(qint32 n) override { reopened << n; }
  void DeleteMessage() override { ++deletes; }
  void ShowSendToMenu(const QPoint& p) override { sendToAsked << p; }

  ListFixture() {
    store.Status = &status;
    session.CurrentFolder = QStringLiteral("Inbox");
    view.resize(600, 300);
    list = std::make_unique<MessageList>(store, &view);
    list->FolderTree = &host.tree;
    list->Actions = this;
    BuildFolderTree(store, &host.tree);
  }

  // Files a message: its file (carrying id) and its record.
  qint32 Add(const QString& folder, const QString& subject, const QString& sender, double date,
             qint16 read = 0, const QString& status = QString()) {
    const qint32 n = store.NextMessageNumber(folder);
    WriteBytes(store.MessagePath(folder, n), MessageText(subject, subject));
    IndexRecord r;
    r.MsgRead = read;
    r.MsgDate = date;
    r.Subject = subject;
    r.Status = status;
    r.ReplyAddress = sender;
    r.Correspondent = sender;
    r.MsgNumber = static_cast<qint16>(n);
    store.AppendIndexRecord(folder, r);
    return n;
  }

  // Column c of every message row, top to bottom.
  QStringList Column(int c) const {
    QStringList out;
    for (int r = 1; r < list->Rows(); ++r)
      out << list->Model()->data(list->Model()->index(r - 1, c)).toString();
    return out;
  }
  QStringList Subjects() const { return Column(MessageListModel::ColSubject); }
};

}  // namespace torvel::test
