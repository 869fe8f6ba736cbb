#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTableView>
#include <QString>
#include <QStringList>

#include "store/IndexRecord.h"

class QMimeData;
class QTreeWidget;

namespace torvel {

class MailStore;

// What the message list asks of the rest of the main window. Each does nothing unless
// overridden.
class MessageListActions {
 public:
  virtual ~MessageListActions() = default;
  // Shows a message of CurrentFolder in the viewer.
  virtual void ShowMessage(qint32 number) {}
  // Empties the viewer: the message it shows is no longer listed after a refill.
  virtual void ClearShown() {}
  // Re-opens a queued message for sending (double click in Queued).
  virtual void OpenQueued(qint32 number) {}
  // "Delete Message" (the Delete key).
  virtual void DeleteMessage() {}
  // The right button over the list: the "Send To" popup at a screen position.
  virtual void ShowSendToMenu(const QPoint& globalPos) {}
  // Lets the window repaint.
  virtual void ProcessEvents() {}
  // Opens a message in a window of its own (Enter, a double click outside "Rd"; not in
  // Queued).
  virtual void OpenMessageWindow(const QString& folder, qint32 number) {}
};

// The two 16 x 16 pictures of the "Rd" column: an empty dark circle (read) and a dark
// circle with a red centre and short red rays (unread).
QPixmap ReadPicture();
QPixmap UnreadPicture();

// The "Sent" column's text of a stored date: "dd mmm yy hh:nn:ss" (05 Mar 97 14:07:09).
QString ListDateText(double msgDate);

// The records of a folder in the order the list shows them for a "Sort Order" and
// "Sort Ascending": "Date" by the full date and time, "Subject" and "Sender" by the
// trimmed text without regard to letter case (the setting's own letter case does not
// matter). Records with equal keys keep their index order; descending is exactly the
// ascending order reversed. Any other sort order keeps the index order.
QList<IndexRecord> SortForList(QList<IndexRecord> records, const QString& sortOrder,
                               const QString& sortAscending);

// The rows of the message list: one per index record, six columns. A list without
// messages holds one blank row, as the grid always shows one row below its headings.
// Model row r is the grid's row r + 1 (the grid's row 0 is the heading row).
class MessageListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { ColSender = 0, ColRead = 1, ColStatus = 2, ColSubject = 3, ColSent = 4, ColNumber = 5 };
  static constexpr int kColumns = 6;
  // Column 1's state as a bool (true: the read picture).
  static constexpr int ReadRole = Qt::UserRole + 1;
  // The row's message number (qint32) in every column; none for the blank row.
  static constexpr int NumberRole = Qt::UserRole + 2;

  explicit MessageListModel(QObject* parent = nullptr);

  // Replaces every row at once; records are in display order.
  void SetRecords(QList<IndexRecord> records);
  // One blank row.
  void Clear();
  // Messages listed (the blank row of an empty list is none).
  int MessageCount() const { return static_cast<int>(rows_.size()); }
  // The record of a model row; nullptr for the blank row or out of range.
  const IndexRecord* RecordAt(int row) const;
  // Column 1's picture of a model row.
  void SetRowRead(int row, bool read);
  bool RowRead(int row) const;

  // Dragging rows: the folder listed, and what a drag carries (DecodeMessageDrag reads
  // it): the folder and the numbers of the rows dragged.
  void SetFolder(const QString& folder) { folder_ = folder; }
  QString Folder() const { return folder_; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QList<IndexRecord> rows_;
  QString headings_[kColumns];
  QString folder_;
};

// The MIME type of messages dragged from the list.
inline const QString kMessageDragType = QStringLiteral("application/x-torvel-messages");
// Reads what a drag from the list carries: false when it holds no messages.
bool DecodeMessageDrag(const QMimeData* data, QString* folder, QList<qint32>* numbers);

// The message list mbBranchs: fills the grid from the folder's index, and answers its
// clicks, double clicks, keys and right button. Rows are counted as in the grid: row 0
// is the heading row, message rows are 1 to Rows() - 1.
class MessageList : public QObject {
  Q_OBJECT
 public:
  // Takes over the view: gives it the model, the picture column and the contiguous row
  // selection of the grid, and listens to its mouse and keys.
  MessageList(MailStore& store, QTableView* view, QObject* parent = nullptr);
  ~MessageList() override;

