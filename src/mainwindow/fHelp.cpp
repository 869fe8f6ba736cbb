/*
 * Shows the program's help as one HTML page in a window of its own. ShowContents takes the page
 * from a help file in the program's directory when that can be read, and otherwise from the text
 * compiled in below. It hands the page to a browser that refuses to load resources, fits a hidden
 * window to the screen, then shows it at its contents heading. The file is read again at each
 * call, so a changed help file appears without a new start, and source_ records which of the two
 * texts is on view. The contents list works by named anchors inside the page, so following it
 * loads nothing.
 */
#include "mainwindow/fHelp.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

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
  // QTextBrowser calls this for whatever the page names outside its own text: pictures, style
  // sheets, another document. An invalid QVariant means that nothing was found, so neither the
  // disk nor the network is touched. A link such as "#rules" stays within the document already set
  // and does not depend on what is returned here, which is why the contents list still works.
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// A raw string: it runs to the closing )HELP", so the quotes and brackets of the HTML need no
// escapes, but that sequence must not occur in the text. An href such as "#fetch" needs an anchor
// of the same name, and "contents" must stay, as ShowContents scrolls to it. The main window's
// Ctrl keys named in the Keys table are set in the kMenus table of fMailBox::BuildMenus; a key
// changed there has to be changed here too.
const char kHelp[] = R"HELP(<html><head><title>TORVEL Help</title></head><body>
<h1>TORVEL Help</h1>
<a name="contents"></a><h2>Contents</h2>
<ul>
<li><a href="#start">Logging in and your account</a></li>
<li><a href="#window">The main window</a></li>
<li><a href="#fetch">Fetching mail</a></li>
<li><a href="#folders">Folders</a></li>
<li><a href="#rules">Filter rules</a></li>
<li><a href="#list">The message list</a></li>
<li><a href="#reading">Reading a message</a></li>
<li><a href="#attachments">Saving attachments</a></li>
<li><a href="#compose">Writing, sending and the queue</a></li>
<li><a href="#reply">Replies and forwards</a></li>
<li><a href="#addresses">The address book and groups</a></li>
<li><a href="#search">Finding messages</a></li>
<li><a href="#print">Printing</a></li>
<li><a href="#commands">Changing stored messages</a></li>
<li><a href="#options">Options</a></li>
<li><a href="#logs">When something goes wrong: the logs</a></li>
<li><a href="#keys">Keys</a></li>
</ul>

<a name="start"></a><h2>Logging in and your account</h2>
<p>Each person who uses TORVEL has an account: a user name (the same as the name of
the mail account on the POP3 server), a password and personal options. At the first
start TORVEL asks for that name and walks you through your password, your name, your
e-mail address and the names of the POP3 and SMTP servers. Later, choose your name in
the log-in window and enter your password; with <b>Remember Password</b> on (Options)
TORVEL logs you in without asking.</p>
<p>Until the mail server has once accepted your password, no folder is listed: choose
<b>Retreive Mail</b> on the Mail menu (or the <b>Retreive</b> button) to connect and
have it checked. The password is kept in the desktop's keyring where there is one.</p>
<p><b>Log Out</b> and <b>Log In</b> on the File menu change the user without leaving
the program. Only one TORVEL runs at a time; a mail link (mailto:) clicked in another
program opens a new message in the TORVEL that runs.</p>

<a name="window"></a><h2>The main window</h2>
<p>The toolbar is at the top: <b>Retreive</b>, <b>Send</b>, <b>New</b>, <b>Reply</b>,
<b>Reply All</b>, <b>Forward</b>, <b>Address</b>, <b>Delete</b> and <b>Print</b>. Below
it the folder tree is on the left and the message list on the right. Below them are the
header box, which shows who the message shown is from and to, its subject and date, the
list of its attachments, and the message text. Drag the bars between the panes to
change their sizes; TORVEL keeps them, and the window's place, for the next start. The
status bar shows what the program is doing; its first panel, a paper clip, appears when
the message shown has attachments.</p>
<p>When the window is minimised it hides behind its icon in the notification area;
click the icon to bring it back. A right click on the icon opens a menu to check or
fetch mail, see the new messages, open the options or leave the program.</p>

<a name="fetch"></a><h2>Fetching mail</h2>
<p><b>Retreive Mail</b> (Mail menu, Ctrl+R, or the <b>Retreive</b> button) fetches new
mail from the POP3 server and files it into the Inbox, or into the folders your filter
rules choose. <b>Check Mail</b> first tells you how many messages are waiting and asks
before fetching them. The options can check for mail every few minutes and at start-up,
and can leave the messages on the server; TORVEL remembers which ones it has fetched.
When new mail arrives the tray icon changes and, as the options say, a sound plays or
the <b>New Mail Received</b> window opens; <b>View Recieved Mail</b> on the Mail menu
opens it again. A fetch that fails says why in the status bar.</p>

