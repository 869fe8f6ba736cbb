/*
 * Finds the HTML body of a mail message, rewrites its markup with a restricted set of elements and
 * attributes, and supplies its embedded pictures on request. ChooseHtmlBody parses the message
 * with GMime, lets Best pick a body part and gathers decoded parts by Content-ID. SanitizeHtml
 * goes through HTML text once, using ReadTag and the element sets to decide what is copied,
 * dropped or reported as remote. MessageDocument::loadResource then answers cid: image requests
 * from its Images and records every request it gets.
 */
#include "reading/HtmlMessage.h"

#include <gmime/gmime.h>

#include <QImage>
#include <QSet>

#include "transport/MailMessage.h"
#include "transport/MimeCodec.h"

namespace torvel {

namespace {

// ---- choosing the body -------------------------------------------------------------

// An image larger than this is not shown inline.
constexpr qsizetype kMaxImageBytes = 16 * 1024 * 1024;

// The part pointer is borrowed from the parsed message and is valid only while that message is
// referenced.
struct Choice {
  enum Kind { None, Plain, Html } kind = None;
  GMimeObject* part = nullptr;
};

// A part without a disposition header gives null here and counts as body material.
bool IsAttachment(GMimeObject* o) {
  const char* d = g_mime_object_get_disposition(o);
  return d && g_ascii_strcasecmp(d, "attachment") == 0;
}

// Searches depth first and returns kind None for a null object, for nesting beyond 100 levels and
// for anything unreadable. Take a mixed message holding an alternative (plain, HTML) and a PDF:
// the mixed level asks the alternative first, which tries its last part and returns the HTML, or
// the plain part when preferPlain is set. The PDF is never looked at.
Choice Best(GMimeObject* o, bool preferPlain, int depth) {
  if (!o || depth > 100) return {};
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    const int n = g_mime_multipart_get_count(mp);
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
    if (sub && g_ascii_strcasecmp(sub, "alternative") == 0) {
      // The last readable alternative is the richest; a reader who prefers plain text
      // gets the plain one where there is one.
      Choice richest;
      // Going backwards passes over alternatives that cannot be shown: with plain, HTML and
      // calendar parts, the calendar yields None and the HTML is taken.
      for (int i = n - 1; i >= 0 && richest.kind == Choice::None; --i)
        richest = Best(g_mime_multipart_get_part(mp, i), preferPlain, depth + 1);
      if (preferPlain && richest.kind == Choice::Html) {
        for (int i = 0; i < n; ++i) {
          const Choice c = Best(g_mime_multipart_get_part(mp, i), preferPlain, depth + 1);
          if (c.kind == Choice::Plain) return c;
        }
      }
      return richest;
    }
    // Related, mixed and the rest: the first readable body (the others are its images
    // and attachments).
    for (int i = 0; i < n; ++i) {
      const Choice c = Best(g_mime_multipart_get_part(mp, i), preferPlain, depth + 1);
      if (c.kind != Choice::None) return c;
    }
    return {};
  }
  // A text file sent as an attachment is not mistaken for the body. An attached message is not a
  // GMimePart, so its text is not chosen either.
  if (!GMIME_IS_PART(o) || IsAttachment(o)) return {};
  GMimeContentType* ct = g_mime_object_get_content_type(o);
  if (!ct) return {};
  if (g_mime_content_type_is_type(ct, "text", "plain")) return {Choice::Plain, o};
  if (g_mime_content_type_is_type(ct, "text", "html")) return {Choice::Html, o};
  return {};
}

// The leaf parts in the order the transport numbers them (depth first).
void Leaves(GMimeObject* o, QList<GMimeObject*>& out, int depth) {
  if (!o || depth > 100) return;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) Leaves(g_mime_multipart_get_part(mp, i), out, depth + 1);
  } else {
    // An attached message counts as one leaf and is not entered.
    out << o;
  }
}

