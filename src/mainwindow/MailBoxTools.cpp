/*
 * Carries out the reading tools of the main window: printing, searching, opening links, converting
 * forms data and toggling a message's encryption. The constructor ties the menu items to the
 * slots, and the same object is handed to the search window and the link handler as their way back
 * into the program. Printing funnels into one private overload that returns its error text, and
 * each caller chooses whether that goes to the status panel alone or to a message box as well. A
 * search result travels back through OpenResult, which must select and fill the folder before it
 * can find the message's row.
 */
#include "mainwindow/MailBoxTools.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QPrinter>
#include <QTableView>
#include <QTextEdit>

#include "mainwindow/MailBoxReading.h"
#include "mainwindow/SearchIndexWiring.h"
#include "mainwindow/fMailBox.h"
#include "reading/Links.h"
#include "reading/windows/MessageDisplay.h"
#include "reading/PrintText.h"
#include "reading/Search.h"
#include "reading/SecureMessage.h"
#include "reading/windows/LinkClicks.h"
#include "reading/windows/Printing.h"
#include "reading/windows/fSearch.h"
#include "core/Session.h"
#include "core/Status.h"
#include "core/UserPrompts.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "util/VbText.h"

namespace torvel {

MailBoxTools::MailBoxTools(fMailBox& window, MailStore& store, FolderHost& host,
                           MailBoxReading& reading, ComposeStarter& compose, QObject* parent)
    : QObject(parent),
      window_(window),
      store_(store),
      host_(host),
      reading_(reading),
      compose_(compose),
      links_(new LinkClicks(window.mbText, *this)) {

  connect(window_.menu_file_print, &QAction::triggered, this, &MailBoxTools::PrintSelected);
  connect(window_.menu_tools_find, &QAction::triggered, this, &MailBoxTools::ShowSearch);
  connect(window_.menu_tools_convert_forms, &QAction::triggered, this,
          &MailBoxTools::ConvertFormsData);
  connect(window_.menu_tools_encrypt, &QAction::triggered, this, &MailBoxTools::EncryptDecrypt);
}

MailBoxTools::~MailBoxTools() {
  // search_ is null if the window was never opened or is already destroyed. Otherwise its search
  // is stopped here, since it holds a reference to this object.
  if (search_) search_->Search().Stop();
}

fSearch* MailBoxTools::SearchWindow() const { return search_.data(); }

void MailBoxTools::ComposeTo(const QString& to) { compose_.ComposeTo(to); }

void MailBoxTools::OpenUrl(const QString& url) {
  // Strict mode does not repair a malformed address; the QUrl comes out invalid instead.
  QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

QStringList MailBoxTools::SearchFolders() {
  QStringList paths;
  for (QTreeWidgetItem* item : FolderItems(window_.mbFolders)) paths << FolderPath(item);
  return paths;
}

void MailBoxTools::PrintMessage(const QString& folder, qint32 number) {
  PrintMessage(folder, QString::number(number));
}

void MailBoxTools::CheckSecureMessage(MailMessage& message, int part, qint16 secure) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  torvel::CheckSecureMessage(message, part, store_.session(), store_.prompts(), secure);
}

void MailBoxTools::TrayToPlain() { window_.SetTrayState(fMailBox::TrayState::Visible); }

void MailBoxTools::PrintMessage(const QString& folder, const QString& number) {
  QString error;
  // False with an empty error means the user has already been told, so the panel is left alone.
  if (!PrintMessage(folder, number, &error) && !error.isEmpty()) window_.StatusCtl->ShowStatusText(error);
}

bool MailBoxTools::PrintMessage(const QString& folder, const QString& number, QString* error) {
  const auto text = PrintText(store_, folder, number, this);
  if (!text) return false;  // the store has told the user why
  return PrintPlainText(window_.Printer(), *text, error);
}

void MailBoxTools::PrintSelected() {
  window_.StatusCtl->ShowStatusCode(615);
  const Session& s = store_.session();
  // A negative SelectedNumber becomes an empty string, while 12 becomes "12".
  const QString number = s.SelectedNumber < 0 ? QString() : QString::number(s.SelectedNumber);
  // Without a printer nothing is asked about the message first.
  QString error;
  if (!HasPrinter(window_.Printer())) error = NoPrinterText();
  else PrintMessage(s.CurrentFolder, number, &error);
  if (error.isEmpty()) return;
  // The panel gets the part before the first carriage return and the box the whole text: "No
  // printer\rAdd one first" would show as "No printer" in the panel.
  window_.StatusCtl->ShowStatusText(error.section(QLatin1Char('\r'), 0, 0));
  store_.prompts().MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
}

SearchIndex* MailBoxTools::ReadyIndex() { return IndexWiring ? IndexWiring->ReadyIndex() : nullptr; }

void MailBoxTools::ShowSearch() {
  if (IndexWiring) IndexWiring->EnsureOpen();
  // The window is built on first use and kept for later calls. If it has been destroyed, the
  // pointer is null again and the window is rebuilt with its connections.
  if (!search_) {
    search_ = new fSearch(store_, *window_.StatusCtl, *this, &window_);
    connect(search_, &fSearch::ResultOpened, this, &MailBoxTools::OpenResult);
    if (IndexWiring)
      connect(IndexWiring, &SearchIndexWiring::Progress, search_.data(), &fSearch::ShowIndexProgress);
    search_->PlaceOver(&window_);
  }
  search_->show();
  search_->raise();
  search_->activateWindow();
}

void MailBoxTools::OpenResult(const QString& folder, qint32 number) {
  window_.setCursor(Qt::BusyCursor);
  SelectFolder(store_, host_, folder);
  MessageList& list = reading_.List();
  list.FillMessageList(folder);
  const int row = list.FindListRow(number);
  const int visible = list.VisibleRowCount();
  const int rows = list.Rows();
  // The result's row becomes the current one, as a click on it in the list would make it.
  if (row > 0) list.SetCurrentRow(row);
  // Puts the result at the top unless too few rows follow it. With 101 grid rows and 20 visible,
  // row 10 gives top 10 (model row 9), but row 95 gives 101 - 20 + 1 = 82 (model row 81), so the
  // last page is filled. A list much shorter than the view gives a top below 1 and is not
  // scrolled.
  const int top = row + visible >= rows ? rows - visible + 1 : row;
  if (QTableView* view = window_.mbBranchs; view && view->model() && top >= 1) {
    // Grid row r is model row r - 1 (the grid counts its heading row).
    const QModelIndex index = view->model()->index(std::min(top, rows - 1) - 1, 0);
    if (index.isValid()) view->scrollTo(index, QAbstractItemView::PositionAtTop);
  }
  reading_.Display().ShowMessage(number);
  window_.unsetCursor();
}

// Works on the text now in the viewer and writes the result back to the viewer's document; this
// method saves nothing to the store.
void MailBoxTools::ConvertFormsData() {
  const QString text = torvel::ConvertFormsData(window_.mbText->toPlainText());
  FormatBodyInto(window_.mbText->document(), text, store_.session().Settings);
}

void MailBoxTools::EncryptDecrypt() {
  MessageList& list = reading_.List();
  // The message is taken from the list's current row, not from the session's SelectedNumber that
  // PrintSelected uses. A row without a number ends the method before anything is changed.
  const QString number = list.NumberText(list.CurrentRow()).trimmed();
  if (number.isEmpty()) return;
  const QString folder = store_.session().CurrentFolder;
  QString error;
  if (!ToggleSecureMessage(store_, folder, static_cast<qint32>(ValRound(number)), &error))
    store_.prompts().MsgBox(error, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
}

}  // namespace torvel
