#pragma once
// A logged-in user, a Composer over his store, and helpers to look at built messages.
#include <QFile>
#include <QFileInfo>

#include "compose/Sending.h"
#include "retrieval/RetrievalFixture.h"
#include "transport/MailTransport.h"

namespace torvel::test {

struct ComposeFixture : UserFixture {
  RecordingStatus status;
  Composer composer{session, prompts, store};
  QStringList unread;  // folders given the unread picture

  ComposeFixture() {
    session.Settings.ReplyAddress = QStringLiteral("tester@torvel.test");
    session.Settings.RealName = QStringLiteral("Tess Ter");
    session.Settings.SMTP = QStringLiteral("plain://127.0.0.1:1");  // nobody listens
    composer.Status = &status;
    composer.MarkFolderUnread = [this](const QString& f) { unread << f; };
  }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = Session::ProgramDir() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    WriteBytes(path, bytes);
    return path;
  }
  // The message file of a folder's n-th record (0-based).
  QByteArray Filed(const QString& folder, int i = 0) {
    const QList<IndexRecord> recs = store.ReadIndex(folder);
    if (i >= recs.size()) return QByteArray();
    return ReadBytes(store.MessagePath(folder, recs.at(i).MsgNumber));
  }
};

// The bytes a transport would file for its message.
inline QByteArray Built(MailTransport& t) {
  t.WriteMessage(MailTransport::Destination::Text);
  return t.MessageText.toUtf8();
}

}  // namespace torvel::test
