/*
 * Lets the user pick a directory in a tree and mirrors each move into Settings.AttachmentDirectory
 * at once. The value found at opening is kept in remembered_, and a rejected dialog puts it back.
 * Moves reach the setting through the tree's currentChanged signal, which also updates the
 * read-only path box; SetTreePath takes the same route once the constructor has connected it.
 */
#include "shell/windows/fDirectory.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "shell/windows/fNewDir.h"
#include "shell/windows/ThemeIcon.h"

namespace torvel {

fDirectory::fDirectory(Session& session, UserPrompts& prompts, QWidget* over)
    : QDialog(over), s_(session), prompts_(prompts), over_(over) {
  setObjectName(QStringLiteral("fDirectory"));
  setWindowTitle(QStringLiteral("Attachment Location"));
  // Read before anything can change the setting, since this is the value a rejected dialog
  // restores.
  remembered_ = s_.Settings.AttachmentDirectory;

  dLookIn = new QLabel(QStringLiteral("Look in:"), this);
  dLookIn->setObjectName(QStringLiteral("dLookIn"));
  button_newdir = new QToolButton(this);
  button_newdir->setObjectName(QStringLiteral("button_newdir"));
  button_newdir->setIcon(
      ThemeIcon(QStringLiteral("folder-new"), style()->standardIcon(QStyle::SP_FileDialogNewFolder)));
  button_newdir->setToolTip(QStringLiteral("New Directory"));
  model_ = new QFileSystemModel(this);
  // Lists directories only, hidden ones included, without the "." and ".." entries.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  model_->setRootPath(QStringLiteral("/"));
  dDirs = new QTreeView(this);
  dDirs->setObjectName(QStringLiteral("dDirs"));
  dDirs->setModel(model_);
  // Column 0 is the name; the size, type and date columns after it are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) dDirs->hideColumn(c);
  dDirs->header()->hide();
  dLookIn->setBuddy(dDirs);
  dPath = new QLineEdit(this);
  dPath->setObjectName(QStringLiteral("dPath"));
  dPath->setReadOnly(true);
  button_ok = new QPushButton(QStringLiteral("OK"), this);
  button_ok->setObjectName(QStringLiteral("button_ok"));
  button_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  button_cancel->setObjectName(QStringLiteral("button_cancel"));

  auto* top = new QHBoxLayout;
  top->addWidget(dLookIn);
  top->addStretch();
  top->addWidget(button_newdir);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button_ok);
  buttons->addWidget(button_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(dDirs, 1);
  layout->addWidget(dPath);
  layout->addLayout(buttons);
  resize(420, 420);

  // The tree starts at the program's current directory; opening the window does not
  // change the setting, only moves in the tree do.
  SetTreePath(QDir::currentPath());
  // Set by hand because currentChanged is not connected yet. Connecting it before SetTreePath
  // would make merely opening the window overwrite the setting.
  dPath->setText(TreePath());
  connect(dDirs->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    const QString path = TreePath();
    dPath->setText(path);
    s_.Settings.AttachmentDirectory = path;
  });
  // QFileSystemModel reads directories in the background, and rows that arrive late push the
  // current one out of view, so each finished load scrolls back to it.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
    dDirs->scrollTo(dDirs->currentIndex(), QAbstractItemView::PositionAtCenter);
  });
  connect(button_ok, &QPushButton::clicked, this, [this] {
    // Written again because the user may not have moved in the tree; the setting then becomes the
    // directory the tree opened at.
    s_.Settings.AttachmentDirectory = TreePath();
    accept();
  });
  connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Hooked to rejected rather than to the Cancel button, so Escape and the close box restore the
  // setting too. A directory made meanwhile stays on disk.
  connect(this, &QDialog::rejected, this, [this] { s_.Settings.AttachmentDirectory = remembered_; });
  connect(button_newdir, &QToolButton::clicked, this, [this] {
    const QString before = s_.Settings.AttachmentDirectory;
    RunNewDirectory();
    // A new directory is where the user wants the attachments: the tree follows it.
    if (s_.Settings.AttachmentDirectory != before) SetTreePath(s_.Settings.AttachmentDirectory);
  });
}

// With no current row, as when SetTreePath found no such directory, the program's current
// directory stands in.
QString fDirectory::TreePath() const {
  const QModelIndex i = dDirs->currentIndex();
  return i.isValid() ? model_->filePath(i) : QDir::currentPath();
}

void fDirectory::SetTreePath(const QString& path) {
  const QModelIndex i = model_->index(QDir::cleanPath(path));
  // A path the model cannot find leaves the tree and the setting as they were.
  if (!i.isValid()) return;
  dDirs->setCurrentIndex(i);
  dDirs->scrollTo(i, QAbstractItemView::PositionAtCenter);
  dDirs->expand(i);
}

void fDirectory::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!centred_) {
    centred_ = true;
    CentreWindow(this, over_);
  }
  // The tree fills in as directories are read: keep the current one in view.
  dDirs->scrollTo(dDirs->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void fDirectory::RunNewDirectory() {
  // Centred over the same window as this dialog when there is one, otherwise over this dialog.
  fNewDir dlg(s_, prompts_, over_ ? over_ : this);
  dlg.exec();
}

}  // namespace torvel
