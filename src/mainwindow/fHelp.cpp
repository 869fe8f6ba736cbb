#include "mainwindow/fHelp.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "shell/windows/DialogPrompts.h"
#include "core/Session.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// A browser that shows only the help text itself: links inside it work, nothing from
// outside is fetched.
class HelpBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

const char kHelp[] = R"HELP(<html><head><title>TORVEL Help</title></head><body>
<h1>TORVEL Help</h1>
<a name="contents"></a><h2>Contents</h2>
<ul>
<li><a href="#start">Logging in and your account</a></li>
<li><a href="#window">The main window</a></li>
<li><a href="#folders">Folders</a></li>
<li><a href="#list">The message list</a></li>
<li><a href="#reading">Reading a message</a></li>
<li><a href="#attachments">Saving attachments</a></li>
<li><a href="#commands">Changing stored messages</a></li>
<li><a href="#mail">Fetching and sending mail</a></li>
<li><a href="#keys">Keys</a></li>
</ul>

<a name="start"></a><h2>Logging in and your account</h2>
<p>Each person who uses TORVEL has an account: a user name (the same as the name of
the mail account on the POP3 server), a password and personal options. Choose your
name in the log-in window and enter your password. Until the mail server has once
accepted your password, no folder is listed: choose <b>Retreive Mail</b> on the Mail
menu (or the <b>Retreive</b> button) to connect and have it checked.</p>
<p><b>Log Out</b> and <b>Log In</b> on the File menu change the user without leaving
the program.</p>

<a name="window"></a><h2>The main window</h2>
<p>The folder tree is on the left, the message list on the right. Below them are the
header box, which shows the addresses and all header lines of the message shown, and
the message text. Drag the bars between the panes to change their sizes; TORVEL keeps
them for the next start. The status bar shows what the program is doing; its first
panel, a paper clip, appears when the message shown has attachments.</p>
<p>When the window is minimised it hides behind its icon in the notification area;
click the icon to bring it back. A right click on the icon opens a menu to check or
fetch mail, open the options or leave the program.</p>

<a name="folders"></a><h2>Folders</h2>
<p>Every folder is a directory of its own. <b>Inbox</b> receives new mail,
<b>Sent</b> keeps copies of what you sent, <b>Queued</b> holds messages waiting to be
sent and <b>Trash</b> holds deleted messages until the program closes (see the
options). A folder with unread messages shows a red picture. The File menu creates,
renames and deletes folders; <b>New Sub-Folder</b> creates a folder inside the one
selected.</p>

<a name="list"></a><h2>The message list</h2>
<p>The list shows the sender (in Sent: the recipient), whether the message has been
read (<b>Rd</b>), its status letters (<b>St</b>: R replied, A replied to all,
F forwarded, Q re-sent), the subject and the date. The options choose whether the list
is sorted by date, subject or sender, and in which direction.</p>
<p>Click a row to read the message; it is then marked read. Double-click the
<b>Rd</b> column to mark it unread again. In the Queued folder a double click opens the
message for sending. A right click offers <b>Send To</b>, which moves the selected
messages to another folder.</p>

<a name="reading"></a><h2>Reading a message</h2>
<p>The text of the message appears below the list. When <b>Format When Read</b> is on
in the options, the text is shown in your font and colours, and e-mail addresses and
web, FTP and news links are shown bold in the link colour. A message whose text could
not be decoded shows the word ENCODED. in dark red.</p>
<p><b>View Message Source</b> on the Mail menu shows the whole message as it was
received, header lines included.</p>

<a name="attachments"></a><h2>Saving attachments</h2>
<p>Parts of a message that are not plain text are listed as attachments. Click the
paper clip on the status bar to see them, and choose one to save it: TORVEL asks where
to put the file, starting in your attachment directory.</p>

<a name="commands"></a><h2>Changing stored messages</h2>
<ul>
<li><b>Delete Message</b> (Edit menu, the <b>Delete</b> button or the Delete key) moves
the selected messages to Trash.</li>
<li><b>Mark Folder Read</b> and <b>Mark Folder Un-Read</b> mark every message of the
folder; <b>Mark All Messages Read</b> marks every message of every folder.</li>
<li><b>Change Subject</b> gives the message last opened a new subject in the list.
The message itself keeps its own subject, which comes back when the folder is
re-indexed.</li>
<li><b>Message Information</b> (Tools menu) tells where the message last opened is
stored and what the list knows about it.</li>
<li><b>Re-Index Folders</b> (Tools menu) rebuilds the lists of all folders from the
stored messages.</li>
</ul>

<a name="mail"></a><h2>Fetching and sending mail</h2>
<p><b>Retreive Mail</b> fetches new mail from the POP3 server and files it into the
Inbox, or into the folders your filter rules choose. <b>Check Mail</b> first tells you
how many messages are waiting and asks before fetching them. The options can check for mail every few minutes and at
start-up. Messages are written with <b>Create New Message</b>, answered with
<b>Reply to Message</b> and <b>Reply to All</b>, and passed on with
<b>Forward Message</b>. Queued messages are sent by opening them from the Queued
folder.</p>

<a name="keys"></a><h2>Keys</h2>
<table border="1" cellpadding="3">
<tr><td>Up, Down</td><td>previous or next message, shown at once</td></tr>
<tr><td>Enter</td><td>show the current message</td></tr>
<tr><td>Delete</td><td>move the selected messages to Trash</td></tr>
<tr><td>Ctrl+R</td><td>Retreive Mail</td></tr>
<tr><td>Ctrl+P</td><td>Print Message</td></tr>
<tr><td>Ctrl+A</td><td>Address Book</td></tr>
<tr><td>Ctrl+F</td><td>Find</td></tr>
</table>
<p><a href="#contents">Back to the contents</a></p>
</body></html>
)HELP";

}  // namespace

QString BuiltInHelp() { return QString::fromUtf8(kHelp); }

fHelp::fHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("fHelp"));
  setWindowTitle(QStringLiteral("TORVEL Help"));
  hText = new HelpBrowser(this);
  hText->setObjectName(QStringLiteral("hText"));
  hText->setOpenLinks(true);
  hText->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(hText);
  resize(560, 640);
}

void fHelp::ShowContents() {
  const QString path = ResolvePathNoCase(Session::ProgramDir(), QStringLiteral("TORVEL.HLP"));
  QString html;
  QFile f(path);
  if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly)) {
    html = QString::fromUtf8(f.readAll());
    source_ = path;
  } else {
    html = BuiltInHelp();
    source_.clear();
  }
  hText->setHtml(html);
  if (!isVisible()) CentreWindow(this, parentWidget());
  show();
  hText->scrollToAnchor(QStringLiteral("contents"));
  raise();
  activateWindow();
}

}  // namespace torvel
