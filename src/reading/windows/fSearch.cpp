/*
 * Starts mail searches from a text box and lists the hits in a grid as MessageSearch signals them.
 * The button and Enter go through FindClicked, which stops a running search or starts one; the
 * typing pause goes to StartSearch, which replaces a running search. Hits arrive through AddResult
 * or AddResults, both writing cells with SetRow, and Finished leads to SearchEnded, which puts
 * button, cursor and status text back. These methods share the rule that the grid's last row is
 * blank: the next hit goes there.
 */
#include "reading/windows/fSearch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "reading/Search.h"
#include "core/Status.h"
#include "core/StatusPanel.h"
#include "store/MailStore.h"
#include "util/DateSerial.h"
#include "util/PlainText.h"

namespace torvel {

namespace {
// Window measures are designed in twips: 15 to a pixel on a 96-dpi screen.
constexpr int Px(int twips) { return twips / 15; }
constexpr int kColumns = 5;
// The pause after the last key before the search starts by itself.
constexpr int kTypingPauseMs = 300;
}  // namespace

fSearch::fSearch(MailStore& store, StatusPanel& status, SearchScope& scope, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::CustomizeWindowHint),
      store_(store),
      status_(status),
      scope_(scope),
      search_(new MessageSearch(store, this)) {
  setObjectName(QStringLiteral("fSearch"));
  setWindowTitle(QStringLiteral("Search for"));
  sText = new QLineEdit(this);
  sText->setObjectName(QStringLiteral("sText"));
  button_find = new QPushButton(QStringLiteral("Find"), this);
  button_find->setObjectName(QStringLiteral("button_find"));
  sGrid = new QTableWidget(0, kColumns, this);
  sGrid->setObjectName(QStringLiteral("sGrid"));
  sGrid->setHorizontalHeaderLabels({QStringLiteral("Folder"), QStringLiteral("From"),
                                    QStringLiteral("Subject"), QStringLiteral("Date"), QString()});
  // Hidden but still filled: a double-click reads the number back from this column to tell which
  // message to open.
  sGrid->setColumnHidden(kColumns - 1, true);  // the message number
  sGrid->verticalHeader()->hide();
  sGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  sGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  sGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  sGrid->setWordWrap(false);
  sProgress = new QProgressBar(this);
  sProgress->setObjectName(QStringLiteral("sProgress"));
  sProgress->setFormat(QStringLiteral("Building the search index: %p%"));
  sProgress->hide();
  typingPause = new QTimer(this);
  typingPause->setSingleShot(true);
  typingPause->setInterval(kTypingPauseMs);
  // The grid was made with 0 rows; without the blank row added here the first hit would be written
  // to row -1.
  ClearResults();

  resize(Px(4725), Px(2175));
  setMinimumSize(Px(4725) / 2, Px(2175) / 2);

  connect(button_find, &QPushButton::clicked, this, &fSearch::FindClicked);
  connect(sText, &QLineEdit::returnPressed, this, &fSearch::FindClicked);
  // Each edit restarts the single-shot timer, so a run of quick keys gives one search. textEdited
  // is not emitted for setText, so text set by code starts nothing.
  connect(sText, &QLineEdit::textEdited, typingPause, qOverload<>(&QTimer::start));
  connect(typingPause, &QTimer::timeout, this, [this] {
    if (sText->text().isEmpty()) {  // the text was cleared: so are the results
      if (search_->IsRunning()) search_->Stop();
      ClearResults();
      return;
    }
    // Not FindClicked: that would merely stop a search still running for the older text instead of
    // starting one for the new text.
    StartSearch();
  });
  connect(sGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    const QTableWidgetItem* number = sGrid->item(row, kColumns - 1);
    const QTableWidgetItem* folder = sGrid->item(row, 0);
    // Cells of the blank row were never given items, so item() returns null there.
    if (!number || !folder || number->text().isEmpty()) return;  // the blank row
    Q_EMIT ResultOpened(folder->text(), number->text().toInt());
  });
  // With the window as context object, the lambda runs in the window's thread and is disconnected
  // when the window is destroyed.
  connect(search_, &MessageSearch::FolderStarted, this, [this](const QString& folder) {
    status_.SetText(QStringLiteral("Searching ") + folder);
  });
  connect(search_, &MessageSearch::Found, this, &fSearch::AddResult);
  connect(search_, &MessageSearch::FoundAll, this, &fSearch::AddResults);
  connect(search_, &MessageSearch::Finished, this, &fSearch::SearchEnded);
}

fSearch::~fSearch() = default;

