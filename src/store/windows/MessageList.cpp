#include "store/windows/MessageList.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "core/Session.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"
#include "util/DateSerial.h"
#include "util/PlainText.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

QPixmap DrawReadPicture(bool unread) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor dark(40, 40, 40);
  if (unread) {
    const QColor red(220, 0, 0);
    p.setPen(QPen(red, 1.3));
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4.0 + M_PI / 8.0;
      p.drawLine(QPointF(8 + 5.6 * std::cos(a), 8 + 5.6 * std::sin(a)),
                 QPointF(8 + 7.6 * std::cos(a), 8 + 7.6 * std::sin(a)));
    }
    p.setPen(QPen(dark, 1.2));
    p.setBrush(red);
    p.drawEllipse(QPointF(8, 8), 4.2, 4.2);
  } else {
    p.setPen(QPen(dark, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 5.0, 5.0);
  }
  return pm;
}

// Paints column 1's picture in the middle of its cell.
class PictureDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    opt.text.clear();
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    const QVariant v = index.data(Qt::DecorationRole);
    if (!v.canConvert<QPixmap>()) return;
    const QPixmap pm = v.value<QPixmap>();
    if (pm.isNull()) return;
    const QSize size = pm.deviceIndependentSize().toSize();
    const QRect r = option.rect;
    painter->drawPixmap(QRect(r.x() + (r.width() - size.width()) / 2,
                              r.y() + (r.height() - size.height()) / 2, size.width(), size.height()),
                        pm);
  }
};

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class SortKind { Date, Subject, Sender, None };

SortKind KindOf(const QString& order) {
  const QString o = order.trimmed();
  if (o.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0) return SortKind::Date;
  if (o.compare(QLatin1String("Subject"), Qt::CaseInsensitive) == 0) return SortKind::Subject;
  if (o.compare(QLatin1String("Sender"), Qt::CaseInsensitive) == 0) return SortKind::Sender;
  return SortKind::None;
}

}  // namespace

QPixmap ReadPicture() {
  static const QPixmap pm = DrawReadPicture(false);
  return pm;
}

QPixmap UnreadPicture() {
  static const QPixmap pm = DrawReadPicture(true);
  return pm;
}

QString ListDateText(double msgDate) {
  const QDateTime dt = FromDateSerial(msgDate);
  const QDate d = dt.date();
  const QTime t = dt.time();
  if (!d.isValid()) return QString();
  return QStringLiteral("%1 %2 %3 %4:%5:%6")
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(kMonths[d.month() - 1]))
      .arg(((d.year() % 100) + 100) % 100, 2, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QList<IndexRecord> SortForList(QList<IndexRecord> records, const QString& sortOrder,
                               const QString& sortAscending) {
  const SortKind kind = KindOf(sortOrder);
  if (kind != SortKind::None) {
    // One key per record, computed once; the sort moves positions only.
    const qsizetype n = records.size();
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    if (kind == SortKind::Date) {
      // Whole seconds, as the list shows them: messages of one second keep their order.
      std::vector<qint64> key(static_cast<size_t>(n));
      for (qsizetype i = 0; i < n; ++i) {
        const double s = records[i].MsgDate * 86400.0;
        key[static_cast<size_t>(i)] = std::isfinite(s) ? std::llround(s) : 0;
      }
      std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return key[static_cast<size_t>(a)] < key[static_cast<size_t>(b)];
      });
    } else {
      std::vector<QString> key(static_cast<size_t>(n));
      for (qsizetype i = 0; i < n; ++i) {
        const IndexRecord& r = records[i];
        key[static_cast<size_t>(i)] =
            (kind == SortKind::Subject ? r.Subject : r.Correspondent).trimmed().toCaseFolded();
      }
      std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return key[static_cast<size_t>(a)] < key[static_cast<size_t>(b)];
      });
    }
    QList<IndexRecord> sorted;
    sorted.reserve(n);
    for (qsizetype i : order) sorted.append(records[i]);
    records = std::move(sorted);
  }
  if (sortAscending != QLatin1String("True")) std::reverse(records.begin(), records.end());
  return records;
}

// ---- the model -------------------------------------------------------------------

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent) {
  headings_[ColSender] = QStringLiteral("Sender");
  headings_[ColRead] = QStringLiteral("Rd");
  headings_[ColStatus] = QStringLiteral("St");
  headings_[ColSubject] = QStringLiteral("Subject");
  headings_[ColSent] = QStringLiteral("Sent");
}