// Writing the wrapper to a memory stream undoes the transfer encoding, such as base64. A part
// without content gives an empty array.
QByteArray DecodedContent(GMimePart* part) {
  GMimeDataWrapper* w = g_mime_part_get_content(part);
  if (!w) return {};
  GMimeStream* s = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(w, s);
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(s));
  // The bytes are copied because the stream owns the array and frees it when released.
  QByteArray out = a ? QByteArray(reinterpret_cast<const char*>(a->data), qsizetype(a->len)) : QByteArray();
  g_object_unref(s);
  return out;
}

// ---- sanitising --------------------------------------------------------------------

bool IsRemoteUrl(const QString& value) {
  // An address starting with two slashes takes its scheme from the page, so it counts as remote
  // too. The answer only sets the RemoteContent report; it does not decide what is kept.
  const QString v = value.trimmed().toLower();
  return v.startsWith(QLatin1String("http:")) || v.startsWith(QLatin1String("https:")) ||
         v.startsWith(QLatin1String("ftp:")) || v.startsWith(QLatin1String("//"));
}

bool IsCid(const QString& value) { return value.trimmed().startsWith(QLatin1String("cid:"), Qt::CaseInsensitive); }

// A link target a click may open.
bool IsOpenableLink(const QString& value) {
  // Relative addresses and other schemes fail this test, and SanitizeHtml then leaves out the href
  // while keeping the link's text.
  const QString v = value.trimmed().toLower();
  return v.startsWith(QLatin1String("http://")) || v.startsWith(QLatin1String("https://")) ||
         v.startsWith(QLatin1String("mailto:")) || v.startsWith(QLatin1Char('#'));
}

// CSS that could load something: any url(...), @import, or escapes that could hide them.
bool CssLoads(const QString& css) {
  // A plain substring search that prefers to refuse too much: a class named "curly" contains "url"
  // and is enough. The backslash is refused because CSS can spell letters as escapes, \75rl being
  // url.
  const QString c = css.toLower();
  return c.contains(QLatin1String("url")) || c.contains(QLatin1String("@import")) ||
         c.contains(QLatin1String("expression")) || c.contains(QLatin1Char('\\')) ||
         c.contains(QLatin1String("image-set"));
}

bool CssRemote(const QString& css) {
  // Asked only once CssLoads has said yes, to tell remote addresses from local ones: url(cid:x) is
  // dropped without being reported as remote.
  const QString c = css.toLower();
  return c.contains(QLatin1String("http:")) || c.contains(QLatin1String("https:")) ||
         c.contains(QLatin1String("ftp:")) || c.contains(QLatin1String("//"));
}

// Values are written back between double quotes, so a double quote from a single-quoted source
// value would end them early. Ampersands stay as they are because the values were never decoded;
// escaping them would spoil entities already present.
QString EscapeAttribute(const QString& v) {
  QString out = v;
  out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
  out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  return out;
}

QString EscapeText(const QString& v) {
  QString out = v;
  out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  return out;
}

// Elements left out with everything in them.
const QSet<QString>& DroppedWithContent() {
  // Names are in lower case, as ReadTag delivers them. The style element is handled beside this
  // set, since its content may be kept.
  static const QSet<QString> s = {
      QStringLiteral("script"), QStringLiteral("iframe"), QStringLiteral("object"),
      QStringLiteral("applet"), QStringLiteral("frameset"), QStringLiteral("noembed"),
      QStringLiteral("noframes"), QStringLiteral("textarea"), QStringLiteral("select"),
      QStringLiteral("title"), QStringLiteral("template"), QStringLiteral("svg"),
      QStringLiteral("math"), QStringLiteral("xml"), QStringLiteral("audio"),
      QStringLiteral("video"), QStringLiteral("canvas")};
  return s;
}