<a name="folders"></a><h2>Folders</h2>
<p>Every folder is a directory of its own. <b>Inbox</b> receives new mail,
<b>Sent</b> keeps copies of what you sent, <b>Queued</b> holds messages waiting to be
sent and <b>Trash</b> holds deleted messages until the program closes (see
<b>Empty Trash on Exit</b> in the options). A folder with unread messages shows a red
picture. The File menu creates, renames and deletes folders; <b>New Sub-Folder</b>
creates a folder inside the one selected.</p>

<a name="rules"></a><h2>Filter rules</h2>
<p><b>Filter/Rules</b> on the Tools menu lists your rules (<b>Mail Filter Rules</b>);
<b>Add</b>, <b>Edit</b> and <b>Delete</b> change them. A rule looks for a text in the
Subject, To, CC or From of a new message and then moves it to a folder, prints it or
forwards it to an address. The rules are tested in their order and the first that
matches decides. They act only while <b>Apply Rules</b> is on in the options. The same
rules choose the folder for the copy of a message you send.</p>

<a name="list"></a><h2>The message list</h2>
<p>The list shows the sender (in Sent: the recipient), whether the message has been
read (<b>Rd</b>), its status letters (<b>St</b>: R replied, A replied to all,
F forwarded, Q re-sent), the subject and the date. Click a column heading to sort by
it; click it again to reverse the order. TORVEL keeps the choice.</p>
<p>Click a row to read the message; it is then marked read. Double-click the
<b>Rd</b> column to mark it unread again. Enter, or a double click elsewhere on the row,
opens the message in a window of its own with Reply, Forward, Delete, Print, Previous
and Next; in the Queued folder a double click opens the message for sending. A right
click offers <b>Send To</b>, which moves the selected messages to another folder; so does
dragging them onto a folder of the tree (hold Ctrl to copy them instead). The tree
shows how many unread messages each folder holds.</p>

<a name="reading"></a><h2>Reading a message</h2>
<p>The text of the message appears below the list, with its sender, recipients, subject
and date in the header box above it. When <b>Format When Read</b> is on in the options,
the text is shown in your font and colours, and e-mail addresses and web, FTP and news
links are shown bold in the link colour; click an address to write to it, or a link to
open it. A message whose text could not be decoded shows the word ENCODED. in dark
red.</p>
<p>A message written in HTML is shown formatted. Nothing it refers to is fetched from
the network or read from your disk: its own pictures show, remote pictures and style
sheets are left out (their descriptions shown instead) and a bar above the text says
so. Rest the mouse on a link to see where it leads. <b>Prefer Plain Text</b> in the
options shows the plain text instead where the message has one.</p>
<p><b>View Message Source</b> on the Mail menu shows the whole message as it was
received, header lines included. <b>Convert HTML Forms data</b> (Tools menu) turns the
data of a web form sent by mail into readable lines.</p>

<a name="attachments"></a><h2>Saving attachments</h2>
<p>Parts of a message that are not its text are its attachments. They are listed with
their names and sizes under the header box; double-click one to save it. The paper
clip on the status bar lists them too. TORVEL asks where to put the file, starting in
your attachment directory. A part without a name gets one from its type.</p>

<a name="compose"></a><h2>Writing, sending and the queue</h2>
<p><b>Create New Message</b> (Mail menu, or the <b>New</b> button) opens the
<b>Send New Mail</b> window. Fill in <b>Send To:</b>, and if you like
<b>Carbon Copy (CC):</b>, <b>Blind Carbon Copy (BCC):</b> and <b>Subject:</b>; several
addresses are separated by commas. Instead of an address you can type a name, an alias
or a group of your address book; the buttons beside the boxes open the address book.
The drop-down lists offer the addresses you wrote to last.</p>
<p><b>Attach</b> adds a file; the slider sets the priority. The Format menu changes the
font and colour, and chooses whether the text is wrapped as plain text or as HTML text
(the text sent is plain in both cases).</p>
<p><b>Send</b> sends the message through your SMTP server at once and files a copy in
Sent (or where a filter rule says). When sending fails, the message goes to Queued.
<b>Queue</b> files the message in Queued without sending it. <b>Send Queued Mail</b>
(Mail menu, Ctrl+S, or the <b>Send</b> button of the main window) sends every message
TORVEL queued and moves it to Sent; a message that some other way put into Queued is left
there and named. A queued message can also be opened from the Queued folder (a double
click), changed and sent.</p>

<a name="reply"></a><h2>Replies and forwards</h2>
<p><b>Reply to Message</b> answers the sender of the message shown, <b>Reply to All</b>
also everyone it was sent to, and <b>Forward Message</b> passes it on; each opens a
compose window with the original text quoted and marks the original (R, A or F in the
<b>St</b> column). The options choose whether a forward carries the message as an
attachment.</p>