void MessageListModel::SetRecords(QList<IndexRecord> records) {
  beginResetModel();
  rows_ = std::move(records);
  endResetModel();
}

void MessageListModel::Clear() { SetRecords({}); }

const IndexRecord* MessageListModel::RecordAt(int row) const {
  return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr;
}

void MessageListModel::SetRowRead(int row, bool read) {
  if (row < 0 || row >= rows_.size()) return;
  rows_[row].MsgRead = read ? -1 : 0;
  const QModelIndex i = index(row, ColRead);
  Q_EMIT dataChanged(i, i);
}

bool MessageListModel::RowRead(int row) const {
  return row >= 0 && row < rows_.size() && rows_[row].IsRead();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return rows_.isEmpty() ? 1 : static_cast<int>(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const int c = index.column();
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(c == ColRead || c == ColStatus ? Qt::AlignCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter);
  // The number column is a sliver that keeps the number out of sight: its text is
  // never painted, so no cut-off digits show.
  if (role == Qt::ForegroundRole && c == ColNumber) return QBrush(Qt::transparent);
  const IndexRecord* r = RecordAt(index.row());
  if (!r) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  switch (role) {
    case NumberRole:
      return static_cast<qint32>(r->MsgNumber);
    case Qt::DisplayRole:
      switch (c) {
        case ColSender: return r->Correspondent.trimmed();
        case ColStatus: return r->Status.trimmed();
        case ColSubject: return r->Subject.trimmed();
        case ColSent: return ListDateText(r->MsgDate);
        case ColNumber: return QString::number(r->MsgNumber);
        default: return QString();
      }
    case Qt::DecorationRole:
      if (c == ColRead) return r->IsRead() ? ReadPicture() : UnreadPicture();
      return QVariant();
    case ReadRole:
      if (c == ColRead) return r->IsRead();
      return QVariant();
    case Qt::ToolTipRole:
      // A subject or name is shown as the text it is, never as markup.
      if (c == ColSubject) return PlainToolTip(r->Subject.trimmed());
      if (c == ColSender) return PlainToolTip(r->Correspondent.trimmed());
      return QVariant();
    default:
      return QVariant();
  }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return QVariant();
  if (role == Qt::DisplayRole) return headings_[section];
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(section == ColRead || section == ColStatus
                                   ? Qt::AlignCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
  return QVariant();
}

bool MessageListModel::setHeaderData(int section, Qt::Orientation orientation,
                                     const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return false;
  if (role != Qt::EditRole && role != Qt::DisplayRole) return false;
  headings_[section] = value.toString();
  Q_EMIT headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A message row can be dragged onto a folder; the blank row of an empty list cannot.
  if (RecordAt(index.row())) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QStringList MessageListModel::mimeTypes() const { return {kMessageDragType}; }

Qt::DropActions MessageListModel::supportedDragActions() const {
  return Qt::MoveAction | Qt::CopyAction;
}

// The folder on the first line, then one message number a line, in list order.
QMimeData* MessageListModel::mimeData(const QModelIndexList& indexes) const {
  QList<int> rows;
  for (const QModelIndex& i : indexes)
    if (i.isValid() && RecordAt(i.row()) && !rows.contains(i.row())) rows << i.row();
  if (rows.isEmpty() || folder_.isEmpty()) return nullptr;
  std::sort(rows.begin(), rows.end());
  QByteArray bytes = folder_.toUtf8() + '\n';
  for (int r : rows) bytes += QByteArray::number(rows_[r].MsgNumber) + '\n';
  auto* data = new QMimeData;
  data->setData(kMessageDragType, bytes);
  return data;
}

bool DecodeMessageDrag(const QMimeData* data, QString* folder, QList<qint32>* numbers) {
  if (!data || !data->hasFormat(kMessageDragType)) return false;
  const QList<QByteArray> lines = data->data(kMessageDragType).split('\n');
  if (lines.isEmpty() || lines.first().isEmpty()) return false;
  QString f = QString::fromUtf8(lines.first());
  QList<qint32> n;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    bool ok = false;
    const int v = lines[i].toInt(&ok);
    if (ok && v >= 0 && !n.contains(v)) n << v;
  }
  if (n.isEmpty()) return false;
  if (folder) *folder = f;
  if (numbers) *numbers = n;
  return true;
}

// ---- the list --------------------------------------------------------------------

MessageList::MessageList(MailStore& store, QTableView* view, QObject* parent)
    : QObject(parent), store_(store), view_(view), model_(new MessageListModel(this)) {
  view_->setModel(model_);
  view_->setItemDelegateForColumn(MessageListModel::ColRead, new PictureDelegate(view_));
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The grid selects one block of rows: the commands act from its first row to its last.
  view_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->installEventFilter(this);
  // Rows are dragged onto a folder of the tree: moved, or copied with Ctrl held.
  view_->setDragEnabled(true);
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  view_->setDefaultDropAction(Qt::MoveAction);
  connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { RowClick(); });
  connect(view_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { RowDoubleClick(index.column()); });
  view_->horizontalHeader()->setSectionsClickable(true);
  view_->horizontalHeader()->setSortIndicatorShown(true);
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &MessageList::HeadingClick);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex at = view_->indexAt(pos);
    if (at.isValid()) RightButtonOnRow(at.row() + 1);
    if (Actions) Actions->ShowSendToMenu(view_->viewport()->mapToGlobal(pos));
  });
  Clear();
}