// Elements left out, their content kept.
const QSet<QString>& DroppedTag() {
  static const QSet<QString> s = {
      QStringLiteral("embed"), QStringLiteral("link"), QStringLiteral("meta"),
      QStringLiteral("base"), QStringLiteral("frame"), QStringLiteral("param"),
      QStringLiteral("form"), QStringLiteral("input"), QStringLiteral("button"),
      QStringLiteral("keygen"), QStringLiteral("option"), QStringLiteral("optgroup"),
      QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("noscript"),
      QStringLiteral("fieldset"), QStringLiteral("legend"), QStringLiteral("label")};
  return s;
}

// Elements that never hold anything, and those often left unclosed: neither counts
// toward the nesting depth.
const QSet<QString>& NotNesting() {
  // Without this exemption a long message with many unclosed paragraphs or table cells would climb
  // to kMaxHtmlDepth without being deeply nested.
  static const QSet<QString> s = {
      QStringLiteral("area"), QStringLiteral("br"), QStringLiteral("col"), QStringLiteral("hr"),
      QStringLiteral("img"), QStringLiteral("wbr"), QStringLiteral("p"), QStringLiteral("li"),
      QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("tr"), QStringLiteral("dt"),
      QStringLiteral("dd"), QStringLiteral("thead"), QStringLiteral("tbody"),
      QStringLiteral("tfoot"), QStringLiteral("colgroup"), QStringLiteral("html"),
      QStringLiteral("head"), QStringLiteral("body")};
  return s;
}

// Attributes never passed on whatever the element.
bool DroppedAttribute(const QString& name) {
  // src is listed although images need it: SanitizeHtml lets the src of img through before it asks
  // here.
  static const QSet<QString> s = {
      QStringLiteral("srcset"), QStringLiteral("action"), QStringLiteral("formaction"),
      QStringLiteral("dynsrc"), QStringLiteral("lowsrc"), QStringLiteral("poster"),
      QStringLiteral("data"), QStringLiteral("codebase"), QStringLiteral("classid"),
      QStringLiteral("http-equiv"), QStringLiteral("src"), QStringLiteral("target")};
  // The "on" prefix covers the event handlers, such as onclick.
  if (name.startsWith(QLatin1String("on")) || name.startsWith(QLatin1String("xmlns"))) return true;
  // Refuses names with a colon, such as xlink:href, and names with quotes or angle brackets that
  // would break the rebuilt tag.
  for (QChar c : name)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))) return true;
  return name.isEmpty() || s.contains(name);
}

// ReadTag stores names in lower case, so Attribute must be asked in lower case. A missing
// attribute gives a null string, for which IsRemoteUrl and IsCid both return false.
struct Tag {
  QString name;
  bool closing = false, selfClosing = false;
  QList<QPair<QString, QString>> attributes;
  QString Attribute(const char* n) const {
    for (const auto& a : attributes)
      if (a.first == QLatin1String(n)) return a.second;
    return QString();
  }
};

