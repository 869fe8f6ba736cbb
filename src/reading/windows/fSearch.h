#pragma once
#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTableWidget;

namespace torvel {

class MailStore;
class MessageSearch;
class SearchIndex;
class StatusPanel;
struct SearchHit;

// The folders a search goes through.
class SearchScope {
 public:
  virtual ~SearchScope() = default;
  // The folder paths to search, in tree order, taken afresh at each search.
  virtual QStringList SearchFolders() = 0;
  // The search index when it is ready to answer (null while it is being built, or when
  // there is none: the files are scanned).
  virtual SearchIndex* ReadyIndex() { return nullptr; }
};

// The search window "Search for": the text sText, the button "Find" (it reads "Stop"
// while a search runs) and the results grid sGrid (Folder, From, Subject, Date and the
// hidden message number; the grid always ends with one blank row). Results are listed
// as they are found while the search runs off the user-interface thread. The search
// starts by itself a moment after the user stops typing; with the index ready the
// results come newest first. While the index is first built a progress bar shows how
// far it is (the search scans the files meanwhile).
class fSearch : public QWidget {
  Q_OBJECT
 public:
  // When a search ends the status panel shows its idle text (OfflineText).
  fSearch(MailStore& store, StatusPanel& status, SearchScope& scope, QWidget* mainWindow);
  ~fSearch() override;

  QLineEdit* sText;
  QPushButton* button_find;
  QTableWidget* sGrid;
  QProgressBar* sProgress;
  // The pause after the last key before the search starts by itself.
  QTimer* typingPause;

  MessageSearch& Search() { return *search_; }
  // Places the window level with the top of the main window, centred across its width.
  void PlaceOver(QWidget* mainWindow);
  // "Find" (or Enter): SearchAllFolders for sText; while a search runs, stops it.
  void FindClicked();
  // The search index's first build: done of total messages read (the bar goes when
  // done reaches total).
  void ShowIndexProgress(int done, int total);

 Q_SIGNALS:
  // A result row was double-clicked.
  void ResultOpened(const QString& folder, qint32 number);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ClearResults();
  void AddResult(const SearchHit& hit);
  void AddResults(const QList<SearchHit>& hits);
  void SetRow(int row, const SearchHit& hit);
  void SearchEnded();
  void LayOut();
  void StartSearch();

  MailStore& store_;
  StatusPanel& status_;
  SearchScope& scope_;
  MessageSearch* search_;
  bool busy_ = false;
};

}  // namespace torvel
