// The readable text of an HTML body: mail as real mailers write it, the parts of HTML
// that carry meaning in text (links, lists, quotes, tables), broken HTML, and nesting
// as deep as a megabyte allows.
#include <QtTest>

#include "common/TestMain.h"
#include "reading/HtmlText.h"

using namespace torvel;

namespace {

// A newsletter laid out with nested tables, a style sheet and Outlook's conditional
// comments.
const char kNewsletter[] =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Weekly news</title>\n"
    "<style>td { font-family: Arial; } .btn { color: #fff; }</style></head>\n"
    "<body>\n"
    "<!--[if mso]><table><tr><td><![endif]-->\n"
    "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" role=\"presentation\">\n"
    "  <tr><td align=\"center\">\n"
    "    <table width=\"600\">\n"
    "      <tr><td><img src=\"https://news.example.com/logo.png\" alt=\"Example News\"></td>\n"
    "          <td align=\"right\"><a href=\"https://news.example.com/view/123\">View online</a></td></tr>\n"
    "      <tr><td colspan=\"2\"><h1>This week at Example</h1>\n"
    "        <p>Hello Ann,<br>\n"
    "        here is what happened this week.</p></td></tr>\n"
    "      <tr><td>Concert tickets</td><td>&euro;&nbsp;25</td></tr>\n"
    "      <tr><td>Museum pass</td><td>&euro;&nbsp;12</td></tr>\n"
    "      <tr><td colspan=\"2\"><a href=\"https://news.example.com/t/abc\" class=\"btn\">Read more &raquo;</a></td></tr>\n"
    "    </table>\n"
    "  </td></tr>\n"
    "</table>\n"
    "<!--[if mso]></td></tr></table><![endif]-->\n"
    "<p style=\"font-size:10px\">You receive this because you subscribed.\n"
    "<a href=\"https://news.example.com/unsub?u=1&amp;l=2\">Unsubscribe</a></p>\n"
    "</body></html>\n";

// A short mail from a webmail that writes HTML only.
const char kWebmail[] =
    "<html><body><div dir=\"ltr\">Hi Bob,<div><br></div><div>Are we still on for <b>Friday</b>? I&#39;ll bring the   slides\n"
    "&amp; the projector.</div><div><br></div><div>Cheers,</div><div>Ann</div></div></body></html>\n";

// A reply above the quoted mail, which quotes an earlier one.
const char kReply[] =
    "<html><body>\n"
    "<p>Yes, Friday works.</p>\n"
    "<div class=\"gmail_quote\"><div dir=\"ltr\" class=\"gmail_attr\">On Mon, 3 Jun 2024 at 10:02, Ann &lt;<a href=\"mailto:ann@example.com\">ann@example.com</a>&gt; wrote:<br></div>\n"
    "<blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\">\n"
    "<div>Are we still on for Friday?</div>\n"
    "<blockquote type=\"cite\">Earlier: the room is booked.</blockquote>\n"
    "<div>Ann</div>\n"
    "</blockquote></div>\n"
    "</body></html>\n";

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus _data first fills
// the table of rows that the test then runs through once per row. The rows carry all the cases, so
// a new case is usually one more newRow with its HTML and the exact text expected.
class TestHtmlText : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void realMail_data() {
    // Column names and types must match the QFETCH lines in realMail(), which look the values up
    // by name at run time.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // The logo's alt text is not expected, and its cell leaves no tab before "View online". Layout
    // tables and the blanks between tags add no lines of their own, while cells that both hold
    // text are joined by a tab.
    QTest::newRow("newsletter") << QString::fromUtf8(kNewsletter)
                                << QString::fromUtf8(
                                       "View online <https://news.example.com/view/123>\n"
                                       "This week at Example\n"
                                       "Hello Ann,\n"
                                       "here is what happened this week.\n"
                                       "Concert tickets\t\u20ac 25\n"
                                       "Museum pass\t\u20ac 12\n"
                                       "Read more \u00bb <https://news.example.com/t/abc>\n"
                                       "You receive this because you subscribed. "
                                       "Unsubscribe <https://news.example.com/unsub?u=1&l=2>");
    // A div holding just a br gives one empty line, so "Hi Bob," is followed by two line breaks.
    // The line break in the source after "slides" is an ordinary blank and becomes one space.
    QTest::newRow("webmail") << QString::fromUtf8(kWebmail)
                             << QStringLiteral("Hi Bob,\n\nAre we still on for Friday? I'll bring the "
                                               "slides & the projector.\n\nCheers,\nAnn");
    // The br before the closing div ends a line that has text, so no empty line follows "wrote:".
    // The angle brackets around the address come from the &lt; and &gt; of the mail; the mailto
    // link adds none, because its text already is the address.
    QTest::newRow("reply") << QString::fromUtf8(kReply)
                           << QStringLiteral("Yes, Friday works.\n"
                                             "On Mon, 3 Jun 2024 at 10:02, Ann <ann@example.com> wrote:\n"
                                             "> Are we still on for Friday?\n"
                                             "> > Earlier: the room is booked.\n"
                                             "> Ann");
  }
  void realMail() {
    QFETCH(QString, html);
    QFETCH(QString, text);
    // The comparison is exact, so a stray blank or a line break at the end of the result fails the
    // row.
    QCOMPARE(HtmlToText(html), text);
  }

