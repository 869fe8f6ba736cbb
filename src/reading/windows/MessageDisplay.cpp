#include "reading/windows/MessageDisplay.h"

#include <QMimeDatabase>
#include <QTextCursor>
#include <algorithm>
#include <QTextDocument>
#include <QTextEdit>

#include "core/Session.h"
#include "core/UserPrompts.h"
#include "core/UserSettings.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "transport/MailTransport.h"
#include "util/ExtractField.h"
#include "util/VbText.h"

namespace torvel {

namespace {

// Line breaks of every kind become "\n", one character each, as the document counts.
QString NormalizeBreaks(const QString& text) {
  QString out = text;
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

bool IsOneOf(QChar c, const QString& set) { return set.contains(c); }

void Highlight(QTextDocument* doc, int from, int to, const QTextCharFormat& format) {
  if (to <= from) return;
  QTextCursor c(doc);
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  c.mergeCharFormat(format);
}

QTextCharFormat BaseFormat(const UserSettings& s) {
  QTextCharFormat f;
  f.setForeground(WindowsColor(s.TextColor));
  if (!s.Fonts.trimmed().isEmpty()) f.setFontFamilies({s.Fonts.trimmed()});
  double size = Val(s.FontSize);
  if (size <= 0) size = 10;
  f.setFontPointSize(size);
  f.setFontWeight(QFont::Normal);
  return f;
}

bool IsType(const MailTransport& t, const char* type, const char* subtype) {
  return t.ContentType.toLower() == QLatin1String(type) &&
         t.ContentSubtype.toLower() == QLatin1String(subtype);
}

// The body of the open part (or of the message) as the transport decodes it.
QString BodyText(const MailTransport& t) {
  QString text;
  const int n = t.BodyLineCount();
  for (int i = 0; i < n; ++i) text += t.BodyLine(i) + QLatin1Char('\n');
  return text;
}

QString HtmlToTextOf(const QString& html);

// The readable text of a message held in a message/rfc822 part: its plain text parts,
// else the text of its forwarded messages, else its first HTML text.
QString InnerMessageText(const QString& source, int depth = 0) {
  if (depth > 8) return QString();
  MailTransport inner;
  inner.MessageText = source;
  try {
    inner.ReadMessage(MailTransport::Source::Text);
  } catch (const MailError&) {
    return QString();
  }
  if (inner.PartCount() == 0) {
    if (IsType(inner, "text", "plain")) return BodyText(inner);
    if (IsType(inner, "message", "rfc822")) return InnerMessageText(BodyText(inner), depth + 1);
    if (IsType(inner, "text", "html")) return HtmlToTextOf(BodyText(inner));
    return QString();
  }
  QString plain, forwarded, html;
  for (int i = 0; i < inner.PartCount(); ++i) {
    inner.PartIndex = i;
    try {
      inner.OpenPart();
    } catch (const MailError&) {
      continue;
    }
    if (IsType(inner, "text", "plain")) plain += BodyText(inner);
    else if (IsType(inner, "message", "rfc822")) forwarded += InnerMessageText(BodyText(inner), depth + 1);
    else if (html.isEmpty() && IsType(inner, "text", "html")) html = HtmlToTextOf(BodyText(inner));
    inner.StorePart();
  }
  if (!plain.isEmpty()) return plain;
  return forwarded.isEmpty() ? html : forwarded;
}

// A document that never loads anything an HTML text refers to.
class InertDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

QString HtmlToTextOf(const QString& html) { return HtmlToText(html); }

}  // namespace

QColor WindowsColor(qint32 value) {
  const quint32 v = static_cast<quint32>(value);
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

void FormatBodyInto(QTextDocument* doc, const QString& text, const UserSettings& s) {
  doc->setPlainText(NormalizeBreaks(text));
  const QString t = doc->toPlainText();  // positions as the document counts them
  const int n = static_cast<int>(t.size());

  QTextCursor all(doc);
  all.select(QTextCursor::Document);
  all.setCharFormat(BaseFormat(s));

  QTextCharFormat link;
  link.setForeground(WindowsColor(s.LinkColor));
  link.setFontWeight(QFont::Bold);

  // Stretches to colour, in order and merged where they meet, so that each character is
  // looked at a bounded number of times however the text is made.
  QList<QPair<int, int>> spans;
  auto add = [&spans](int from, int to) {
    if (to <= from) return;
    if (!spans.isEmpty() && from <= spans.last().second) {
      spans.last().second = std::max(spans.last().second, to);
      return;
    }
    spans.append({from, to});
  };

  // E-mail addresses: around every "@", back to a blank, "<", ">", "=", tab or line
  // break, and on to a line break, blank, ":", "'", "\", "/", ";", "<", ">" or "=".
  // The stop before an "@" is carried along as the search goes forward; the stop after
  // it is the previous one while that lies beyond the "@".
  static const QString kBackStop = QStringLiteral(" <>=\t\r\n");
  static const QString kForwardStop = QStringLiteral("\r\n :'\\/;<>=");
  int scanned = 0, lastBackStop = -1, forwardStop = -1;
  for (int at = static_cast<int>(t.indexOf(QLatin1Char('@'))); at >= 0;
       at = static_cast<int>(t.indexOf(QLatin1Char('@'), at + 1))) {
    for (; scanned < at; ++scanned)
      if (IsOneOf(t[scanned], kBackStop)) lastBackStop = scanned;
    const int from = lastBackStop + 1;
    if (forwardStop <= at) {
      forwardStop = at + 1;
      while (forwardStop < n && !IsOneOf(t[forwardStop], kForwardStop)) ++forwardStop;
    }
    add(from, forwardStop);
  }
  QList<QPair<int, int>> addressSpans;
  addressSpans.swap(spans);

  // Links: from the prefix on to a line break, blank, "'", ";", "<", ">" or "=".
  static const QString kLinkStop = QStringLiteral("\r\n ';<>=");
  QList<QPair<int, int>> linkSpans;
  for (const QString& prefix : {QStringLiteral("http://"), QStringLiteral("https://"),
                                QStringLiteral("ftp://"), QStringLiteral("news://")}) {
    int end = -1;
    for (int at = static_cast<int>(t.indexOf(prefix, 0, Qt::CaseInsensitive)); at >= 0;
         at = static_cast<int>(t.indexOf(prefix, at + 1, Qt::CaseInsensitive))) {
      if (end < at + static_cast<int>(prefix.size())) {
        end = at + static_cast<int>(prefix.size());
        while (end < n && !IsOneOf(t[end], kLinkStop)) ++end;
      }
      add(at, end);
    }
    linkSpans += spans;
    spans.clear();
  }

  // One pass over all stretches in order of their start, merged where they overlap.
  QList<QPair<int, int>> ordered = addressSpans + linkSpans;
  std::sort(ordered.begin(), ordered.end());
  for (const auto& sp : ordered) add(sp.first, sp.second);
  for (const auto& sp : spans) Highlight(doc, sp.first, sp.second, link);

  // A message that could not be decoded says so in dark red.
  if (t.contains(QLatin1String("ENCODED."), Qt::CaseInsensitive)) {
    QTextCharFormat encoded;
    encoded.setForeground(QColor(128, 0, 0));
    encoded.setFontWeight(QFont::Bold);
    Highlight(doc, 0, n, encoded);
  }
}

QString FormatBody(const QString& text, const UserSettings& settings) {
  QTextDocument doc;
  FormatBodyInto(&doc, text, settings);
  return doc.toHtml();
}

// ---- the display -----------------------------------------------------------------

MessageDisplay::MessageDisplay(MailStore& store, QTextEdit* viewer, QTextEdit* header,
                               QObject* parent)
    : QObject(parent), store_(store), viewer_(viewer), header_(header) {}

void MessageDisplay::ClearViewer() {
  plain_.clear();
  if (viewer_) viewer_->clear();
  if (header_) header_->clear();
}

void MessageDisplay::ShowMessage(const QString& number) {
  const QString t = number.trimmed();
  if (t.isEmpty()) return;
  ShowMessage(static_cast<qint32>(ValRound(t)));
}

void MessageDisplay::ShowMessage(qint32 number) {
  if (number < 0) return;
  const Session& s = store_.session();
  const QString folder = s.CurrentFolder;
  ClearViewer();
  const auto rec = store_.FindIndexRecord(folder, number);
  const qint16 secure = rec ? rec->Secure : 0;
  attachments_.clear();
  entries_.clear();
  shownFolder_.clear();
  shownNumber_ = -1;

  QString error;
  MailTransport* t = store_.Transport;
  if (!t || !store_.LoadStoredMessage(folder, number, &error)) {
    if (SetAttachmentPanelVisible) SetAttachmentPanelVisible(false);
    TellError(QStringLiteral("The message %1 of the folder %2 cannot be read.")
                  .arg(MessageFileName(number), folder) +
              CRLF + error);
    if (Shown) Shown();
    return;
  }
  shownFolder_ = folder;
  shownNumber_ = number;

  auto check = [&] {
    if (CheckSecureMessage) CheckSecureMessage(secure);
  };
  // The viewer is formatted once, when every part is in.
  deferRender_ = true;
  const int parts = t->PartCount();
  if (parts > 0) {
    if (SetAttachmentPanelVisible) SetAttachmentPanelVisible(true);
    bool anyPlain = false;
    int firstHtml = -1;
    QString forwarded;
    for (int i = 0; i < parts; ++i) {
      t->PartIndex = i;
      try {
        t->OpenPart();
      } catch (const MailError&) {
        continue;
      }
      if (IsType(*t, "text", "plain")) {
        anyPlain = true;
        check();
        AppendTextPart();
      } else {
        AddAttachment(*t, i);
        if (firstHtml < 0 && IsType(*t, "text", "html")) firstHtml = i;
        if (IsType(*t, "message", "rfc822")) forwarded += InnerMessageText(BodyText(*t));
      }
      t->StorePart();
    }
    // Without a plain text, the text of forwarded messages is shown, else that of the
    // first HTML part (they stay listed, to be saved).
    if (!anyPlain && !forwarded.isEmpty()) {
      check();
      AppendText(forwarded);
    } else if (!anyPlain && firstHtml >= 0) {
      t->PartIndex = firstHtml;
      try {
        t->OpenPart();
        check();
        AppendText(HtmlToText(BodyText(*t)));
        t->StorePart();
      } catch (const MailError&) {
      }
    }
  } else if (IsType(*t, "text", "plain")) {
    if (SetAttachmentPanelVisible) SetAttachmentPanelVisible(false);
    check();
    AppendTextPart();
  } else if (IsType(*t, "text", "html")) {
    if (SetAttachmentPanelVisible) SetAttachmentPanelVisible(false);
    check();
    AppendText(HtmlToText(BodyText(*t)));
  } else {
    // A single part of another kind is the message's one attachment; a forwarded
    // message shows its text too.
    AddAttachment(*t, 0);
    if (SetAttachmentPanelVisible) SetAttachmentPanelVisible(true);
    if (IsType(*t, "message", "rfc822")) {
      const QString inner = InnerMessageText(BodyText(*t));
      if (!inner.isEmpty()) {
        check();
        AppendText(inner);
      }
    }
  }
  deferRender_ = false;
  if (!plain_.isEmpty()) Render();

  if (TrayToPlain) TrayToPlain();

  if (header_) {
    // The fields a reader looks for first, decoded, on the first five lines; the whole
    // header block as stored below them.
    QStringList lines = {QStringLiteral("From: ") + t->HeaderFrom,
                         QStringLiteral("To: ") + t->HeaderTo,
                         QStringLiteral("CC: ") + t->HeaderCc,
                         QStringLiteral("Subject: ") + t->HeaderSubject,
                         QStringLiteral("Date: ") + t->HeaderDate};
    if (!t->HeaderBcc.isEmpty()) lines << QStringLiteral("BCC: ") + t->HeaderBcc;
    lines << QString() << NormalizeBreaks(t->HeaderText);
    header_->setPlainText(lines.join(QLatin1Char('\n')));
    header_->moveCursor(QTextCursor::Start);
  }
  if (Shown) Shown();
}

void MessageDisplay::AddAttachment(const MailTransport& t, int index) {
  AttachmentEntry e;
  e.name = AttachmentName(t, index);
  e.caption = QString::number(index) + QStringLiteral(". ") + e.name;
  for (int i = 0; i < t.BodyLineCount(); ++i) e.size += t.BodyLine(i).size();
  attachments_ += e.caption + CRLF;
  entries_ << e;
}

void MessageDisplay::AppendTextPart() {
  if (store_.Transport) AppendText(BodyText(*store_.Transport));
}

void MessageDisplay::AppendText(const QString& text) {
  QString t = NormalizeBreaks(text);
  if (!t.endsWith(QLatin1Char('\n'))) t += QLatin1Char('\n');
  plain_ += t;
  if (!deferRender_) Render();
}

void MessageDisplay::Render() {
  if (!viewer_) return;
  const UserSettings& u = store_.session().Settings;
  if (u.FormatWhenRead == QLatin1String("True")) {
    FormatBodyInto(viewer_->document(), plain_, u);
  } else {
    viewer_->setPlainText(plain_);
    QTextCursor all(viewer_->document());
    all.select(QTextCursor::Document);
    all.setCharFormat(BaseFormat(u));
  }
  QTextCursor start(viewer_->document());
  start.movePosition(QTextCursor::Start);
  viewer_->setTextCursor(start);
}

QStringList MessageDisplay::AttachmentCaptions() const {
  QStringList out = attachments_.split(CRLF);
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

QString MessageDisplay::SafeFileName(const QString& name) {
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  QString out = name.mid(cut + 1);
  if (out.trimmed().isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QString();
  return out;
}

bool MessageDisplay::SaveAttachment(const QString& caption) {
  const qsizetype dot = caption.indexOf(QLatin1Char('.'));
  if (dot <= 0) return false;
  bool ok = false;
  const int k = caption.left(dot).trimmed().toInt(&ok);
  if (!ok || k < 0) return false;
  const qsizetype sep = caption.indexOf(QStringLiteral(". "));
  const QString name = sep < 0 ? QString() : caption.mid(sep + 2);
  AttachmentPath = name;

  MailTransport* t = store_.Transport;
  if (!t) return false;
  // The part is taken from the message shown, whatever the transport read since.
  QString error;
  if (shownNumber_ >= 0 && !store_.LoadStoredMessage(shownFolder_, shownNumber_, &error)) {
    TellError(QStringLiteral("The message %1 of the folder %2 cannot be read.")
                  .arg(MessageFileName(shownNumber_), shownFolder_) +
              CRLF + error);
    return false;
  }
  bool opened = false;
  if (t->PartCount() > 0) {
    t->PartIndex = k;
    try {
      t->OpenPart();
      opened = true;
    } catch (const MailError& e) {
      TellError(e.Text());
      return false;
    }
  } else if (k != 0) {
    return false;
  }
  auto close = [&] {
    if (opened) t->StorePart();
  };

  FileRequest request;
  request.kind = FileRequest::Save;
  request.title = QStringLiteral("Save Attachment");
  request.directory = store_.session().Settings.AttachmentDirectory;
  request.fileName = SafeFileName(name);
  const auto path = store_.prompts().ChooseFile(request);
  if (!path || path->trimmed().isEmpty()) {
    close();
    return false;
  }
  t->OutputFile = *path;
  bool written = true;
  try {
    // Every transfer encoding is decoded (the identity ones give the bytes as sent).
    t->DecodePart(MailTransport::Destination::File);
  } catch (const MailError& e) {
    written = false;
    TellError(QStringLiteral("The attachment could not be saved to %1.").arg(*path) + CRLF + e.Text());
  }
  close();
  return written;
}

QString MessageDisplay::MessageSource() const {
  MailTransport* t = store_.Transport;
  if (!t) return QString();
  try {
    t->WriteMessage(MailTransport::Destination::Text);
  } catch (const MailError&) {
    return QString();
  }
  return t->MessageText;
}

QString MessageDisplay::AttachmentName(const MailTransport& t, int index) const {
  // The name of the type's parameters, else the file name of the disposition, else a
  // name made from the part's number and its type ("part3.pdf", "part2.eml").
  const QString name = PartName(t.ContentParameters);
  if (!name.isEmpty()) return name;
  const QString file =
      torvel::ExtractField(t.PartDisposition, QStringLiteral("filename"), QStringLiteral("="));
  if (!file.isEmpty()) return file;
  const QString type = (t.ContentType + QLatin1Char('/') + t.ContentSubtype).toLower();
  QString suffix = type == QLatin1String("message/rfc822")
                       ? QStringLiteral("eml")
                       : QMimeDatabase().mimeTypeForName(type).preferredSuffix();
  if (suffix.isEmpty()) suffix = QStringLiteral("bin");
  return QStringLiteral("part%1.%2").arg(index + 1).arg(suffix);
}

QString MessageDisplay::PartName(const QString& parameters) const {
  const QString key = QStringLiteral("name"), separator = QStringLiteral("=");
  if (ExtractField) return ExtractField(parameters, key, separator);
  if (store_.ExtractField) return store_.ExtractField(parameters, key, separator);
  return torvel::ExtractField(parameters, key, separator);
}

void MessageDisplay::TellError(const QString& text) const {
  store_.prompts().MsgBox(text, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
}

}  // namespace torvel