  MessageListModel* Model() const { return model_; }
  QTableView* View() const { return view_.data(); }

  // ---- wiring (set by the main window; nothing happens until set) ----
  // The folder tree, for the folder's picture after a message is marked read or unread.
  QTreeWidget* FolderTree = nullptr;
  // What the list's clicks, keys and right button ask of the main window.
  MessageListActions* Actions = nullptr;
  // Lets the window repaint (Actions' ProcessEvents).
  void ProcessEvents() {
    if (Actions) Actions->ProcessEvents();
  }

  // ---- operations ----
  // Fills the grid from the folder's index, sorted by the user's settings. Does nothing
  // while the user is not authenticated. The message last opened (SelectedNumber)
  // stays the selected row when the same folder is filled again and still lists it;
  // otherwise row 1 is current, SelectedNumber is forgotten and the viewer is emptied
  // (ClearShown).
  void FillMessageList(const QString& folder);
  // Two rows: the heading row and one blank row, which becomes current. The message
  // last opened is forgotten (log-out).
  void ClearMessageList();
  // The first row holding the number; 0 when none does.
  int FindListRow(qint32 number) const;
  // Scrolls to the top; the number of message rows fully visible from row 1 up to the
  // first that is not, 0 when every row is visible.
  int VisibleRowCount();

  // ---- the grid ----
  int Rows() const;  // heading row included
  int CurrentRow() const;
  // Makes row current and the only selected row (scrolled into view).
  void SetCurrentRow(int row);
  // The number in column 5 of row ("" for the blank row).
  QString NumberText(int row) const;
  // The message number of row (NumberRole); -1 for the heading and the blank row.
  qint32 NumberAt(int row) const;
  // The first and last selected rows; {0, 0} when nothing is selected.
  std::pair<int, int> SelectedRange() const;

  // ---- what the user does ----
  // Opens the current row: shows the message and marks it read; a row that holds no
  // message (or whose message file is gone) offers to re-index the folder.
  void RowClick();
  // A double click in a column of the current row.
  void RowDoubleClick(int column);
  // A key in the list (Qt key code); true when the list handled it.
  bool KeyDown(int key);
  // The right button over a row outside the selection makes that row the one selected
  // and opens it (as a click would), so the popup's commands act on the row pointed at.
  void RightButtonOnRow(int row);
  // "Mark Read" / "Mark Unread" of the list's popup: the selected rows (the current
  // row when none is selected) get the picture and the read flag; the folder's picture
  // follows.
  void MarkSelected(bool read);
  // Whether a selected row (the current row when none is selected) holds a message
  // that is read (read true) or unread (read false).
  bool SelectionHolds(bool read) const;
  // A click on a column heading: "Sender"/"Sent to", "Subject" and "Sent" sort by
  // "Sender", "Subject" and "Date" (ascending); a click on the heading already sorted by
  // reverses the order. The choice is kept in "Sort Order" and "Sort Ascending", in
  // memory and in the settings file, and the list is filled again. Other headings do
  // nothing.
  void HeadingClick(int column);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Clear();
  std::pair<int, int> SelectedOrCurrent() const;
  void ShowSortIndicator();
  void OfferReindex();
  // Recomputes the folder's picture and unread count (after a message was marked read
  // (true) or unread (false)).
  void UpdateFolderPicture(bool whenShowingUnread);

  MailStore& store_;
  QPointer<QTableView> view_;
  MessageListModel* model_;
  QString filledFolder_;
};

}  // namespace torvel