void fSearch::PlaceOver(QWidget* w) {
  if (!w) return;
  const QRect frame = w->frameGeometry();
  // For a main window at left 100, 1000 wide, and this one 315 wide, the left edge is 100 + 685 /
  // 2 = 442.
  move(frame.left() + (frame.width() - frameGeometry().width()) / 2, frame.top());
}

void fSearch::ClearResults() {
  sGrid->clearContents();
  sGrid->setRowCount(1);  // the blank row
}

void fSearch::FindClicked() {
  // A pause still pending would otherwise start a search right after this click had stopped one,
  // or start the same one twice.
  typingPause->stop();
  if (search_->IsRunning()) {
    search_->Stop();
    return;
  }
  StartSearch();
}

void fSearch::StartSearch() {
  typingPause->stop();
  // Stopped before the grid is cleared and the button relabelled, so whatever the old search emits
  // from within Stop() cannot spoil the new search's state.
  if (search_->IsRunning()) search_->Stop();
  ClearResults();
  busy_ = true;
  setCursor(Qt::BusyCursor);
  button_find->setText(QStringLiteral("Stop"));
  search_->SearchAllFolders(sText->text(), scope_.SearchFolders(), scope_.ReadyIndex());
}

void fSearch::ShowIndexProgress(int done, int total) {
  // A total of 0 must not reach setRange: a range of 0 to 0 makes the bar a busy indicator without
  // a percentage.
  if (total <= 0 || done >= total) {
    sProgress->hide();
    return;
  }
  sProgress->setRange(0, total);
  sProgress->setValue(done);
  sProgress->show();
}

void fSearch::SetRow(int row, const SearchHit& hit) {
  const QDateTime when = FromDateSerial(hit.MsgDate);
  // The order must match the header labels, with the number last for the hidden column.
  const QStringList cells = {hit.Folder, hit.Correspondent, hit.Subject,
                             QLocale().toString(when, QLocale::ShortFormat).trimmed(),
                             QString::number(hit.MsgNumber)};
  for (int c = 0; c < kColumns; ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    item->setToolTip(PlainToolTip(cells[c]));
    // The table takes ownership of the item and deletes one that was in the cell before.
    sGrid->setItem(row, c, item);
  }
}

void fSearch::AddResult(const SearchHit& hit) {
  const int row = sGrid->rowCount() - 1;  // fills the blank row
  SetRow(row, hit);
  // One row more than is filled: the first hit goes to row 0 and the grid then has 2 rows, row 1
  // blank.
  sGrid->setRowCount(row + 2);
}

void fSearch::AddResults(const QList<SearchHit>& hits) {
  // The rows are made in one go: thousands of answers grow the grid once, not row by row.
  const int first = sGrid->rowCount() - 1;  // fills the blank row
  // Keeps the view from repainting while the cells are filled; it must be switched on again below
  // or the grid stays frozen.
  sGrid->setUpdatesEnabled(false);
  // Three hits on an empty grid give 0 + 3 + 1 = 4 rows; an empty list leaves the count as it was.
  sGrid->setRowCount(first + int(hits.size()) + 1);
  for (qsizetype i = 0; i < hits.size(); ++i) SetRow(first + int(i), hits.at(i));
  sGrid->setUpdatesEnabled(true);
}

void fSearch::SearchEnded() {
  busy_ = false;
  unsetCursor();
  button_find->setText(QStringLiteral("Find"));
  // Replaces the last "Searching ..." text, which would otherwise stay in the panel.
  status_.SetText(OfflineText(store_.session()));
}

void fSearch::LayOut() {
  sText->setGeometry(Px(120), Px(60), Px(2655), Px(285));
  button_find->setGeometry(Px(3480), Px(60), Px(735), Px(285));
  sProgress->setGeometry(Px(120), Px(360), Px(4095), Px(105));
  const int top = Px(480);
  sGrid->setGeometry(0, top, width(), std::max(0, height() - top));
  // Four visible columns share the width inside the frame: 315 pixels with a 1-pixel frame give
  // 313 / 4 = 78 each, the remainder staying unused.
  const int quarter = std::max(0, sGrid->width() - 2 * sGrid->frameWidth()) / 4;
  for (int c = 0; c < kColumns - 1; ++c) sGrid->setColumnWidth(c, quarter);
}

void fSearch::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void fSearch::keyPressEvent(QKeyEvent* event) {
  // While a search runs Escape is used up here; otherwise it gets the default handling.
  if (event->key() == Qt::Key_Escape && search_->IsRunning()) {
    search_->Stop();
    return;
  }
  QWidget::keyPressEvent(event);
}

void fSearch::closeEvent(QCloseEvent* event) {
  // Closing hides the window without destroying it, so a running search has to be told to stop.
  search_->Stop();
  QWidget::closeEvent(event);
}

}  // namespace torvel
