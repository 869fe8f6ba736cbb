/*
 * Moves, copies and marks stored messages, edits a subject in the index and composes an
 * information text, then brings the folder tree and the message list back in line with the store.
 * The methods share the session's CurrentFolder and SelectedNumber, where a negative
 * SelectedNumber means that no message is selected. The usual order is to note the folder and the
 * open message, change the store, rebuild the tree, select the folder again and refill the list.
 * That order matters, because rows are positions that shift with a refill while message numbers
 * identify the message itself.
 */
#include "store/windows/MessageOps.h"

#include <QDir>
#include <QFileInfo>

#include <QTreeWidget>

#include "core/Session.h"
#include "core/StatusPanel.h"
#include "core/UserPrompts.h"
#include "store/FolderList.h"
#include "store/windows/Folders.h"
#include "store/MailStore.h"
#include "store/windows/MessageList.h"
#include "util/SafeFile.h"
#include "util/VbText.h"

namespace torvel {

namespace {

const QString kNoMessage = QStringLiteral("No message selected");
const QString kErrorTitle = QStringLiteral("TORVEL - Error");

}  // namespace

MessageOps::MessageOps(MailStore& store, FolderHost& host, MessageList& list)
    : store_(store), host_(host), list_(list) {}

void MessageOps::Repaint() {
  list_.ProcessEvents();
}

void MessageOps::DeleteMessage() { MoveSelected(QStringLiteral("Trash"), true); }

void MessageOps::SendTo(const QString& folder) { MoveSelected(folder, false); }

void MessageOps::MoveSelected(const QString& toFolder, bool toTrash) {
  Session::Operation operation(store_.session());
  Session& s = store_.session();
  const QString folder = toTrash ? s.CurrentFolder : s.CurrentFolder.trimmed();
  if (toTrash) {
    if (store_.Status) store_.Status->SetText(QStringLiteral("Deleting messages..."));
    Repaint();
  } else {
    host_.SetBusy(true);
  }

  // Rows count from 1, and a first row of 0 means that no range is selected, so the current row
  // stands in for it. If that is 0 as well, the loop does not run and the list of numbers stays
  // empty.
  auto [first, last] = list_.SelectedRange();
  if (first == 0) first = last = list_.CurrentRow();
  QList<qint32> numbers;
  for (int r = first; r >= 1 && r <= last; ++r) {
    const qint32 number = list_.NumberAt(r);
    if (number < 0) continue;  // the blank row of an empty list holds no message
    s.SelectedNumber = number;
    numbers << number;
  }
  // The numbers were gathered before the move because the rows no longer stand for the same
  // messages afterwards. An empty list moves nothing, yet the tree and list are still rebuilt.
  MoveNumbers(toTrash ? QStringLiteral("Trash") : toFolder, numbers, folder, toTrash);
  ListAfterMove(folder, last);

  if (toTrash) {
    store_.ShowIdleText();
  } else {
    host_.SetBusy(false);
  }
}

void MessageOps::MoveNumbers(const QString& toFolder, const QList<qint32>& numbers,
                             const QString& folder, bool toTrash) {
  Session& s = store_.session();
  // The rows go as one batch: one append to the destination's index, one rewrite of
  // this folder's.
  if (numbers.size() == 1 && toTrash && folder == s.CurrentFolder) {
    MoveToTrash(store_, numbers.first());
  } else if (numbers.size() == 1) {
    if (toTrash && store_.Usable(toFolder) && !QFileInfo(store_.FolderDir(toFolder)).isDir())
      MakePrivateDir(s.UserMailDir() + QLatin1Char('/') + toFolder);
    store_.MoveMessage(toFolder, numbers.first(), folder);
  } else if (!numbers.isEmpty()) {
    if (toTrash && store_.Usable(toFolder) && !QFileInfo(store_.FolderDir(toFolder)).isDir())
      MakePrivateDir(s.UserMailDir() + QLatin1Char('/') + toFolder);
    store_.MoveMessages(toFolder, numbers, folder);
  }
}

void MessageOps::ListAfterMove(const QString& folder, int last) {
  Session& s = store_.session();
  BuildFolderTree(store_, host_);
  SelectFolder(store_, host_, folder);
  list_.FillMessageList(folder);
  Repaint();

  // Row 0 is not a message row, so the highest row is Rows() - 1. With Rows() at 6 and rows 4 and
  // 5 moved, last is 5, Rows() drops to 4 and c becomes 3, the new bottom row. With only row 2
  // moved, c stays 2, where the next message now stands.
  const int c = std::min(last, list_.Rows() - 1);
  if (c >= 1) list_.SetCurrentRow(c);
  if (list_.Rows() > 2 && c >= 1)
    list_.RowClick();
  else
    s.SelectedNumber = -1;  // the message last taken has left the folder
}

void MessageOps::DropMessages(const QString& toFolder, const QList<qint32>& numbers,
                              const QString& fromFolder, bool copy) {
  // These tests come before the operation starts and the window turns busy, so a drop that does
  // nothing has no state to restore.
  if (numbers.isEmpty() || toFolder == fromFolder || !store_.Usable(toFolder)) return;
  Session::Operation operation(store_.session());
  Session& s = store_.session();
  const QString shown = s.CurrentFolder;
  host_.SetBusy(true);
  if (copy) {
    // Copying ends at the first failure. Copies made before it are not undone, and the rebuild
    // below shows them.
    for (qint32 number : numbers)
      if (!store_.CopyMessage(toFolder, number, fromFolder)) break;  // the user was told
    // The list stays as it was, on the message open; the tree shows the new counts.
    const qint32 open = s.SelectedNumber;
    const int current = list_.CurrentRow();
    BuildFolderTree(store_, host_);
    SelectFolder(store_, host_, shown);
    list_.FillMessageList(shown);
    // The open message is looked up by number in the refilled list. If it is not there, the same
    // row position is taken, cut to the last row, and SelectedNumber is not written back.
    const int row = open >= 0 ? list_.FindListRow(open) : 0;
    if (row >= 1) {
      list_.SetCurrentRow(row);
      s.SelectedNumber = open;
    } else if (current >= 1) {
      list_.SetCurrentRow(std::min(current, list_.Rows() - 1));
    }
  } else {
    // The row of the last message dropped, as the list showed it before the move.
    int last = 0;
    if (fromFolder == shown)
      for (qint32 number : numbers) last = std::max(last, list_.FindListRow(number));
    // With toTrash false the move goes through the store's MoveMessage or MoveMessages, even when
    // the destination is Trash.
    MoveNumbers(toFolder, numbers, fromFolder, false);
    if (last >= 1) {
      ListAfterMove(shown, last);
    } else {
      // No row of the visible list was taken, so the message that was open is selected again
      // instead of a neighbour.
      const qint32 open = s.SelectedNumber;
      BuildFolderTree(store_, host_);
      SelectFolder(store_, host_, shown);
      list_.FillMessageList(shown);
      if (const int row = open >= 0 ? list_.FindListRow(open) : 0) {
        list_.SetCurrentRow(row);
        s.SelectedNumber = open;
      }
    }
  }
  host_.SetBusy(false);
}

void MessageOps::ListAgain(const QString& folder) {
  Session& s = store_.session();
  // Read before the rebuild so that the same message can be found by number after the list is
  // refilled.
  const qint32 open = s.SelectedNumber;
  const QString shown = s.CurrentFolder;
  BuildFolderTree(store_, host_);
  SelectFolder(store_, host_, shown);
  // The tree is refreshed whichever folder changed, but a list showing another folder keeps its
  // rows and selection.
  if (folder != shown) return;
  list_.FillMessageList(shown);
  if (const int row = open >= 0 ? list_.FindListRow(open) : 0) {
    list_.SetCurrentRow(row);
    s.SelectedNumber = open;
  } else if (open >= 0) {
    // The message shown has left the folder.
    s.SelectedNumber = -1;
    host_.ClearViewer();
  }
}

// The flag value is -1 for read and 0 for unread.
void MessageOps::MarkFolderRead() { MarkFolder(-1); }

void MessageOps::MarkFolderUnread() { MarkFolder(0); }

void MessageOps::MarkFolder(qint16 value) {
  Session::Operation operation(store_.session());
  const QString folder = store_.session().CurrentFolder;
  // Every message of the list is every record of the index: one rewrite sets them all,
  // each with its read-receipt step.
  QString error;
  if (!store_.SetAllReadFlags(folder, value, &error))
    store_.prompts().MsgBox(error, kErrorTitle, Buttons::OK, Icon::Exclamation);
  // The list is refilled after a failure too, so it shows what the index holds and not what was
  // asked for.
  list_.FillMessageList(folder);
  ShowFolderUnread(store_, host_.FolderTree(), folder);
}

void MessageOps::MarkAllMessagesRead() {
  Session::Operation operation(store_.session());
  const QString folder = store_.session().CurrentFolder;
  // A folder whose index cannot be rewritten keeps its marks; the user is told once.
  QString error, failed;
  // SetAllReadFlags stands first in the condition so that it runs for each folder, also after one
  // has failed. The test of failed only decides whether this error is the one kept, which makes it
  // the first.
  for (const QString& path : ListFolders(store_))
    if (!store_.SetAllReadFlags(path, -1, &error) && failed.isEmpty()) failed = error;
  if (!failed.isEmpty()) store_.prompts().MsgBox(failed, kErrorTitle, Buttons::OK, Icon::Exclamation);
  BuildFolderTree(store_, host_);
  SelectFolder(store_, host_, folder);
  list_.FillMessageList(folder);
  ShowFolderUnread(store_, host_.FolderTree(), folder);
}

void MessageOps::ChangeSubject() {
  Session::Operation operation(store_.session());
  Session& s = store_.session();
  UserPrompts& prompts = store_.prompts();
  if (s.SelectedNumber < 0) {
    prompts.MsgBox(kNoMessage, kErrorTitle, Buttons::OK, Icon::Question);
    return;
  }
  const QString folder = s.CurrentFolder;
  const qint32 number = s.SelectedNumber;
  // The record supplies the subject offered for editing. Without a record there is nothing to
  // rename, and the command ends silently.
  const auto rec = store_.FindIndexRecord(folder, number);
  if (!rec) return;
  const auto answer = prompts.InputBox(QStringLiteral("Enter the new Subject for this Message."),
                                       QStringLiteral("TORVEL - Change Subject"),
                                       rec->Subject.trimmed());
  if (IsCancelAnswer(answer)) return;
  // The subject is cut to the width of the index field before it is stored.
  const QString subject = answer->left(kSubjectWidth);
  QString error;
  // The callback returns true for each record it is given and alters just the one with this
  // number. The number was copied beforehand, so a later change of SelectedNumber could not
  // redirect the edit.
  if (!store_.RewriteIndex(
          folder, kRemoveScratch,
          [&](IndexRecord& r) {
            if (r.MsgNumber == number) r.Subject = subject;
            return true;
          },
          &error)) {
    prompts.MsgBox(QStringLiteral("The subject could not be changed.") + CRLF + error,
                   QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return;
  }
  host_.SetBusy(true);
  list_.FillMessageList(folder);
  host_.SetBusy(false);
}

QString MessageOps::MessageInformationText() const {
  const Session& s = store_.session();
  // Empty text is the signal for "nothing selected" that MessageInformation tests. A selected
  // message without an index record still yields text, with default field values, because value_or
  // supplies a blank record.
  if (s.SelectedNumber < 0) return QString();
  const IndexRecord r =
      store_.FindIndexRecord(s.CurrentFolder, s.SelectedNumber).value_or(IndexRecord{});
  const QStringList lines = {
      QStringLiteral("User: ") + s.CurrentUser,
      QStringLiteral("Folder Name: ") + s.CurrentFolder,
      QStringLiteral("File Name: ") + MessageFileName(s.SelectedNumber),
      QStringLiteral("From: ") + r.Correspondent.trimmed(),
      QStringLiteral("Subject: ") + r.Subject.trimmed(),
      QStringLiteral("Reply To: ") + r.ReplyAddress.trimmed(),
      QStringLiteral("Read: ") + (r.IsRead() ? QStringLiteral("True") : QStringLiteral("False")),
      QStringLiteral("Status: ") + r.Status.trimmed(),
  };
  QString text;
  for (const QString& l : lines) text += l + CRLF;
  return text;
}

void MessageOps::MessageInformation() {
  UserPrompts& prompts = store_.prompts();
  const QString text = MessageInformationText();
  if (text.isEmpty()) {
    prompts.MsgBox(kNoMessage, kErrorTitle, Buttons::OK, Icon::Question);
    return;
  }
  prompts.MsgBox(text, QStringLiteral("TORVEL - Message Information"), Buttons::OK, Icon::None);
}

}  // namespace torvel
