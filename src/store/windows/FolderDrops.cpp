/*
 * Lets messages be dropped on the folder tree by filtering the events of the tree's viewport. Each
 * drag event is decoded and matched with the entry under the pointer; Mark highlights a possible
 * target, and a valid drop goes to FolderDropActions. The marked entry is a plain pointer into the
 * tree, so it is dropped before the model resets or removes rows.
 */
#include "store/windows/FolderDrops.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>

#include "store/windows/Folders.h"
#include "store/windows/MessageList.h"

namespace torvel {

FolderDrops::FolderDrops(QTreeWidget* tree, FolderDropActions& actions, QObject* parent)
    : QObject(parent), tree_(tree), actions_(actions) {
  tree_->setAcceptDrops(true);
  tree_->viewport()->setAcceptDrops(true);
  // Drag events of a scrolling view arrive at its viewport, not at the tree widget itself.
  tree_->viewport()->installEventFilter(this);
  // The tree is rebuilt often: a marked entry that goes is forgotten.
  connect(tree_->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { marked_ = nullptr; });
  connect(tree_->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { marked_ = nullptr; });
}

FolderDrops::~FolderDrops() {
  if (tree_) tree_->viewport()->removeEventFilter(this);
}

void FolderDrops::Mark(QTreeWidgetItem* item) {
  // Drag moves come in quick succession; staying on one entry must not repaint it each time.
  if (item == marked_) return;
  if (marked_) marked_->setData(0, Qt::BackgroundRole, QVariant());
  marked_ = item;
  if (marked_) marked_->setBackground(0, tree_->palette().brush(QPalette::Highlight).color().lighter(160));
}

bool FolderDrops::eventFilter(QObject* watched, QEvent* e) {
  // The QPointer turns null when the tree is destroyed before this object.
  if (!tree_ || watched != tree_->viewport()) return QObject::eventFilter(watched, e);
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      QString from;
      QList<qint32> numbers;
      QTreeWidgetItem* item = tree_->itemAt(d->position().toPoint());
      const QString to = FolderPath(item);
      const bool copy = d->modifiers() & Qt::ControlModifier;
      // Empty space below the entries gives a null item, hence an empty path, and is refused like
      // the source folder.
      const bool ok = DecodeMessageDrag(d->mimeData(), &from, &numbers) && !to.isEmpty() && to != from;
      if (e->type() == QEvent::DragEnter) {
        // The drag is taken while it carries messages; where it may land is told move
        // by move.
        if (!d->mimeData() || !d->mimeData()->hasFormat(kMessageDragType)) return false;
        d->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        d->accept();
        Mark(ok ? item : nullptr);
        return true;
      }
      if (e->type() == QEvent::DragMove) {
        auto* m = static_cast<QDragMoveEvent*>(e);
        Mark(ok ? item : nullptr);
        if (ok) {
          m->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
          // The rectangle tells Qt that the answer holds across this whole entry.
          m->accept(tree_->visualItemRect(item));
        } else {
          m->ignore();
        }
        return true;
      }
      // The highlight goes first, while the entry still exists; DropMessages gets the path as text
      // and needs no tree item.
      Mark(nullptr);
      if (!ok) {
        d->ignore();
        return true;
      }
      d->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
      d->accept();
      actions_.DropMessages(to, numbers, from, copy);
      return true;
    }
    case QEvent::DragLeave:
      Mark(nullptr);
      return true;
    default:
      return QObject::eventFilter(watched, e);
  }
}

}  // namespace torvel
