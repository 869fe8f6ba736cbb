#include "reading/windows/MessageDisplay.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTextCursor>
#include <algorithm>
#include <QTextDocument>
#include <QTextEdit>

#include "core/SettingsTable.h"
#include "core/Session.h"
#include "core/UserPrompts.h"
#include "core/UserSettings.h"
#include "store/IndexRecord.h"
#include "store/MailStore.h"
#include "transport/MailError.h"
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

QString HtmlToTextOf(const QString& html);

// The readable text of a message held in a message/rfc822 part: its plain text parts,
// else the text of its forwarded messages, else its first HTML text.
QString InnerMessageText(const QString& source, int depth = 0) {
  if (depth > 8) return QString();
  const MailMessage inner = MailMessage::FromBytes(source.toUtf8());
  if (inner.PartCount() == 0) {
    const MailMessage::Fields f = inner.PartFields(-1);
    if (f.Is("text", "plain")) return inner.BodyText(-1);
    if (f.Is("message", "rfc822")) return InnerMessageText(inner.BodyText(-1), depth + 1);
    if (f.Is("text", "html")) return HtmlToTextOf(inner.BodyText(-1));
    return QString();
  }
  QString plain, forwarded, html;
  for (int i = 0; i < inner.PartCount(); ++i) {
    const MailMessage::Fields f = inner.PartFields(i);
    if (f.Is("text", "plain")) plain += inner.BodyText(i);
    else if (f.Is("message", "rfc822")) forwarded += InnerMessageText(inner.BodyText(i), depth + 1);
    else if (html.isEmpty() && f.Is("text", "html")) html = HtmlToTextOf(inner.BodyText(i));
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
    : QObject(parent), store_(store), viewer_(viewer), header_(header) {
  if (!viewer_) return;
  // The viewer's document loads nothing but the message's own images.
  document_ = new MessageDocument(viewer_);
  viewer_->setDocument(document_);

  QWidget* pane = viewer_->parentWidget();
  bar_ = new QFrame(pane);
  bar_->setObjectName(QStringLiteral("mbRemoteContent"));
  bar_->setFrameShape(QFrame::StyledPanel);
  bar_->setAutoFillBackground(true);
  {
    QPalette pal = bar_->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC8));
    pal.setColor(QPalette::WindowText, Qt::black);
    bar_->setPalette(pal);
  }
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(6, 2, 6, 2);
  barText_ = new QLabel(
      QStringLiteral("Remote images and style sheets of this message were not loaded."), bar_);
  barText_->setObjectName(QStringLiteral("mbRemoteContentText"));
  barText_->setTextFormat(Qt::PlainText);
  barText_->setWordWrap(true);
  barButton_ = new QPushButton(QStringLiteral("Show remote content"), bar_);
  barButton_->setObjectName(QStringLiteral("mbShowRemoteContent"));
  row->addWidget(barText_, 1);
  row->addWidget(barButton_);
  bar_->hide();
  connect(barButton_, &QPushButton::clicked, this, &MessageDisplay::ShowRemoteContent);
  if (!pane) bar_->setAttribute(Qt::WA_DontShowOnScreen);  // never a window of its own
  else if (auto* box = qobject_cast<QBoxLayout*>(pane->layout()))
    box->insertWidget(box->indexOf(viewer_), bar_);
}

MessageDisplay::~MessageDisplay() {
  if (bar_ && !bar_->parent()) delete bar_;
}

void MessageDisplay::ShowRemoteContent() {
  // Remote content is not fetched by this program: nothing of a message is loaded from
  // the network or the disk, so the offer only says so.
  barText_->setText(QStringLiteral(
      "Torvel does not load remote content: the message is shown with the text of its remote images."));
  barButton_->setEnabled(false);
}

void MessageDisplay::ClearViewer() {
  plain_.clear();
  showsHtml_ = false;
  if (bar_) bar_->hide();
  if (document_) {
    document_->Images.clear();
    document_->Requests.clear();
  }
  if (viewer_) viewer_->clear();
  if (header_) header_->clear();
}

void MessageDisplay::ShowMessage(const QString& number) {
  const QString t = number.trimmed();
  if (t.isEmpty()) return;
  ShowMessage(static_cast<qint32>(ValRound(t)));
}