<a name="addresses"></a><h2>The address book and groups</h2>
<p><b>Address Book</b> (Mail menu, Ctrl+A, or the <b>Address</b> button) lists your
entries: e-mail address, name and alias. <b>New Address</b>, <b>Edit Address</b> and
<b>Delete Address</b> change them. A right click on an entry puts it into the To:, CC:
or Bcc: box of the message being written. <b>Groups</b> on the book's Options menu keeps
the list of groups; an entry can belong to up to ten, and a group's name typed after
a "#" (<i>#friends</i>) as an address sends to all its members.</p>

<a name="search"></a><h2>Finding messages</h2>
<p><b>Find</b> on the Tools menu (Ctrl+F) opens <b>Search for</b>. Type a text: a
moment after you stop typing (or when you press <b>Find</b>) every message of every
folder that contains it is listed with its folder, sender, subject and date, the newest
first. Double-click a result to show that message.</p>
<p>The search finds the text as you see it: the header fields shown (From, To, CC,
Subject, Date), the text of the message however it was encoded for sending, HTML as
its text, and the names of attachments; not what is inside an attachment, and letter
case does not matter. It answers from a search index that Torvel keeps as mail is
filed, moved and deleted (a file in your mail directory, rebuilt from your messages
by <b>Re-Index Folders</b> or when it is lost or damaged). While the index is first
built a bar shows its progress, and until it is ready, and for a text shorter than
three characters or holding a line break (pasted from several lines), the stored files
are read through instead, as they are stored.</p>

<a name="print"></a><h2>Printing</h2>
<p><b>Print Message</b> (File menu, Ctrl+P, or the <b>Print</b> button) prints the
message shown on the default printer: a short header, and as the options say the
addressees and the full header lines, then the text. <b>Print Setup</b> chooses the printer.</p>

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
stored messages, for example after files were copied into a folder by hand.</li>
<li><b>Encrypt/Decrypt saved message</b> (Tools menu) switches the stored message
between plain text and an encoded form. With <b>Secure</b> on in the options every
message filed is stored encoded. This only hides the text from a casual look at the
files: it is not encryption, and anyone can decode it without a key.</li>
</ul>

<a name="options"></a><h2>Options</h2>
<p><b>Options</b> on the Tools menu (or the tray menu) holds your name and address, the
servers, the password and whether it is remembered, how often to check for mail, what
happens when new mail comes, the fonts and colours of the message text, the sorting of
the list, the filter rules switch and where attachments are saved. Servers are written
as <i>host</i> or <i>host:port</i> (STARTTLS), <i>pop3s://host</i> or
<i>smtps://host</i> (TLS from the start); certificates are always checked.</p>

<a name="logs"></a><h2>When something goes wrong: the logs</h2>
<p>Errors are shown in the status bar and written, with the time, to
<b>Error.Log</b> in TORVEL's data directory. Started with the word <b>debug</b> on the
command line, TORVEL also writes its conversation with the mail servers to
<i>user</i>-debug.log there (passwords left out). Holding Ctrl and clicking the status
bar with the right mouse button shows the Debug menu, whose <b>Capture Mail
Commands</b> does the same without a new start.</p>

<a name="keys"></a><h2>Keys</h2>
<table border="1" cellpadding="3">
<tr><td>Up, Down</td><td>previous or next message, shown at once</td></tr>
<tr><td>Enter</td><td>open the current message in a window of its own</td></tr>
<tr><td>Ctrl+N</td><td>Create New Message</td></tr>
<tr><td>Delete</td><td>move the selected messages to Trash</td></tr>
<tr><td>Ctrl+R</td><td>Retreive Mail</td></tr>
<tr><td>Ctrl+S</td><td>Send Queued Mail</td></tr>
<tr><td>Ctrl+P</td><td>Print Message</td></tr>
<tr><td>Ctrl+A</td><td>Address Book</td></tr>
<tr><td>Ctrl+F</td><td>Find</td></tr>
<tr><td>Ctrl+F4</td><td>Exit</td></tr>
<tr><td>Ctrl+B, Ctrl+I, Ctrl+U</td><td>in a message being written: bold, italic, underline</td></tr>
<tr><td>Enter</td><td>in a message's address and subject boxes: the next box</td></tr>
<tr><td>Ctrl+Enter</td><td>in a message being written: Send</td></tr>
<tr><td>Delete</td><td>in a message's attachment list: take the attachment out</td></tr>
</table>
<p><a href="#contents">Back to the contents</a></p>
</body></html>
)HELP";

}  // namespace

// Decodes the compiled-in text as UTF-8, the same way ShowContents decodes the file, so both
// sources follow one rule for characters beyond ASCII. A new string is made at each call and
// belongs to the caller.
QString BuiltInHelp() { return QString::fromUtf8(kHelp); }

