#pragma once
// A logged-in user, a Composer over his store, and helpers to look at built messages.
#include <QFile>
#include <QFileInfo>

#include "compose/Sending.h"
#include "retrieval/RetrievalFixture.h"
#include "transport/OutgoingMessage.h"

namespace torvel::test {

// The rest of the program as the Composer sees it: the address book's resolution as
// a test sets it (else the unwired one), and what was asked of the main window.
struct RecordingServices : ComposeServices {
  std::function<std::optional<QString>(const QString& text, QString* unknown)> resolve;
  QStringList unread;   // folders given the unread picture
  QStringList savedTo;  // To texts stored when a window closed
  std::optional<QString> Resolve(const QString& text, QString* unknown) override {
    return resolve ? resolve(text, unknown) : ComposeServices::Resolve(text, unknown);
  }
  void MarkFolderUnread(const QString& folder) override { unread << folder; }
  void SaveRecentAddresses(const QStringList&, const QString& toText) override { savedTo << toText; }
};

struct ComposeFixture : UserFixture {
  RecordingStatus status;
  RecordingServices services;
  Composer composer{session, prompts, store};
  QStringList& unread = services.unread;

  ComposeFixture() {
    session.Settings.ReplyAddress = QStringLiteral("tester@torvel.test");
    session.Settings.RealName = QStringLiteral("Tess Ter");
    session.Settings.SMTP = QStringLiteral("plain://127.0.0.1:1");  // nobody listens
    composer.Status = &status;
    composer.Services = &services;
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

// The bytes a draft makes as the composer builds it (its address boxes as typed).
inline QByteArray Built(const Composer& c, const Draft& d) {
  return c.BuildMessage(d, d.To, d.Cc, d.Bcc).Build();
}

}  // namespace torvel::test
