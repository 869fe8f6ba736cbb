#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

namespace torvel {

class Session;

// The server's unique ids of the messages already stored while they are still on the
// server: XUIDL.MSG in the user's mail directory, one lower-case id a line, each line
// ended by CR LF, the most recently written first. The ids of messages no longer on
// the server are dropped at each retrieval, so the file stays the size of the mailbox.
inline const QString kServerIdFile = QStringLiteral("XUIDL.MSG");

// The path of XUIDL.MSG (letter case of an existing file ignored).
QString ServerIdFilePath(const Session& session);

// The id of a header block: the rest of the line of the first "x-uidl:" (letter case
// ignored), trimmed and in lower case; a ";" is part of the id.
// Empty when there is none.
QString ServerIdOf(const QString& headerText);
// Whether text can be a server's message id: one or more characters from "!" to "~"
// (a POP3 unique id). Anything else counts as no id: the message is new and its id is
// never recorded, since it could not be told apart from another when read back.
bool IsServerId(const QString& text);

// Whether the message with this header block is new: false only when its id equals a
// recorded id as a whole (letter case ignored). A message without an id, or with an
// empty one, is new. *lastServerId receives the id found (empty when none).
bool IsNewServerMessage(const Session& session, const QString& headerText, QString* lastServerId);

// Puts id, lower-cased, in front of XUIDL.MSG (the file is rewritten whole, safely).
// An empty id is not recorded. False when the file cannot be written.
bool RecordServerMessageId(const Session& session, const QString& id);
// The same for several ids at once; they stand in the file newest first, in the
// order given (the last one given ends up at the top).
bool RecordServerMessageIds(const Session& session, const QStringList& ids, QString* error = nullptr);
// The same into the id file at idFile (ServerIdFilePath): for a thread that holds no
// session.
bool RecordServerMessageIds(const QString& idFile, const QStringList& ids, QString* error = nullptr);

// Drops the ids that are not in onServer (lower case): ids of messages gone from the
// server, so that the file stays the size of the mailbox. False when it cannot be
// read or written.
bool KeepServerIds(const Session& session, const QSet<QString>& onServer);

// Every id of XUIDL.MSG in file order (missing or unreadable: none).
QStringList RecordedServerIds(const Session& session);

}  // namespace torvel