MessageList::~MessageList() {
  if (view_) view_->removeEventFilter(this);
}

void MessageList::FillMessageList(const QString& folder) {
  Session& s = store_.session();
  if (!s.IsAuthenticated()) return;
  // The number last opened belongs to the folder it was opened in. The list and the
  // viewer agree after a refill: the message shown stays the row selected, wherever
  // the refill puts it; when it is no longer listed (another folder, or moved away)
  // the viewer is emptied.
  const qint32 open = s.SelectedNumber;
  const bool sameFolder = folder == filledFolder_;
  s.SelectedNumber = -1;
  auto forgetShown = [&] {
    if (open >= 0 && Actions) Actions->ClearShown();
  };
  filledFolder_ = folder;
  model_->SetFolder(folder);

  Clear();
  model_->setHeaderData(MessageListModel::ColSender, Qt::Horizontal,
                        folder == QLatin1String("Sent") ? QStringLiteral("Sent to")
                                                        : QStringLiteral("Sender"));
  QList<IndexRecord> records = store_.ReadIndex(folder);
  if (records.isEmpty()) return forgetShown();
  model_->SetRecords(SortForList(std::move(records), s.Settings.SortOrder, s.Settings.SortAscending));
  if (const int row = sameFolder && open >= 0 ? FindListRow(open) : 0) {
    s.SelectedNumber = open;
    SetCurrentRow(row);
    return;
  }
  SetCurrentRow(1);
  forgetShown();
}

namespace {
// The sort order of a column heading; "" for headings that do not sort.
QString HeadingSortOrder(int column) {
  switch (column) {
    case MessageListModel::ColSender: return QStringLiteral("Sender");
    case MessageListModel::ColSubject: return QStringLiteral("Subject");
    case MessageListModel::ColSent: return QStringLiteral("Date");
    default: return QString();
  }
}
}  // namespace

void MessageList::HeadingClick(int column) {
  Session& s = store_.session();
  const QString order = HeadingSortOrder(column);
  if (order.isEmpty()) {
    ShowSortIndicator();
    return;
  }
  UserSettings& u = s.Settings;
  const bool same = u.SortOrder.compare(order, Qt::CaseInsensitive) == 0;
  const bool ascending = same ? u.SortAscending != QLatin1String("True") : true;
  u.SortOrder = order;
  u.SortAscending = ascending ? QStringLiteral("True") : QStringLiteral("False");
  if (!s.CurrentUser.isEmpty()) {
    const QString section = s.CurrentUser + QStringLiteral("\\FOLDERS");
    s.Store.Write(QStringLiteral("TORVEL"), section, QStringLiteral("Sort Order"), u.SortOrder);
    s.Store.Write(QStringLiteral("TORVEL"), section, QStringLiteral("Sort Ascending"), u.SortAscending);
  }
  // The row current stays current where it moved to.
  const qint32 current = NumberAt(CurrentRow());
  if (!filledFolder_.isEmpty()) FillMessageList(filledFolder_);
  if (current >= 0) {
    if (const int row = FindListRow(current)) SetCurrentRow(row);
  }
  ShowSortIndicator();
}

