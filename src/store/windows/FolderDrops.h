#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace torvel {

// What a drop on the folder tree does (the main window's wiring implements it).
class FolderDropActions {
 public:
  virtual ~FolderDropActions() = default;
  virtual void DropMessages(const QString& toFolder, const QList<qint32>& numbers,
                            const QString& fromFolder, bool copy) = 0;
};

// Messages dragged from the message list and dropped on an entry of the folder tree:
// the entry under the pointer is marked while the drag is over it; a drop on the folder
// the messages are in is refused. Ctrl held at the drop copies, otherwise they move.
class FolderDrops : public QObject {
  Q_OBJECT
 public:
  FolderDrops(QTreeWidget* tree, FolderDropActions& actions, QObject* parent = nullptr);
  ~FolderDrops() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Mark(QTreeWidgetItem* item);

  QPointer<QTreeWidget> tree_;
  FolderDropActions& actions_;
  QTreeWidgetItem* marked_ = nullptr;
};

}  // namespace torvel