// Reads the tag starting at in[i] ("<" then a letter or "/"), leaving i past its ">".
Tag ReadTag(const QString& in, qsizetype& i) {
  const qsizetype n = in.size();
  Tag t;
  qsizetype j = i + 1;
  if (j < n && in[j] == QLatin1Char('/')) {
    t.closing = true;
    ++j;
  }
  const qsizetype nameStart = j;
  while (j < n && (in[j].isLetterOrNumber() || in[j] == QLatin1Char('-') || in[j] == QLatin1Char(':'))) ++j;
  t.name = in.mid(nameStart, j - nameStart).toLower();
  while (j < n) {
    while (j < n && (in[j].isSpace() || in[j] == QLatin1Char('/'))) {
      // The slash counts only if no attribute follows; the reset below clears it when one does.
      if (in[j] == QLatin1Char('/')) t.selfClosing = true;
      ++j;
    }
    if (j >= n || in[j] == QLatin1Char('>')) break;
    t.selfClosing = false;
    const qsizetype a = j;
    while (j < n && !in[j].isSpace() && in[j] != QLatin1Char('>') && in[j] != QLatin1Char('=') &&
           in[j] != QLatin1Char('/'))
      ++j;
    // Without this step j would not advance and the loop would never end. The name "=" stored for
    // it is later refused by DroppedAttribute.
    if (j == a) ++j;  // a stray "=": skipped
    const QString name = in.mid(a, j - a).toLower();
    while (j < n && in[j].isSpace()) ++j;
    QString value;
    if (j < n && in[j] == QLatin1Char('=')) {
      ++j;
      while (j < n && in[j].isSpace()) ++j;
      if (j < n && (in[j] == QLatin1Char('"') || in[j] == QLatin1Char('\''))) {
        const QChar quote = in[j];
        // A quoted value may contain ">", so only the matching quote ends it. If that is missing,
        // the value takes the rest of the text.
        qsizetype e = in.indexOf(quote, j + 1);
        if (e < 0) e = n;
        value = in.mid(j + 1, e - j - 1);
        j = e + 1;
      } else {
        const qsizetype v = j;
        while (j < n && !in[j].isSpace() && in[j] != QLatin1Char('>')) ++j;
        value = in.mid(v, j - v);
      }
    }
    t.attributes.append({name, value});
  }
  // After an unclosed quote j is n + 1, so the test brings i back to n.
  i = j < n ? j + 1 : n;
  return t;
}

// Where the element's closing tag ends (past its ">"), or the end of the text.
qsizetype PastClosingTag(const QString& in, qsizetype from, const QString& name, qsizetype* contentEnd) {
  // Compares without regard to case and puts the start of the closing tag in contentEnd. The first
  // match ends the element; with no match, the rest of the text belongs to it.
  const QString closing = QStringLiteral("</") + name;
  qsizetype at = from;
  while ((at = in.indexOf(closing, at, Qt::CaseInsensitive)) >= 0) {
    const qsizetype after = at + closing.size();
    // The name must end here: a search for the end of "title" passes over a closing "titlebar".
    if (after >= in.size() || !in[after].isLetterOrNumber()) {
      *contentEnd = at;
      const qsizetype gt = in.indexOf(QLatin1Char('>'), after);
      return gt < 0 ? in.size() : gt + 1;
    }
    at = after;
  }
  *contentEnd = in.size();
  return in.size();
}

}  // namespace

// Gives nothing when the message cannot be parsed, when the chosen body is not HTML or when the
// part numbering disagrees. With preferPlain set, HTML is still returned if no plain alternative
// exists.
std::optional<HtmlBody> ChooseHtmlBody(const MailMessage& message, bool preferPlain) {
  mime::EnsureGMime();
  const QByteArray source = message.Source();
  GMimeStream* in = g_mime_stream_mem_new_with_buffer(source.constData(), size_t(source.size()));
  GMimeParser* parser = g_mime_parser_new_with_stream(in);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  // Drops only this function's references; content that still reads from the stream holds its own.
  g_object_unref(parser);
  g_object_unref(in);
  if (!msg) return std::nullopt;
  std::optional<HtmlBody> out;
  GMimeObject* body = g_mime_message_get_mime_part(msg);
  const Choice c = Best(body, preferPlain, 0);
  if (c.kind == Choice::Html) {
    HtmlBody h;
    QList<GMimeObject*> leaves;
    if (GMIME_IS_MULTIPART(body)) Leaves(body, leaves, 0);
    // Part counts leaves from 0, and -1 stands for a body that is not multipart. In a mixed
    // message holding an alternative (plain, HTML) and a PNG, the leaves are 0, 1 and 2, so Part
    // is 1. For a single-part message the list stays empty and PartCount must be 0 to agree.
    h.Part = GMIME_IS_MULTIPART(body) ? static_cast<int>(leaves.indexOf(c.part)) : -1;
    // The numbering must agree with the transport's, else the message is read as text.
    bool agrees = h.Part >= -1 && leaves.size() == message.PartCount();
    if (agrees) {
      try {
        // A throw from PartFields is taken as disagreement, so it does not leave this function.
        agrees = message.PartFields(h.Part).Is("text", "html");
      } catch (...) {
        agrees = false;
      }
    }
    if (agrees) {
      for (GMimeObject* leaf : leaves) {
        const char* id = g_mime_object_get_content_id(leaf);
        // A part without a Content-ID cannot be named by a cid: address. The content type is not
        // checked here; loadResource turns away what does not decode as an image.
        if (!id || !*id || !GMIME_IS_PART(leaf)) continue;
        const QByteArray bytes = DecodedContent(GMIME_PART(leaf));
        if (!bytes.isEmpty() && bytes.size() <= kMaxImageBytes) h.Images.insert(QString::fromUtf8(id), bytes);
      }
      out = std::move(h);
    }
  }
  // Frees the part tree, so c.part and the leaves must not be used after this. The result holds
  // only a number and copied bytes.
  g_object_unref(msg);
  return out;
}