void MessageList::ShowSortIndicator() {
  if (!view_) return;
  const UserSettings& u = store_.session().Settings;
  int column = -1;
  for (int c : {int(MessageListModel::ColSender), int(MessageListModel::ColSubject),
                int(MessageListModel::ColSent)})
    if (u.SortOrder.compare(HeadingSortOrder(c), Qt::CaseInsensitive) == 0) column = c;
  QHeaderView* h = view_->horizontalHeader();
  QSignalBlocker block(h);
  h->setSortIndicator(column, u.SortAscending == QLatin1String("True") ? Qt::AscendingOrder
                                                                       : Qt::DescendingOrder);
}

void MessageList::ClearMessageList() {
  filledFolder_.clear();
  model_->SetFolder(QString());
  store_.session().SelectedNumber = -1;
  Clear();
}

void MessageList::Clear() {
  model_->Clear();
  SetCurrentRow(1);
  // The blank row of an empty list is current but not shown selected.
  if (view_ && view_->selectionModel()) view_->selectionModel()->clearSelection();
  ShowSortIndicator();
}

int MessageList::FindListRow(qint32 number) const {
  for (int r = 0; r < model_->MessageCount(); ++r)
    if (model_->RecordAt(r)->MsgNumber == number) return r + 1;
  return 0;
}

int MessageList::VisibleRowCount() {
  view_->scrollToTop();
  const int height = view_->viewport()->height();
  const int rows = model_->rowCount();
  for (int r = 0; r < rows; ++r) {
    const int top = view_->rowViewportPosition(r);
    if (top < 0 || top + view_->rowHeight(r) > height) return r;
  }
  return 0;
}

int MessageList::Rows() const { return model_->rowCount() + 1; }

int MessageList::CurrentRow() const {
  const QModelIndex i = view_->currentIndex();
  return i.isValid() ? i.row() + 1 : 0;
}

void MessageList::SetCurrentRow(int row) {
  if (row < 1 || row > model_->rowCount()) return;
  const QModelIndex i = model_->index(row - 1, 0);
  view_->selectionModel()->setCurrentIndex(
      i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(i);
}

QString MessageList::NumberText(int row) const {
  return model_->data(model_->index(row - 1, MessageListModel::ColNumber)).toString();
}

qint32 MessageList::NumberAt(int row) const {
  const QVariant v = model_->data(model_->index(row - 1, 0), MessageListModel::NumberRole);
  return row > 0 && v.isValid() ? v.value<qint32>() : -1;
}

std::pair<int, int> MessageList::SelectedRange() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {0, 0};
  int first = rows.first().row(), last = first;
  for (const QModelIndex& i : rows) {
    first = std::min(first, i.row());
    last = std::max(last, i.row());
  }
  return {first + 1, last + 1};
}

std::pair<int, int> MessageList::SelectedOrCurrent() const {
  auto range = SelectedRange();
  if (range.first == 0) range.first = range.second = CurrentRow();
  return range;
}

void MessageList::RightButtonOnRow(int row) {
  if (NumberAt(row) < 0) return;
  // The view has already selected the row under the pointer when this runs, so the
  // selection alone does not tell whether its message is the one shown.
  const auto [first, last] = SelectedRange();
  if (first != 0 && last > first && row >= first && row <= last) return;
  if (NumberAt(row) == store_.session().SelectedNumber) return;
  SetCurrentRow(row);
  RowClick();
}

void MessageList::MarkSelected(bool read) {
  const auto [first, last] = SelectedOrCurrent();
  bool changed = false;
  for (int r = first; r >= 1 && r <= last; ++r) {
    const qint32 number = NumberAt(r);
    if (number < 0 || model_->RowRead(r - 1) == read) continue;
    model_->SetRowRead(r - 1, read);
    store_.SetReadFlag(number, read ? -1 : 0);
    changed = true;
  }
  if (changed) UpdateFolderPicture(read);
}

bool MessageList::SelectionHolds(bool read) const {
  const auto [first, last] = SelectedOrCurrent();
  for (int r = first; r >= 1 && r <= last; ++r)
    if (NumberAt(r) >= 0 && model_->RowRead(r - 1) == read) return true;
  return false;
}

