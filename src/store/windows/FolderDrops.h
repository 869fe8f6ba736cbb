#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace torvel {

// Messages dragged from the message list and dropped on an entry of the folder tree:
// the entry under the pointer is marked while the drag is over it; a drop on the folder
// the messages are in is refused. Ctrl held at the drop copies, otherwise they move.
class FolderDrops : public QObject {
  Q_OBJECT
 public:
  explicit FolderDrops(QTreeWidget* tree, QObject* parent = nullptr);
  ~FolderDrops() override;

  // What a drop does (set by the main window).
  std::function<void(const QString& toFolder, const QList<qint32>& numbers,
                     const QString& fromFolder, bool copy)>
      Dropped;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Mark(QTreeWidgetItem* item);

  QPointer<QTreeWidget> tree_;
  QTreeWidgetItem* marked_ = nullptr;
};

}  // namespace torvel