// Qt::Window gives the help a frame and a place of its own even though it has a parent; without
// the flag it would be drawn inside the parent. The parent still owns it and deletes it. Nothing
// is loaded or shown until ShowContents is called.
fHelp::fHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
  // fMailBox::ShowHelpContents finds an existing help window by this name. With another name it
  // would miss it and make one more window at each call.
  setObjectName(QStringLiteral("fHelp"));
  setWindowTitle(QStringLiteral("TORVEL Help"));
  // The derived browser is kept in a pointer of the base type; loadResource is virtual, so the
  // refusal to load holds for calls through hText as well.
  hText = new HelpBrowser(this);
  hText->setObjectName(QStringLiteral("hText"));
  // The browser follows a clicked link itself, which is what makes the contents list jump to its
  // sections.
  hText->setOpenLinks(true);
  // A web address in the help is not handed to the desktop's browser, so a click cannot start
  // another program.
  hText->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  // Without margins the text reaches the window's edges, and the scroll bar lies at the border.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(hText);
  // The size wished for, in pixels. ShowContents starts from the same two numbers and reduces them
  // where the screen has less room, so a change here has to be made there as well.
  resize(560, 640);
}

// Serves the first opening and later ones alike. A window already on view keeps its size and place
// and gets a fresh text; a hidden one, including one the user closed, is sized and placed anew. In
// both cases it ends up in front, at the contents heading.
void fHelp::ShowContents() {
  // The path is looked up by a helper that takes directory and name apart; whether a usable file
  // stands there is tested below, not assumed here.
  const QString path = ResolvePathNoCase(Session::ProgramDir(), QStringLiteral("TORVEL.HLP"));
  QString html;
  QFile f(path);
  // A missing file and a directory of that name fail the first test, an unreadable file the
  // second; all three lead to the built-in text, so the user gets help in each case. A file that
  // opens but is empty counts as found and gives an empty page.
  if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly)) {
    // Bytes that are not valid UTF-8 become replacement characters instead of failing, so a file
    // saved in another encoding still shows, with its accented letters damaged.
    html = QString::fromUtf8(f.readAll());
    source_ = path;
  } else {
    html = BuiltInHelp();
    // Cleared because an earlier call may have read the file: if it has been removed since,
    // Source() must no longer give its path.
    source_.clear();
  }
  // Replaces the whole document, anchors included, so it has to come before scrollToAnchor below,
  // which looks in the document set at that moment.
  hText->setHtml(html);
  // Size and place are worked out just for a hidden window. One the user has moved or resized
  // stays as it is when Help is chosen again while it is open.
  if (!isVisible()) {
    // A page of help, as much as the screen (small, or scaled 200%) has room for.
    if (const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen()) {
      // The available geometry leaves out desktop panels and docks, so the window is not put
      // beneath them.
      const QRect free = sc->availableGeometry();
      // 32 pixels are kept for the title bar, which comes on top of the widget's height. With 1366
      // x 728 free the size stays 560 x 640; with 600 free in height it becomes 560 x 568. The
      // floor of 200 keeps the page usable on a very low screen: 220 free would give 188, so 200
      // is taken.
      resize(std::min(560, free.width()), std::min(640, std::max(free.height() - 32, 200)));
    }
    // Centring uses the size just set, so it follows the resize; the result may still reach past
    // the screen's edge, which the clamp below corrects.
    CentreWindow(this, parentWidget());
    // Wholly on the screen, also when centred over a main window near its edge.
    if (const QScreen* sc = screen()) {
      // The screen is asked for again after centring, since the place just set can lie on a
      // different one from before.
      const QRect free = sc->availableGeometry();
      // QRect::right() and bottom() name the last pixel inside, hence the + 1. On a screen 1366 x
      // 728 at 0, 0 a window of 560 x 640 may start at most at x = 1366 - 560 = 806 and y = 728 -
      // 640 - 32 = 56, so one centred at x = 900 moves to 806. std::clamp needs its lower bound
      // not to exceed the upper; the inner std::max ensures that when the window is larger than
      // the screen, and the top left corner then stays in view.
      move(std::clamp(x(), free.left(), std::max(free.left(), free.right() + 1 - width())),
           std::clamp(y(), free.top(), std::max(free.top(), free.bottom() + 1 - height() - 32)));
    }
  }
  show();
  // Goes to the Contents heading, just below the title in the built-in text. It also takes a
  // window already open back there from the section last read.
  hText->scrollToAnchor(QStringLiteral("contents"));
  // show() does nothing for a window already visible, so these two calls bring one hidden behind
  // others to the front and give it the keyboard.
  raise();
  activateWindow();
}

}  // namespace torvel