void MessageDisplay::ShowMessage(qint32 number) {
  ShowMessage(store_.session().CurrentFolder, number);
}

void MessageDisplay::ShowMessage(const QString& folder, qint32 number) {
  if (number < 0) return;
  ClearViewer();
  const auto rec = store_.FindIndexRecord(folder, number);
  const qint16 secure = rec ? rec->Secure : 0;
  attachments_.clear();
  entries_.clear();
  shownFolder_.clear();
  shownNumber_ = -1;
  shown_.reset();

  QString error;
  shown_ = store_.ReadStoredMessage(folder, number, &error);
  if (!shown_) {
    if (Actions) Actions->SetAttachmentPanelVisible(false);
    TellError(QStringLiteral("The message %1 of the folder %2 cannot be read.")
                  .arg(MessageFileName(number), folder) +
              CRLF + error);
    if (Actions) Actions->Shown();
    return;
  }
  shownFolder_ = folder;
  shownNumber_ = number;
  MailMessage& m = *shown_;

  auto check = [&](int part) {
    if (Actions) Actions->CheckSecureMessage(m, part, secure);
  };
  // The viewer is formatted once, when every part is in.
  deferRender_ = true;
  const int parts = m.PartCount();
  if (parts > 0) {
    if (Actions) Actions->SetAttachmentPanelVisible(true);
    bool anyPlain = false;
    int firstHtml = -1;
    QString forwarded;
    for (int i = 0; i < parts; ++i) {
      const MailMessage::Fields f = m.PartFields(i);
      if (f.Is("text", "plain")) {
        anyPlain = true;
        check(i);
        AppendText(m.BodyText(i));
      } else {
        AddAttachment(m, i, i);
        if (firstHtml < 0 && f.Is("text", "html")) firstHtml = i;
        if (f.Is("message", "rfc822")) forwarded += InnerMessageText(m.BodyText(i));
      }
    }
    // Without a plain text, the text of forwarded messages is shown, else that of the
    // first HTML part (they stay listed, to be saved).
    if (!anyPlain && !forwarded.isEmpty()) {
      check(-1);
      AppendText(forwarded);
    } else if (!anyPlain && firstHtml >= 0) {
      check(firstHtml);
      AppendText(HtmlToText(m.BodyText(firstHtml)));
    }
  } else if (const MailMessage::Fields f = m.PartFields(-1); f.Is("text", "plain")) {
    if (Actions) Actions->SetAttachmentPanelVisible(false);
    check(-1);
    AppendText(m.BodyText(-1));
  } else if (f.Is("text", "html")) {
    if (Actions) Actions->SetAttachmentPanelVisible(false);
    check(-1);
    AppendText(HtmlToText(m.BodyText(-1)));
  } else {
    // A single part of another kind is the message's one attachment; a forwarded
    // message shows its text too.
    AddAttachment(m, -1, 0);
    if (Actions) Actions->SetAttachmentPanelVisible(true);
    if (f.Is("message", "rfc822")) {
      const QString inner = InnerMessageText(m.BodyText(-1));
      if (!inner.isEmpty()) {
        check(-1);
        AppendText(inner);
      }
    }
  }
  deferRender_ = false;
  // A message whose richest text is HTML is shown as HTML, made safe first; one too
  // large or nested too deeply for that keeps the text above.
  std::optional<HtmlBody> html;
  if (viewer_) html = ChooseHtmlBody(m, IsYes(store_.session().Settings.PreferPlainText));
  const SafeHtml safe = html ? SanitizeHtml(m.BodyText(html->Part)) : SafeHtml();
  if (html && !safe.Hostile) {
    if (plain_.isEmpty()) plain_ = NormalizeBreaks(HtmlToText(safe.Html));
    RenderHtml(safe, *html);
  } else if (!plain_.isEmpty()) {
    Render();
  }

  if (Actions) Actions->TrayToPlain();

  if (header_) {
    // The fields a reader looks for first, decoded, on the first five lines; the whole
    // header block as stored below them.
    QStringList lines = {QStringLiteral("From: ") + m.HeaderFrom,
                         QStringLiteral("To: ") + m.HeaderTo,
                         QStringLiteral("CC: ") + m.HeaderCc,
                         QStringLiteral("Subject: ") + m.HeaderSubject,
                         QStringLiteral("Date: ") + m.HeaderDate};
    if (!m.HeaderBcc.isEmpty()) lines << QStringLiteral("BCC: ") + m.HeaderBcc;
    lines << QString() << NormalizeBreaks(m.HeaderText);
    header_->setPlainText(lines.join(QLatin1Char('\n')));
    header_->moveCursor(QTextCursor::Start);
  }
  if (Actions) Actions->Shown();
}

