#pragma once
// Helpers shared by the transport tests: reading what a message shows the way the
// message viewer reads it; the number of a MailError a step throws; a text message to
// send.
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

#include "transport/MailError.h"
#include "transport/MailMessage.h"
#include "transport/MimeMessage.h"

namespace torvel::test {

// The number of the MailError step throws (its text into *text); 0 when none.
inline int ErrorNumber(const std::function<void()>& step, QString* text = nullptr) {
  try {
    step();
  } catch (const MailError& e) {
    if (text) *text = e.Text();
    return e.Number();
  }
  return 0;
}

// A one-line text message built by the transport's builder.
inline QByteArray TextMessage(const QString& from, const QString& to, const QString& cc, const QString& text,
                              const QString& subject = QString()) {
  mime::Message m;
  m.from = from;
  m.to = to;
  m.cc = cc;
  m.subject = subject;
  m.date = mime::DateHeaderNow();
  m.messageId = mime::NewMessageId(from);
  m.root.body = mime::Entity::Body::Lines;
  m.root.lines = QStringList{text};
  m.root.linesReady = true;
  return mime::Build(m, QString(), false).bytes;
}

// The value of parameter `name` in a parameter text, quotes removed.
inline QString ParamName(const QString& params) {
  const qsizetype at = params.indexOf(QLatin1String("name"), 0, Qt::CaseInsensitive);
  if (at < 0) return QString();
  const qsizetype eq = params.indexOf(QLatin1Char('='), at);
  if (eq < 0) return QString();
  QString v = params.mid(eq + 1);
  const qsizetype semi = v.indexOf(QLatin1Char(';'));
  if (semi >= 0) v = v.left(semi);
  v = v.trimmed();
  if (v.startsWith(QLatin1Char('"'))) v = v.mid(1);
  if (v.endsWith(QLatin1Char('"'))) v.chop(1);
  return v;
}

struct Shown {
  QString text;             // every text/plain body, each followed by CR LF
  QStringList attachments;  // "index. name" of every other part
};

// What a reader sees of a message read by value.
inline Shown Show(const MailMessage& m) {
  Shown s;
  if (m.PartCount() > 0) {
    for (int i = 0; i < m.PartCount(); ++i) {
      const MailMessage::Fields f = m.PartFields(i);
      if (f.Is("text", "plain"))
        s.text += m.BodyText(i, QStringLiteral("\r\n"));
      else
        s.attachments << QStringLiteral("%1. %2").arg(i).arg(ParamName(f.ContentParameters));
    }
  } else if (m.PartFields(-1).Is("text", "plain")) {
    s.text = m.BodyText(-1, QStringLiteral("\r\n"));
  }
  return s;
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace torvel::test