  void conversions_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // Characters
    QTest::newRow("references")
        << "caf&eacute; &lt;b&gt; &#233;&#xE9; &#8364; &#150; &copy;2024 &hellip;"
        << QStringLiteral("caf\u00e9 <b> \u00e9\u00e9 \u20ac \u2013 \u00a92024 \u2026");
    // A known name works without its semicolon, and an unknown name or a number without digits
    // stays as written. Zero, a surrogate and a number above 0x10FFFF each become U+FFFD.
    QTest::newRow("references that name nothing")
        << "AT&T &amp &bogus; &#; &#0; &#xD800; &#99999999;"
        << QStringLiteral("AT&T & &bogus; &#; \ufffd \ufffd \ufffd");
    // A QString holds this character as two UTF-16 units; the "!" shows that reading goes on
    // correctly after the pair.
    QTest::newRow("beyond 16 bits") << "&#x1F600;!" << QStringLiteral("\U0001F600!");
    QTest::newRow("blanks collapse") << "  lots   of\n\n spaces\t here " << "lots of spaces here";
    QTest::newRow("no-break spaces do not") << "a&nbsp;&nbsp;&nbsp;b" << "a   b";
    // Lines
    QTest::newRow("paragraphs and headings") << "<h1>Title</h1><p>one</p>\n<p>two</p>" << "Title\none\ntwo";
    // The first br ends the line "a"; of the two after "b", one ends that line and the other makes
    // the empty one.
    QTest::newRow("line breaks") << "a<br>b<br/><br>c" << "a\nb\n\nc";
    // The line break directly after the pre tag is dropped, the indentation and the empty line
    // stay, and the closing tag starts a new line for "after".
    QTest::newRow("pre keeps its blanks") << "<pre>\n  code\n    indented\n\nend</pre>after"
                                          << "  code\n    indented\n\nend\nafter";
    QTest::newRow("rule") << "above<hr>below" << "above\n" + QString(40, QLatin1Char('-')) + "\nbelow";
    // An empty cell adds no tab: the cells a, empty and b give "a\tb", so columns need not line up
    // between rows.
    QTest::newRow("table cells and rows")
        << "<table><tr><td>a</td><td></td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>after"
        << "a\tb\nc\td\nafter";
    // Script content runs to its own end tag, here written with a blank before the ">". Neither
    // "a<b" nor the "</p>" in the string may end it or be read as a tag.
    QTest::newRow("script, style and title are not text")
        << "<title>T</title><style>p{}</style><script>if (a<b) x=\"</p>\";</script >shown"
        << "shown";
    // Reading /dev/zero never reaches an end, so a converter that did load these references would
    // hang or run out of memory here.
    QTest::newRow("images and style sheets are not loaded")
        << "<link rel=stylesheet href=\"/dev/zero\"><img src=\"/dev/zero\">x<img src=/dev/zero>" << "x";
    // Links
    QTest::newRow("link target after its text")
        << "see <a href=\"https://x.org/a\">the page</a>." << "see the page <https://x.org/a>.";
    QTest::newRow("text that is the link") << "<a href=\"https://x.org/\">https://x.org</a>, "
                                              "<a href=\"http://www.x.org/\">www.x.org</a>"
                                           << "https://x.org, www.x.org";
    QTest::newRow("mailto gives the address")
        << "<a href=\"mailto:ann@example.com\">ann@example.com</a> or "
           "<a href=\"mailto:ann@example.com?subject=Hi\">Write to Ann</a>"
        << "ann@example.com or Write to Ann <ann@example.com>";
    // A fragment, a script and an anchor without href have no target worth printing. The link
    // around an image has a real target but no text, so it leaves nothing at all.
    QTest::newRow("links with nothing to show")
        << "<a href=\"#top\">Top</a> <a href=\"javascript:go()\">Go</a> <a name=\"x\">Here</a> "
           "<a href=\"https://x.org/\"><img src=\"b.png\"></a>"
        << "Top Go Here";
    // In an attribute, "&copy" followed by "=" is part of the query and stays as written, while
    // "&amp;" is still decoded.
    QTest::newRow("references in the target")
        << "<a href=\"https://x.org/?a=1&amp;b=2&copy=3\">q</a>" << "q <https://x.org/?a=1&b=2&copy=3>";
    QTest::newRow("link never closed") << "<a href=\"https://x.org/\">open link" << "open link <https://x.org/>";
    // The first target is written when the second link opens, before "two"; no blank is put
    // between them.
    QTest::newRow("a link closes the one before")
        << "<a href=\"https://a.org/\">one<a href=\"https://b.org/\">two</a>"
        << "one <https://a.org/>two <https://b.org/>";
    // Lists
    QTest::newRow("bullets, nested") << "<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>after"
                                     << "* one\n* two\n  * inner\nafter";
    QTest::newRow("numbers, items not closed") << "<ol><li>first<li>second</ol>" << "1. first\n2. second";
    // Each list keeps its own counter: the outer one starts at 3, the inner one at 1, and the
    // outer goes on with 4 afterwards.
    QTest::newRow("numbers from start, nested")
        << "<ol start=\"3\"><li>three<ol><li>a</li></ol></li><li>four</li></ol>" << "3. three\n  1. a\n4. four";
    QTest::newRow("second line of an item") << "<ul><li>line<br>next</li></ul>" << "* line\n  next";
    // Quotes
    QTest::newRow("quote levels") << "<blockquote>a<blockquote>b</blockquote>c</blockquote>d"
                                  << "> a\n> > b\n> c\nd";
    // The marker of an empty quoted line has no blank after it: ">" and not "> ".
    QTest::newRow("blank line in a quote") << "<blockquote>a<br><br>b</blockquote>" << "> a\n>\n> b";
    QTest::newRow("list in a quote") << "<blockquote><ul><li>x</li></ul></blockquote>" << "> * x";
    // Broken HTML
    QTest::newRow("unclosed tags") << "<div><b>bold<i>both<p>para" << "boldboth\npara";
    // A "<" followed by a blank, a digit or "=" opens no tag and stays in the text.
    QTest::newRow("stray <") << "a < b, 3<4 and x <= y" << "a < b, 3<4 and x <= y";
    QTest::newRow("> inside quoted attributes")
        << "<span title=\"a > b\" data-x='>'>kept</span> <a href=\"https://x.org/?q=>\">q</a>"
        << "kept q <https://x.org/?q=>>";
    // Both "<!---->" and the shorter "<!-->" are complete comments; if the latter were left open,
    // the "d" would be lost.
    QTest::newRow("comment") << "a<!-- <p>x</p> -->b<!---->c<!-->d" << "abcd";
    QTest::newRow("comment never closed") << "before<!-- never closed <p>hidden" << "before";
    QTest::newRow("tag cut off by the end") << "text<a href=\"x" << "text";
    QTest::newRow("end tags that close nothing") << "</ul></blockquote></a></pre></>text</li>" << "text";
    // Closing the quote also closes the list and item still open in it, so "b" has neither a quote
    // marker nor an indent.
    QTest::newRow("end tag closes what it holds") << "<blockquote><ul><li>a</blockquote>b" << "> * a\nb";
    QTest::newRow("declarations") << "<!DOCTYPE html><?xml version=\"1.0\"?><![CDATA[x]]>y" << "y";
    QTest::newRow("script never closed") << "a<script>document.write('b')" << "a";
  }
  void conversions() {
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(HtmlToText(html), text);
  }

  // A megabyte of nesting, closed or not, is read through; the markers of lines stop
  // growing at a fixed depth.
  void deepNesting_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("lastLine");
    // Markers stop at 12 levels of two characters, 24 in all. The list rows agree: 22 blanks for
    // eleven outer levels, then the marker of the item itself.
    const QString deepQuote = QStringLiteral("> ").repeated(12) + QLatin1Char('x');
    QTest::newRow("div") << "<div>x" << "</div>" << "x";
    QTest::newRow("ul li") << "<ul><li>x" << "" << QString(22, QLatin1Char(' ')) + "* x";
    QTest::newRow("table") << "<table><tr><td>x" << "" << "x";
    QTest::newRow("table, closed") << "<table><tr><td>x" << "</td></tr></table>" << "x";
    QTest::newRow("blockquote") << "<blockquote>x" << "" << deepQuote;
    // Every level opens a new list, so the number stays 1 however deep it goes.
    QTest::newRow("numbered links") << "<ol><li><a href=\"https://x.org/\">x</a>" << "</ol>"
                                    << QString(22, QLatin1Char(' ')) + "1. x <https://x.org/>";
  }
  void deepNesting() {
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QString, lastLine);
    // The division rounds down, so the input never exceeds 1048576 characters: the open "table"
    // row has 16 per level and gives 65536 levels.
    const int n = (1 << 20) / int(open.size() + close.size());
    const QString text = HtmlToText(open.repeated(n) + close.repeated(n));
    // Each level's x stands on its own line, and the closing tags after the last one must add no
    // line breaks.
    QCOMPARE(text.count(QLatin1Char('\n')), n - 1);  // one line per level
    // The text of a level comes before the next opening tag, so the last line is the deepest one
    // and shows the capped marker.
    QCOMPARE(text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1), lastLine);
  }
};

// A Q_OBJECT class declared in a source file needs its moc output included after it, or the
// program does not link.
TORVEL_TEST_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
