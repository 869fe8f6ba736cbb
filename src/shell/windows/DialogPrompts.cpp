#include "shell/windows/DialogPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <algorithm>
#include <QMessageBox>
#include <QScreen>

namespace torvel {

namespace {

// Message texts are lines joined (and often ended) by CRLF.
QString ForDisplay(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  while (t.endsWith(QLatin1Char('\n'))) t.chop(1);
  return t;
}

}  // namespace

void CentreWindow(QWidget* w, const QWidget* over) {
  if (!w) return;
  QPoint centre;
  if (over && over->isVisible()) {
    centre = over->frameGeometry().center();
  } else {
    const QScreen* sc = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!sc) return;
    centre = sc->availableGeometry().center();
  }
  QRect frame = w->frameGeometry();
  frame.moveCenter(centre);
  w->move(frame.topLeft());
}

Answer DialogPrompts::MsgBox(const QString& text, const QString& title, Buttons buttons, Icon icon) {
  QMessageBox box(parent_);
  box.setObjectName(QStringLiteral("MsgBox"));
  box.setWindowTitle(title);
  // The text may hold a subject, a file name or a server's reply: never markup or links.
  box.setTextFormat(Qt::PlainText);
  box.setText(ForDisplay(text));
  switch (icon) {
    case Icon::Stop: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (buttons) {
    case Buttons::OK: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return Answer::OK;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
  }
}

std::optional<QString> DialogPrompts::InputBox(const QString& prompt, const QString& title,
                                               const QString& def) {
  QInputDialog dlg(parent_);
  dlg.setObjectName(QStringLiteral("InputBox"));
  dlg.setWindowTitle(title);
  dlg.setLabelText(ForDisplay(prompt));
  for (QLabel* label : dlg.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  dlg.setTextValue(def);
  dlg.setInputMode(QInputDialog::TextInput);
  // Wide enough for its title and a folder name or address, so the window manager
  // does not cut the title short.
  dlg.setMinimumWidth(std::max(360, dlg.fontMetrics().horizontalAdvance(title) + 160));
  if (!parent_) {
    dlg.adjustSize();
    CentreWindow(&dlg);
  }
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue();
}

std::optional<QString> DialogPrompts::ChooseFile(const FileRequest& r) {
  QString start = r.directory;
  if (!r.fileName.isEmpty()) start = r.directory.isEmpty() ? r.fileName : r.directory + QLatin1Char('/') + r.fileName;
  QString chosen;
  // The file dialog belongs to the window the user works in (a compose window's
  // Attach), so that this window, not the main window, is the one it returns to.
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : parent_.data();
  switch (r.kind) {
    case FileRequest::Open: chosen = QFileDialog::getOpenFileName(owner, r.title, start, r.filter); break;
    case FileRequest::Save: chosen = QFileDialog::getSaveFileName(owner, r.title, start, r.filter); break;
    case FileRequest::Directory: chosen = QFileDialog::getExistingDirectory(owner, r.title, r.directory); break;
  }
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

std::optional<AddressForm> DialogPrompts::AddAddress(const AddressForm& initial) {
  if (!addAddress_) return std::nullopt;
  return addAddress_->Run(parent_, initial);
}

}  // namespace torvel