void MessageList::RowClick() {
  Session& s = store_.session();
  const int row = CurrentRow();
  const qint32 number = NumberAt(row);
  if (number < 0) {
    s.SelectedNumber = -1;
    OfferReindex();
    return;
  }
  s.SelectedNumber = number;
  const QString dir = store_.FolderDir(s.CurrentFolder);
  if (!QFileInfo(dir + QLatin1Char('/') + MatchNameNoCase(dir, MessageFileName(number))).isFile()) {
    OfferReindex();
    return;
  }
  model_->SetRowRead(row - 1, true);
  if (Actions) Actions->ShowMessage(number);
  store_.SetReadFlag(number, -1);
  UpdateFolderPicture(true);
}

void MessageList::RowDoubleClick(int column) {
  Session& s = store_.session();
  if (s.CurrentFolder == QLatin1String("Queued")) {
    if (Actions && s.SelectedNumber >= 0) Actions->OpenQueued(s.SelectedNumber);
    return;
  }
  const int row = CurrentRow();
  const qint32 number = NumberAt(row);
  if (number < 0) return;
  if (column != MessageListModel::ColRead) {
    if (Actions) Actions->OpenMessageWindow(s.CurrentFolder, number);
    return;
  }
  model_->SetRowRead(row - 1, false);
  store_.SetReadFlag(number, 0);
  UpdateFolderPicture(false);
}

bool MessageList::KeyDown(int key) {
  switch (key) {
    case Qt::Key_Delete:
      if (Actions) Actions->DeleteMessage();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      RowClick();
      // Outside Queued the message opens in a window of its own as well.
      const qint32 number = NumberAt(CurrentRow());
      const QString folder = store_.session().CurrentFolder;
      if (Actions && number >= 0 && folder != QLatin1String("Queued") &&
          number == store_.session().SelectedNumber)
        Actions->OpenMessageWindow(folder, number);
      return true;
    }
    case Qt::Key_Up: {
      const int row = CurrentRow();
      if (row > 1) SetCurrentRow(row - 1);
      RowClick();
      return true;
    }
    case Qt::Key_Down: {
      const int row = CurrentRow();
      if (row < Rows() - 1) SetCurrentRow(row + 1);
      RowClick();
      return true;
    }
    // Every key that moves the current row shows the message of the row it lands on.
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const int last = Rows() - 1;
      if (last < 1) return true;
      const int row = std::clamp(CurrentRow(), 1, last);
      const int rowHeight = std::max(1, view_->rowHeight(row - 1));
      const int page = std::max(1, view_->viewport()->height() / rowHeight - 1);
      int target = row;
      if (key == Qt::Key_Home) target = 1;
      else if (key == Qt::Key_End) target = last;
      else if (key == Qt::Key_PageUp) target = std::max(1, row - page);
      else target = std::min(last, row + page);
      SetCurrentRow(target);
      RowClick();
      return true;
    }
    default:
      return false;
  }
}

bool MessageList::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Shift and Ctrl with the arrows keep extending the selection as usual.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && KeyDown(k->key())) return true;
  }
  return QObject::eventFilter(watched, e);
}

void MessageList::OfferReindex() {
  const Answer a = store_.prompts().MsgBox(
      QStringLiteral("Error in folder") + CRLF +
          QStringLiteral("A message is listed that does not really exist.") + CRLF +
          QStringLiteral("Do you wish to re-index this folder?") + CRLF,
      QStringLiteral("TORVEL Error"), Buttons::YesNo, Icon::Exclamation);
  if (a != Answer::Yes) return;
  if (store_.Status) store_.Status->SetText(QStringLiteral("Re-Indexing Folder..."));
  ProcessEvents();
  const QString folder = store_.session().CurrentFolder;
  store_.ReindexFolder(folder);
  // The list and the folder's picture show the new index.
  FillMessageList(folder);
  if (FolderTree) RecomputeFolderPicture(store_, FolderTree, folder);
  store_.ShowIdleText();
}

void MessageList::UpdateFolderPicture(bool) {
  if (!FolderTree) return;
  const QString folder = store_.session().CurrentFolder;
  // The entry's count follows every change; its picture changes with it.
  ShowFolderUnread(store_, FolderTree, folder);
}

}  // namespace torvel
