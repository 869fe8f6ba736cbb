#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <optional>

namespace torvel {

class MailMessage;

// The HTML a reader sees of a message, when its richest text is HTML: an HTML-only
// message, or a multipart/alternative whose last readable part is text/html (or a
// multipart/related holding it).
struct HtmlBody {
  int Part = -1;  // the leaf part of the HTML text (-1: the single-part body)
  // The images the message carries for it (multipart/related parts with a Content-ID),
  // by Content-ID without its angle brackets.
  QHash<QString, QByteArray> Images;
};

// The HTML body to show, or nullopt when the message is to be read as plain text:
// it has no HTML, its first readable body is plain text, or preferPlain is set and
// the alternatives hold a plain text.
std::optional<HtmlBody> ChooseHtmlBody(const MailMessage& message, bool preferPlain);

// An HTML text made safe to give to Qt's rich text: no script, no style sheet or
// image from outside the message, no frames, objects, forms, event attributes or
// refresh. Images other than the message's own (cid:) become their alt text; links
// keep only http, https and mailto targets.
struct SafeHtml {
  QString Html;
  // The message refers to remote images or style sheets (which were left out).
  bool RemoteContent = false;
  // Too large or nested too deeply to be laid out as HTML: shown as text only, and
  // never offered its remote content.
  bool Hostile = false;
};
SafeHtml SanitizeHtml(const QString& html);

// The limits past which an HTML text is not laid out as HTML.
constexpr qsizetype kMaxHtmlSize = 2 * 1024 * 1024;
constexpr int kMaxHtmlDepth = 200;

// The document of the message viewer. It answers a request for a resource only from
// the message's own images (cid:); nothing is ever read from the disk or the network.
class MessageDocument : public QTextDocument {
  Q_OBJECT
 public:
  using QTextDocument::QTextDocument;

  // The images of the message shown, by Content-ID.
  QHash<QString, QByteArray> Images;

  // Every resource asked for since the last ClearRequests, and whether it was answered.
  struct Request {
    QUrl Url;
    bool Answered = false;
  };
  QList<Request> Requests;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace torvel
