// Clicks on the viewer's words and "Convert HTML Forms data".
#include <QtTest>

#include <QHelpEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

#include "common/TestMain.h"
#include "reading/Links.h"
#include "reading/windows/LinkClicks.h"

using namespace torvel;

namespace {
// What the clicks asked for.
struct RecordedClicks : LinkActions {
  // Both calls append, so a test can check how often something was asked for as well as what, and
  // an empty list proves that nothing was.
  QStringList composed, opened;
  void ComposeTo(const QString& to) override { composed << to; }
  void OpenUrl(const QString& url) override { opened << url; }
};
}  // namespace

// QtTest runs a slot once for each row of the slot of the same name ending in _data. The first
// three pairs check plain functions; the last two tests put a LinkClicks on a QTextEdit and send
// it real events, so they need a display on which the window can be exposed.
class TestLinks : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void formsData_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("fields become lines") << "a=1&b=2" << "a=1\r\nb=2";
    QTest::newRow("plus is a blank") << "name=Ann+Smith" << "name=Ann Smith";
    // Reading the plus signs as blanks must not touch a plus that came out of an escape: resolving
    // %2B first and then replacing pluses would give "x y".
    QTest::newRow("escaped plus stays a plus") << "x%2By" << "x+y";
    // The same order counts for the line breaks: a "&" decoded from %26 belongs to the value and
    // must not split the field.
    QTest::newRow("escaped ampersand is no break") << "a%26b" << "a&b";
    QTest::newRow("either letter case") << "%41%6a" << "Aj";
    QTest::newRow("UTF-8 escapes") << "caf%C3%A9" << QStringLiteral("caf\u00e9");
    // E9 opens a three-byte UTF-8 sequence, but one byte follows it, so the bytes are no UTF-8 and
    // are read as Windows-1252: E9 is e acute and 80 the euro sign.
    QTest::newRow("Windows-1252 escapes") << "caf%E9%80" << QStringLiteral("caf\u00e9\u20ac");
    // The "&" right after the first percent sign still breaks the line; it is not swallowed as a
    // digit of the escape.
    QTest::newRow("percent without digits") << "100%&x%zz" << "100%\r\nx%zz";
    // One digit is left after the percent sign, so the text stays and the reading must not run
    // past the end.
    QTest::newRow("percent at the end") << "a%4" << "a%4";
  }
  void formsData() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(ConvertFormsData(in), out);
  }

  void clickedWord_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("word");
    // Position 8 is the second "n" of "ann". The word grows both ways up to the blanks, so the
    // brackets stay part of it.
    QTest::newRow("address in brackets") << "Mail <ann@example.com> now" << 8 << "<ann@example.com>";
    // The search to the left has to stop at the start of the text; the comma stays, as punctuation
    // does not end a word.
    QTest::newRow("at the start") << "ann@x.org, hi" << 0 << "ann@x.org,";
    QTest::newRow("line ends stop it") << "one\nhttp://a.b/c\ntwo" << 6 << "http://a.b/c";
    // Positions 1 and 2 are both blanks, so no word touches position 2 from either side.
    QTest::newRow("on a blank") << "a  b" << 2 << "";
  }
  void clickedWord() {
    QFETCH(QString, text);
    QFETCH(int, pos);
    QFETCH(QString, word);
    QCOMPARE(ClickedWord(text, pos), word);
  }

  // An empty string in a column means that this action is not asked for.
  void linkActions_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("compose");
    QTest::addColumn<QString>("url");
    // The brackets are handed on with the address.
    QTest::newRow("address") << "<ann@example.com>" << "<ann@example.com>" << "";
    QTest::newRow("web link after text") << "see:http://example.com/a?b=1" << ""
                                         << "http://example.com/a?b=1";
    QTest::newRow("https, any case") << "HTTPS://example.com" << "" << "HTTPS://example.com";
    QTest::newRow("ftp and news") << "ftp://h/f" << "" << "ftp://h/f";
    // One click, one action: a link that carries an "@" opens and composes nothing.
    QTest::newRow("address inside a link") << "http://ann@example.com/" << "" << "http://ann@example.com/";
    // Four prefixes joined in one word: only the first one opens.
    QTest::newRow("joined links") << "xhttp://a/https://b/ftp://c/news://d" << ""
                                  << "http://a/https://b/ftp://c/news://d";
    QTest::newRow("later prefix listed first") << "news://n/http://h" << "" << "news://n/http://h";
    // The text form of an HTML link: "text <url>".
    QTest::newRow("link in angle brackets") << "<https://x.example/a>." << "" << "https://x.example/a";
    QTest::newRow("link in quotes") << "\"http://x.example/\"" << "" << "http://x.example/";
    QTest::newRow("file link is never opened") << "file:///etc/passwd" << "" << "";
    QTest::newRow("script scheme is never opened") << "javascript:alert(1)" << "" << "";
    QTest::newRow("plain word") << "hello" << "" << "";
  }
  void linkActions() {
    QFETCH(QString, word);
    QFETCH(QString, compose);
    QFETCH(QString, url);
    const LinkAction a = LinkActionsFor(word);
    QCOMPARE(a.ComposeTo, compose);
    QCOMPARE(a.Url, url);
  }

  // A real click in a viewer reaches the two seams with the word under the mouse.
  void clickInViewer() {
    QTextEdit viewer;
    viewer.setReadOnly(true);
    viewer.resize(400, 200);
    viewer.setPlainText(
        QStringLiteral("Write to <ann@example.com> or see http://example.com/x or xhttp://a/https://b/ftp://c"));
    viewer.show();
    // The positions used below come from the laid-out text, so the window has to be up before the
    // first click.
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    RecordedClicks got;
    // What the clicks ask for lands in got, which is declared first and so outlives clicks.
    LinkClicks clicks(&viewer, got);
    QStringList& composed = got.composed;
    QStringList& opened = got.opened;

    // cursorRect() gives the thin caret in front of the character, in viewport coordinates; two
    // pixels to the right the point lies on the character itself.
    auto pointAt = [&](int pos) {
      QTextCursor c(viewer.document());
      c.setPosition(pos);
      return viewer.cursorRect(c).center() + QPoint(2, 0);
    };
    const QString text = viewer.toPlainText();
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, pointAt(int(text.indexOf('@'))));
    QCOMPARE(composed, QStringList{"<ann@example.com>"});
    // The click also selects the word it acted on, brackets included.
    QCOMPARE(viewer.textCursor().selectedText(), QStringLiteral("<ann@example.com>"));
    // The search text includes "/x" because "example.com" alone would be found in the address
    // first.
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, pointAt(int(text.indexOf("example.com/x"))));
    QCOMPARE(opened, QStringList{"http://example.com/x"});
    // A click on the last of the joined links still opens the word from its first prefix on,
    // without the "x" in front.
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, pointAt(int(text.indexOf("ftp://c"))));
    QCOMPARE(opened, (QStringList{"http://example.com/x", "http://a/https://b/ftp://c"}));
    // The two link clicks added nothing to the single address composed before.
    QCOMPARE(composed.size(), 1);
  }

  // A link of an HTML text: a click opens its target when it is an http or https link
  // or a mailto: address, never anything else; the mouse resting on it shows the
  // target as plain text.
  void htmlLinkInViewer_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("composed");
    QTest::newRow("https") << "https://intranet.example.org/parking?week=51&site=north"
                           << QStringList{"https://intranet.example.org/parking?week=51&site=north"} << QStringList();
    // The scheme and the "?subject=" part are cut; the address alone is composed.
    QTest::newRow("mailto") << "mailto:facilities@example.org?subject=Move" << QStringList()
                            << QStringList{"facilities@example.org"};
    // The markup inside this target shows whether the tooltip gives it as characters: read as
    // tags, the "<b>" would be missing from the text.
    QTest::newRow("script") << "javascript:alert('<b>hi</b>')" << QStringList() << QStringList();
    QTest::newRow("file") << "file:///etc/passwd" << QStringList() << QStringList();
  }
  void htmlLinkInViewer() {
    QFETCH(QString, href);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, composed);
    QTextEdit viewer;
    viewer.setReadOnly(true);
    // setReadOnly() sets interaction flags of its own, so these flags, which make links reachable
    // by mouse, have to come after it.
    viewer.setTextInteractionFlags(Qt::TextBrowserInteraction);
    viewer.resize(400, 200);
    // Escaping keeps the "&" and "<b>" of the targets intact inside the attribute.
    viewer.setHtml("<p>Book through the <a href=\"" + href.toHtmlEscaped() + "\">intranet page</a>.</p>");
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    RecordedClicks got;
    LinkClicks clicks(&viewer, got);
    QTextCursor c(viewer.document());
    c.setPosition(int(viewer.toPlainText().indexOf("intranet")) + 2);
    const QPoint at = viewer.cursorRect(c).center() + QPoint(2, 0);

    // The help event stands for the resting mouse, so the test need not wait for the tooltip
    // delay.
    QHelpEvent tip(QEvent::ToolTip, at, viewer.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(viewer.viewport(), &tip);
    QTRY_VERIFY(QToolTip::isVisible());
    QTextDocument shown;  // the tooltip as it reads
    shown.setHtml(QToolTip::text());
    // QToolTip guesses whether its text is rich. If it took this text as plain, the escapes would
    // be shown as they are, and the comparison below would prove nothing about what the user
    // reads.
    QVERIFY(Qt::mightBeRichText(QToolTip::text()));
    QCOMPARE(shown.toPlainText(), href);
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(got.opened, opened);
    QCOMPARE(got.composed, composed);
  }
};

TORVEL_TEST_MAIN(TestLinks)
#include "tst_links.moc"