void MessageDisplay::AddAttachment(const MailMessage& m, int part, int index) {
  AttachmentEntry e;
  e.name = AttachmentName(m.PartFields(part), index);
  e.caption = QString::number(index) + QStringLiteral(". ") + e.name;
  for (const QString& line : m.BodyLines(part)) e.size += line.size();
  attachments_ += e.caption + CRLF;
  entries_ << e;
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
  if (IsYes(u.FormatWhenRead)) {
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

void MessageDisplay::RenderHtml(const SafeHtml& html, const HtmlBody& body) {
  const UserSettings& u = store_.session().Settings;
  document_->Images = body.Images;
  document_->Requests.clear();
  QFont font = document_->defaultFont();
  if (!u.Fonts.trimmed().isEmpty()) font.setFamilies({u.Fonts.trimmed()});
  double size = Val(u.FontSize);
  font.setPointSizeF(size > 0 ? size : 10);
  document_->setDefaultFont(font);
  viewer_->setHtml(html.Html);
  showsHtml_ = true;
  if (bar_) {
    barText_->setText(QStringLiteral("Remote images and style sheets of this message were not loaded."));
    barButton_->setEnabled(true);
    bar_->setVisible(html.RemoteContent);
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

  if (shownNumber_ < 0) return false;
  // The part is taken from the message file shown, as it is now.
  QString error;
  auto m = store_.ReadStoredMessage(shownFolder_, shownNumber_, &error);
  if (!m) {
    TellError(QStringLiteral("The message %1 of the folder %2 cannot be read.")
                  .arg(MessageFileName(shownNumber_), shownFolder_) +
              CRLF + error);
    return false;
  }
  int part = -1;
  if (m->PartCount() > 0) {
    try {
      m->PartFields(k);
      part = k;
    } catch (const MailError& e) {
      TellError(e.Text());
      return false;
    }
  } else if (k != 0) {
    return false;
  }

  FileRequest request;
  request.kind = FileRequest::Save;
  request.title = QStringLiteral("Save Attachment");
  request.directory = store_.session().Settings.AttachmentDirectory;
  request.fileName = SafeFileName(name);
  const auto path = store_.prompts().ChooseFile(request);
  if (!path || path->trimmed().isEmpty()) return false;
  try {
    // Every transfer encoding is decoded (the identity ones give the bytes as sent).
    m->DecodeToFile(part, *path);
  } catch (const MailError& e) {
    TellError(QStringLiteral("The attachment could not be saved to %1.").arg(*path) + CRLF + e.Text());
    return false;
  }
  return true;
}

QString MessageDisplay::MessageSource() const {
  return shown_ ? shown_->SourceText() : QString();
}

QString MessageDisplay::AttachmentName(const MailMessage::Fields& f, int index) const {
  // The name of the type's parameters, else the file name of the disposition, else a
  // name made from the part's number and its type ("part3.pdf", "part2.eml").
  const QString name = PartName(f.ContentParameters);
  if (!name.isEmpty()) return name;
  const QString file =
      torvel::ExtractField(f.PartDisposition, QStringLiteral("filename"), QStringLiteral("="));
  if (!file.isEmpty()) return file;
  const QString type = (f.ContentType + QLatin1Char('/') + f.ContentSubtype).toLower();
  QString suffix = type == QLatin1String("message/rfc822")
                       ? QStringLiteral("eml")
                       : QMimeDatabase().mimeTypeForName(type).preferredSuffix();
  if (suffix.isEmpty()) suffix = QStringLiteral("bin");
  return QStringLiteral("part%1.%2").arg(index + 1).arg(suffix);
}

QString MessageDisplay::PartName(const QString& parameters) const {
  const QString key = QStringLiteral("name"), separator = QStringLiteral("=");
  return torvel::ExtractField(parameters, key, separator);
}

void MessageDisplay::TellError(const QString& text) const {
  store_.prompts().MsgBox(text, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
}

}  // namespace torvel
