#include "reading/HtmlText.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace torvel {

namespace {

// What an element does to the text. Elements not named here (span, b, font, img, ...)
// leave no trace of their own.
enum class Kind : quint8 {
  Other,
  Block,       // its own lines: div, p, h1, ...
  A,           // a link: its target follows its text
  List,        // ul and its kin
  OrderedList, // ol
  Item,        // li
  Quote,       // blockquote: "> " before each line
  Pre,         // whitespace kept
  Br,
  Hr,
  Table,
  Row,
  Cell,
  Dropped,     // script, style, title, ...: the content is not text to read
};

// The elements whose opening changes the state and whose closing undoes it.
enum Held : int { HeldA, HeldList, HeldOrderedList, HeldQuote, HeldPre, HeldCount };

int HeldIndex(Kind k) {
  switch (k) {
    case Kind::A: return HeldA;
    case Kind::List: return HeldList;
    case Kind::OrderedList: return HeldOrderedList;
    case Kind::Quote: return HeldQuote;
    case Kind::Pre: return HeldPre;
    default: return -1;
  }
}

Kind KindOf(const QString& name) {
  static const QHash<QString, Kind> kinds = [] {
    QHash<QString, Kind> h;
    for (const char* n : {"address", "article", "aside", "body", "caption", "center", "dd",
                          "details", "dialog", "div", "dl", "dt", "fieldset", "figcaption",
                          "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
                          "header", "hgroup", "html", "main", "nav", "p", "section", "summary"})
      h.insert(QLatin1String(n), Kind::Block);
    for (const char* n : {"ul", "dir", "menu"}) h.insert(QLatin1String(n), Kind::List);
    for (const char* n : {"pre", "listing"}) h.insert(QLatin1String(n), Kind::Pre);
    for (const char* n : {"td", "th"}) h.insert(QLatin1String(n), Kind::Cell);
    for (const char* n : {"script", "style", "title", "iframe", "noembed", "noframes",
                          "template", "textarea", "xmp"})
      h.insert(QLatin1String(n), Kind::Dropped);
    h.insert(QStringLiteral("a"), Kind::A);
    h.insert(QStringLiteral("ol"), Kind::OrderedList);
    h.insert(QStringLiteral("li"), Kind::Item);
    h.insert(QStringLiteral("blockquote"), Kind::Quote);
    h.insert(QStringLiteral("br"), Kind::Br);
    h.insert(QStringLiteral("hr"), Kind::Hr);
    h.insert(QStringLiteral("table"), Kind::Table);
    h.insert(QStringLiteral("tr"), Kind::Row);
    return h;
  }();
  return kinds.value(name, Kind::Other);
}

// Named character references: the Latin-1 ones (U+00A0 to U+00FF in order) and the
// others mail writers use.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

const QHash<QString, char32_t>& EntityTable() {
  static const QHash<QString, char32_t> table = [] {
    QHash<QString, char32_t> t;
    for (int i = 0; i < 96; ++i) t.insert(QLatin1String(kLatin1Names[i]), char32_t(0xA0 + i));
    const std::pair<const char*, char32_t> more[] = {
        {"amp", '&'},        {"lt", '<'},         {"gt", '>'},         {"quot", '"'},
        {"apos", '\''},      {"OElig", 0x152},    {"oelig", 0x153},    {"Scaron", 0x160},
        {"scaron", 0x161},   {"Yuml", 0x178},     {"fnof", 0x192},     {"circ", 0x2C6},
        {"tilde", 0x2DC},    {"ensp", 0x2002},    {"emsp", 0x2003},    {"thinsp", 0x2009},
        {"zwnj", 0x200C},    {"zwj", 0x200D},     {"lrm", 0x200E},     {"rlm", 0x200F},
        {"ndash", 0x2013},   {"mdash", 0x2014},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
        {"sbquo", 0x201A},   {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},
        {"dagger", 0x2020},  {"Dagger", 0x2021},  {"bull", 0x2022},    {"hellip", 0x2026},
        {"permil", 0x2030},  {"prime", 0x2032},   {"Prime", 0x2033},   {"lsaquo", 0x2039},
        {"rsaquo", 0x203A},  {"oline", 0x203E},   {"frasl", 0x2044},   {"euro", 0x20AC},
        {"trade", 0x2122},   {"larr", 0x2190},    {"uarr", 0x2191},    {"rarr", 0x2192},
        {"darr", 0x2193},    {"harr", 0x2194},    {"minus", 0x2212},   {"le", 0x2264},
        {"ge", 0x2265},      {"ne", 0x2260},      {"infin", 0x221E},   {"check", 0x2713},
        {"hearts", 0x2665},  {"spades", 0x2660},  {"clubs", 0x2663},   {"diams", 0x2666},
        {"loz", 0x25CA},     {"star", 0x2606},    {"starf", 0x2605},   {"nbhy", 0x2011},
    };
    for (const auto& [name, code] : more) t.insert(QLatin1String(name), code);
    return t;
  }();
  return table;
}

// What HTML does with the numbers 128 to 159, which Windows-1252 mail sends as if they
// were Unicode.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
    0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

bool IsAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
bool IsAsciiAlnum(QChar c) {
  return IsAsciiLetter(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}
bool IsHtmlSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Two texts that name the same place ("www.x.org" and "http://www.x.org/").
QString LinkKey(QString s) {
  s = s.trimmed().toLower();
  for (const char* scheme : {"mailto:", "http://", "https://"}) {
    if (s.startsWith(QLatin1String(scheme))) {
      s.remove(0, qsizetype(qstrlen(scheme)));
      break;
    }
  }
  while (s.endsWith(QLatin1Char('/'))) s.chop(1);
  return s;
}

// Nesting deeper than this is drawn as this deep: a line's markers cost no more than a
// fixed number of characters however deep the HTML nests.
constexpr int kMaxShownDepth = 12;

// One pass over the HTML, writing the text as it goes. Every step either moves forward
// in the input or undoes an element opened by an earlier step, so the time grows with
// the input's size, whatever its nesting.
class Converter {
 public:
  explicit Converter(const QString& html)
      : p_(html.constData()), end_(html.constData() + html.size()) {
    out_.reserve(html.size() / 2);
  }

  QString Run() {
    while (p_ < end_) {
      if (*p_ == QLatin1Char('<')) {
        if (!Markup()) Char(*p_++);
      } else if (*p_ == QLatin1Char('&')) {
        Entity();
      } else {
        Char(*p_++);
      }
    }
    while (!open_.empty()) Pop();
    BlockBreak();
    while (out_.endsWith(QLatin1Char('\n'))) out_.chop(1);
    return out_;
  }

 private:
  struct Open {
    Kind kind;
    qsizetype linkStart = 0;  // links: where their text starts in out_
    QString href;
  };
  struct List {
    bool ordered;
    int next;
  };

  // ---- the text written

  // Writes the markers of a new line: "> " per quote, the indent of lists, the item's
  // marker.
  void StartLine() {
    if (lineOpen_) return;
    for (int i = std::min(quoteDepth_, kMaxShownDepth); i > 0; --i) out_ += QLatin1String("> ");
    const int lists = std::min(int(lists_.size()), kMaxShownDepth);
    if (!marker_.isEmpty()) {
      out_ += QString(2 * std::max(lists - 1, 0), QLatin1Char(' '));
      out_ += marker_;
      marker_.clear();
    } else {
      out_ += QString(2 * lists, QLatin1Char(' '));
    }
    lineOpen_ = true;
    space_ = cell_ = false;
  }

  void Put(QChar c) {
    if (!lineOpen_) {
      StartLine();
    } else if (cell_) {
      out_ += QLatin1Char('\t');
    } else if (space_) {
      out_ += QLatin1Char(' ');
    }
    space_ = cell_ = false;
    out_ += c;
  }

  // Ends the line, even an empty one (<br>, a line of <pre>).
  void EndLine() {
    StartLine();
    qsizetype n = out_.size();
    while (n > 0 && (out_[n - 1] == QLatin1Char(' ') || out_[n - 1] == QLatin1Char('\t'))) --n;
    out_.truncate(n);
    out_ += QLatin1Char('\n');
    lineOpen_ = false;
    space_ = cell_ = false;
  }

  // Ends the line if anything is on it: blocks start on a line of their own.
  void BlockBreak() {
    if (lineOpen_) EndLine();
    space_ = false;
  }

  // One character of text, decoded.
  void Char(QChar c) {
    const char16_t u = c.unicode();
    if (u == 0) return;
    if (u == 0xA0) {
      Put(QLatin1Char(' '));  // a space that is not collapsed
    } else if (preDepth_ > 0) {
      if (u == '\r') {
        if (p_ < end_ && *p_ == QLatin1Char('\n')) ++p_;
        EndLine();
      } else if (u == '\n') {
        EndLine();
      } else if (u == '\t' || u == ' ') {
        if (!lineOpen_) StartLine();
        out_ += c;
      } else {
        Put(c);
      }
    } else if (IsHtmlSpace(c)) {
      if (lineOpen_) space_ = true;
    } else {
      Put(c);
    }
  }

  void Code(char32_t code) {
    if (code > 0xFFFF) {
      const char16_t pair[2] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
      Put(QChar(pair[0]));
      out_ += QChar(pair[1]);
    } else {
      Char(QChar(char16_t(code)));
    }
  }

  // ---- character references

  // The character a reference at p names, moving p past it; nothing (p unmoved) when it
  // names none. In attribute values only references closed by ';' count.
  static std::optional<char32_t> Reference(const QChar*& p, const QChar* end, bool inAttribute) {
    const QChar* q = p + 1;
    if (q < end && *q == QLatin1Char('#')) {
      ++q;
      const bool hex = q < end && (*q == QLatin1Char('x') || *q == QLatin1Char('X'));
      if (hex) ++q;
      const QChar* digits = q;
      quint32 value = 0;
      for (; q < end; ++q) {
        const char16_t u = q->unicode();
        int d;
        if (u >= '0' && u <= '9') d = u - '0';
        else if (hex && u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (hex && u >= 'A' && u <= 'F') d = u - 'A' + 10;
        else break;
        value = std::min<quint32>(value * (hex ? 16 : 10) + d, 0x110000);
      }
      if (q == digits) return std::nullopt;
      if (q < end && *q == QLatin1Char(';')) ++q;
      p = q;
      if (value >= 0x80 && value < 0xA0) return char32_t(kWindows1252[value - 0x80]);
      if (value == 0 || value >= 0x110000 || (value >= 0xD800 && value < 0xE000)) return 0xFFFD;
      return char32_t(value);
    }
    const QChar* name = q;
    while (q < end && q - name < 32 && IsAsciiAlnum(*q)) ++q;
    if (q == name) return std::nullopt;
    const bool closed = q < end && *q == QLatin1Char(';');
    if (!closed && (inAttribute || (q < end && IsAsciiAlnum(*q)))) return std::nullopt;
    const auto it = EntityTable().constFind(QString(name, q - name));
    if (it == EntityTable().constEnd()) return std::nullopt;
    p = closed ? q + 1 : q;
    return *it;
  }

  void Entity() {
    if (const auto code = Reference(p_, end_, false)) {
      Code(*code);
    } else {
      Char(*p_++);
    }
  }

  static QString DecodeAttribute(const QChar* p, const QChar* end) {
    QString v;
    v.reserve(end - p);
    while (p < end) {
      if (*p == QLatin1Char('&')) {
        if (const auto code = Reference(p, end, true)) {
          v += QString::fromUcs4(&*code, 1);
          continue;
        }
      }
      v += *p++;
    }
    return v;
  }

  // ---- markup

  // Reads the markup at p_ ('<'); false when the '<' is only a character.
  bool Markup() {
    const QChar* q = p_ + 1;
    if (q >= end_) return false;
    if (*q == QLatin1Char('!')) {
      if (end_ - q >= 3 && q[1] == QLatin1Char('-') && q[2] == QLatin1Char('-')) {
        Comment(q + 3);
      } else {
        SkipPast(q, QLatin1Char('>'));  // <!DOCTYPE ...>, <![endif]>
      }
      return true;
    }
    if (*q == QLatin1Char('?')) {
      SkipPast(q, QLatin1Char('>'));
      return true;
    }
    if (*q == QLatin1Char('/')) {
      ++q;
      if (q < end_ && IsAsciiLetter(*q)) {
        Tag(q, true);
      } else if (q < end_ && *q == QLatin1Char('>')) {
        p_ = q + 1;  // "</>"
      } else if (q < end_) {
        SkipPast(q, QLatin1Char('>'));
      } else {
        return false;
      }
      return true;
    }
    if (!IsAsciiLetter(*q)) return false;  // a stray '<': "a < b"
    Tag(q, false);
    return true;
  }

  void SkipPast(const QChar* q, QChar c) {
    while (q < end_ && *q != c) ++q;
    p_ = q < end_ ? q + 1 : end_;
  }

  // A comment runs to "-->"; one never closed hides the rest, as in a browser.
  void Comment(const QChar* q) {
    if (q < end_ && *q == QLatin1Char('>')) {  // "<!-->"
      p_ = q + 1;
      return;
    }
    if (end_ - q >= 2 && q[0] == QLatin1Char('-') && q[1] == QLatin1Char('>')) {  // "<!--->"
      p_ = q + 2;
      return;
    }
    for (; end_ - q >= 3; ++q) {
      if (q[0] == QLatin1Char('-') && q[1] == QLatin1Char('-') && q[2] == QLatin1Char('>')) {
        p_ = q + 3;
        return;
      }
    }
    p_ = end_;
  }

  // A tag whose name starts at q. Attributes are read only as far as the element
  // needs them; a tag cut off by the end of the text is dropped.
  void Tag(const QChar* q, bool closing) {
    const QChar* nameStart = q;
    while (q < end_ && !IsHtmlSpace(*q) && *q != QLatin1Char('/') && *q != QLatin1Char('>')) ++q;
    const QString name = QString(nameStart, q - nameStart).toLower();
    const Kind kind = KindOf(name);
    QString href, number;
    for (;;) {
      while (q < end_ && (IsHtmlSpace(*q) || *q == QLatin1Char('/'))) ++q;
      if (q >= end_) {
        p_ = end_;
        return;
      }
      if (*q == QLatin1Char('>')) {
        ++q;
        break;
      }
      const QChar* attrStart = q++;  // a first '=' belongs to the name
      while (q < end_ && !IsHtmlSpace(*q) && *q != QLatin1Char('/') && *q != QLatin1Char('>') &&
             *q != QLatin1Char('='))
        ++q;
      const QString attr = QString(attrStart, q - attrStart).toLower();
      while (q < end_ && IsHtmlSpace(*q)) ++q;
      if (q >= end_ || *q != QLatin1Char('=')) continue;
      ++q;
      while (q < end_ && IsHtmlSpace(*q)) ++q;
      const QChar* valueStart = q;
      const QChar* valueEnd;
      if (q < end_ && (*q == QLatin1Char('"') || *q == QLatin1Char('\''))) {
        const QChar quote = *q++;
        valueStart = q;
        while (q < end_ && *q != quote) ++q;
        if (q >= end_) {
          p_ = end_;
          return;
        }
        valueEnd = q++;
      } else {
        while (q < end_ && !IsHtmlSpace(*q) && *q != QLatin1Char('>')) ++q;
        valueEnd = q;
      }
      if (closing) continue;
      if (kind == Kind::A && attr == QLatin1String("href")) {
        href = DecodeAttribute(valueStart, valueEnd);
      } else if ((kind == Kind::OrderedList && attr == QLatin1String("start")) ||
                 (kind == Kind::Item && attr == QLatin1String("value"))) {
        number = DecodeAttribute(valueStart, valueEnd);
      }
    }
    p_ = q;
    if (closing) {
      EndTag(kind);
    } else {
      StartTag(kind, name, href, number);
    }
  }

  void StartTag(Kind kind, const QString& name, const QString& href, const QString& number) {
    switch (kind) {
      case Kind::Other:
        return;
      case Kind::Block:
      case Kind::Table:
      case Kind::Row:
        BlockBreak();
        return;
      case Kind::Br:
        EndLine();
        return;
      case Kind::Hr:
        BlockBreak();
        StartLine();
        out_ += QString(40, QLatin1Char('-'));
        EndLine();
        return;
      case Kind::Cell:
        if (lineOpen_) cell_ = true;
        return;
      case Kind::Item: {
        BlockBreak();
        bool ok = false;
        const int value = number.trimmed().toInt(&ok);
        if (lists_.empty() || !lists_.back().ordered) {
          marker_ = QStringLiteral("* ");
        } else {
          List& list = lists_.back();
          if (ok) list.next = value;
          marker_ = QString::number(list.next++) + QLatin1String(". ");
        }
        return;
      }
      case Kind::List:
      case Kind::OrderedList: {
        BlockBreak();
        bool ok = false;
        const int start = number.trimmed().toInt(&ok);
        lists_.push_back({kind == Kind::OrderedList, ok ? start : 1});
        Push(kind);
        return;
      }
      case Kind::Quote:
        BlockBreak();
        ++quoteDepth_;
        Push(kind);
        return;
      case Kind::Pre:
        BlockBreak();
        ++preDepth_;
        Push(kind);
        // The line break right after <pre> is not part of the text.
        if (p_ < end_ && *p_ == QLatin1Char('\r')) ++p_;
        if (p_ < end_ && *p_ == QLatin1Char('\n')) ++p_;
        return;
      case Kind::A:
        if (held_[HeldA] > 0) PopThrough(Kind::A);  // links do not nest
        Push(kind);
        open_.back().linkStart = out_.size();
        open_.back().href = href;
        return;
      case Kind::Dropped:
        SkipContent(name);
        return;
    }
  }

  void EndTag(Kind kind) {
    switch (kind) {
      case Kind::Block:
      case Kind::Item:
      case Kind::Table:
      case Kind::Row:
        BlockBreak();
        return;
      case Kind::Br:  // "</br>" is read as <br>, as browsers do
        EndLine();
        return;
      case Kind::A:
      case Kind::List:
      case Kind::OrderedList:
      case Kind::Quote:
      case Kind::Pre:
        if (held_[HeldIndex(kind)] > 0) PopThrough(kind);
        return;
      default:
        return;
    }
  }

  // The content of a script, style sheet or title, up to its end tag, is not text.
  void SkipContent(const QString& name) {
    const QString close = QLatin1String("</") + name;
    const QStringView rest(p_, end_);
    qsizetype from = 0;
    for (;;) {
      const qsizetype at = rest.indexOf(close, from, Qt::CaseInsensitive);
      if (at < 0) {
        p_ = end_;
        return;
      }
      const qsizetype after = at + close.size();
      if (after >= rest.size() || IsHtmlSpace(rest[after]) || rest[after] == QLatin1Char('/') ||
          rest[after] == QLatin1Char('>')) {
        p_ += at;
        return;
      }
      from = at + 1;
    }
  }

  // ---- elements held open

  void Push(Kind kind) {
    open_.push_back({kind, 0, {}});
    ++held_[HeldIndex(kind)];
  }

  // Closes the innermost element of this kind and every element opened inside it that
  // is still open, as a browser does with "</ul>" after an unclosed "<blockquote>".
  void PopThrough(Kind kind) {
    while (!open_.empty()) {
      const bool last = open_.back().kind == kind;
      Pop();
      if (last) return;
    }
  }

  void Pop() {
    Open e = std::move(open_.back());
    open_.pop_back();
    --held_[HeldIndex(e.kind)];
    switch (e.kind) {
      case Kind::A:
        LinkEnd(e);
        return;
      case Kind::List:
      case Kind::OrderedList:
        BlockBreak();
        lists_.pop_back();
        marker_.clear();
        return;
      case Kind::Quote:
        BlockBreak();
        --quoteDepth_;
        return;
      case Kind::Pre:
        BlockBreak();
        --preDepth_;
        return;
      default:
        return;
    }
  }

  // A link's target follows its text, "text <url>", unless the text already says it;
  // mailto: links give the address. In-page and script links have nothing to show.
  void LinkEnd(const Open& link) {
    QString target = link.href;
    target.removeIf([](QChar c) { return IsHtmlSpace(c); });
    if (target.isEmpty() || target.startsWith(QLatin1Char('#')) ||
        target.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) ||
        target.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
      return;
    if (target.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
      target = target.mid(7);
      if (const qsizetype query = target.indexOf(QLatin1Char('?')); query >= 0) target.truncate(query);
      target = QUrl::fromPercentEncoding(target.toUtf8());
      if (target.isEmpty()) return;
    }
    const QString text = out_.mid(std::min(link.linkStart, out_.size())).simplified();
    if (text.isEmpty() || LinkKey(text) == LinkKey(target)) return;
    if (lineOpen_) space_ = true;
    Put(QLatin1Char('<'));
    out_ += target;
    out_ += QLatin1Char('>');
  }

  const QChar* p_;  // the next character to read
  const QChar* const end_;

  QString out_;
  bool lineOpen_ = false;  // the line's markers are written
  bool space_ = false;     // collapsed white space waits for the next character
  bool cell_ = false;      // a new table cell waits for the next character
  QString marker_;         // the marker of a list item waits for its first character

  int quoteDepth_ = 0;
  int preDepth_ = 0;
  std::vector<List> lists_;
  std::vector<Open> open_;
  std::array<int, HeldCount> held_{};  // how many of each are in open_
};

}  // namespace

QString HtmlToText(const QString& html) {
  return Converter(html).Run();
}

}  // namespace torvel