// Text between tags is copied unchanged, while each kept tag is rebuilt from its name and its
// accepted attributes. Input over the size limit or nested too deeply comes back with Hostile set
// and Html empty, never half finished.
SafeHtml SanitizeHtml(const QString& in) {
  SafeHtml r;
  if (in.size() > kMaxHtmlSize) {
    r.Hostile = true;
    return r;
  }
  QString out;
  out.reserve(in.size());
  const qsizetype n = in.size();
  qsizetype i = 0;
  int depth = 0;
  while (i < n) {
    const qsizetype lt = in.indexOf(QLatin1Char('<'), i);
    if (lt < 0) {
      out += QStringView(in).mid(i);
      break;
    }
    out += QStringView(in).mid(i, lt - i);
    i = lt;
    if (QStringView(in).mid(i, 4) == QLatin1String("<!--")) {
      const qsizetype e = in.indexOf(QLatin1String("-->"), i + 4);
      // A comment that is never closed swallows the rest of the text.
      i = e < 0 ? n : e + 3;
      continue;
    }
    const QChar next = i + 1 < n ? in[i + 1] : QChar();
    if (next == QLatin1Char('!') || next == QLatin1Char('?')) {  // doctype, processing instruction
      const qsizetype e = in.indexOf(QLatin1Char('>'), i);
      i = e < 0 ? n : e + 1;
      continue;
    }
    // For a closing tag the letter to test comes after the slash.
    const QChar first = next == QLatin1Char('/') && i + 2 < n ? in[i + 2] : next;
    if (!first.isLetter()) {
      // A less-than sign with no letter after it, as in a comparison of numbers, is text: it is
      // escaped and only that one character is consumed.
      out += QLatin1String("&lt;");
      ++i;
      continue;
    }
    // Moves i past the tag, so the branches below can continue without advancing it.
    Tag t = ReadTag(in, i);

    if (DroppedWithContent().contains(t.name) || (t.name == QLatin1String("style"))) {
      // A closing tag with no opening one has no content to skip.
      if (t.closing) continue;
      qsizetype contentEnd = n;
      const qsizetype from = i;
      i = t.selfClosing ? i : PastClosingTag(in, i, t.name, &contentEnd);
      if (t.name == QLatin1String("style") && !t.selfClosing) {
        const QString css = in.mid(from, contentEnd - from);
        // A style block is kept whole or dropped whole. One that contains "<" is dropped without a
        // report, and the attributes of the style tag are not carried over.
        if (CssLoads(css)) {
          if (CssRemote(css)) r.RemoteContent = true;
        } else if (!css.contains(QLatin1Char('<'))) {
          out += QStringLiteral("<style>") + css + QStringLiteral("</style>");
        }
      }
      continue;
    }
    if (DroppedTag().contains(t.name)) {
      // These two dropped elements can name a remote file, a style sheet or a button image, so the
      // reader is still told of it.
      if (t.name == QLatin1String("link") && IsRemoteUrl(t.Attribute("href"))) r.RemoteContent = true;
      if (t.name == QLatin1String("input") && IsRemoteUrl(t.Attribute("src"))) r.RemoteContent = true;
      continue;
    }

    if (t.closing) {
      // Surplus closing tags must not take the count below zero, or later nesting could exceed
      // kMaxHtmlDepth unnoticed.
      if (!NotNesting().contains(t.name) && depth > 0) --depth;
      out += QStringLiteral("</") + t.name + QLatin1Char('>');
      continue;
    }

    if (t.name == QLatin1String("img")) {
      const QString src = t.Attribute("src").trimmed();
      if (!IsCid(src)) {
        // An image from outside the message: its alt text in its place.
        if (IsRemoteUrl(src)) r.RemoteContent = true;
        // The alt text moves from an attribute into running text, so angle brackets in it must be
        // escaped. Without an alt nothing is written.
        out += EscapeText(t.Attribute("alt"));
        continue;
      }
    }

    QString tag = QLatin1Char('<') + t.name;
    for (const auto& [name, value] : t.attributes) {
      QString v = value;
      // Must come before the DroppedAttribute test, which refuses src on every element.
      if (name == QLatin1String("src") && t.name == QLatin1String("img")) {
        v = value.trimmed();  // a cid: image, checked above
      } else if (DroppedAttribute(name)) {
        continue;
      } else if (name == QLatin1String("href")) {
        // On other elements href is left out whatever its value.
        if (t.name != QLatin1String("a") && t.name != QLatin1String("area")) continue;
        if (!IsOpenableLink(value)) continue;
        v = value.trimmed();
      } else if (name == QLatin1String("style")) {
        if (CssLoads(value)) {
          if (CssRemote(value)) r.RemoteContent = true;
          continue;
        }
      } else if (name == QLatin1String("background")) {
        // A background picture stays only when it comes from the message itself.
        if (!IsCid(value)) {
          if (IsRemoteUrl(value)) r.RemoteContent = true;
          continue;
        }
      }
      tag += QLatin1Char(' ') + name + QStringLiteral("=\"") + EscapeAttribute(v) + QLatin1Char('"');
    }
    tag += t.selfClosing ? QStringLiteral(" />") : QStringLiteral(">");
    out += tag;
    // The count rises only for elements that nest and are not self-closing. Exactly kMaxHtmlDepth
    // open elements are accepted; one more ends the run.
    if (!t.selfClosing && !NotNesting().contains(t.name) && ++depth > kMaxHtmlDepth) {
      r.Hostile = true;
      // Clears what was found so far, so this result matches the one for oversized input.
      r.RemoteContent = false;
      r.Html.clear();
      return r;
    }
  }
  r.Html = out;
  return r;
}

// Called by QTextDocument for a resource it does not hold yet. The base class is not consulted, so
// anything but a cid: image found in Images gets an invalid QVariant.
QVariant MessageDocument::loadResource(int type, const QUrl& name) {
  Request request{name, false};
  QVariant out;
  if (type == QTextDocument::ImageResource && name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) == 0) {
    // For cid:pic1@host the path is pic1@host, which matches the Content-ID as GMime returns it,
    // without angle brackets.
    const auto it = Images.constFind(name.path());
    if (it != Images.constEnd()) {
      const QImage image = QImage::fromData(*it);
      // Bytes that are not a readable picture leave the request unanswered.
      if (!image.isNull()) {
        out = image;
        request.Answered = true;
        // Storing the picture in the document spares decoding it again, and later uses then add no
        // further request.
        addResource(type, name, out);
      }
    }
  }
  Requests << request;
  return out;
}

}  // namespace torvel
