#pragma once
// Helpers shared by the transport tests: reading what a message shows the way the
// message viewer reads it.
#include <QFile>
#include <QString>
#include <QStringList>

#include "transport/MailMessage.h"

namespace torvel::test {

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
