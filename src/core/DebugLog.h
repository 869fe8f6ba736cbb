#pragma once
#include <QDateTime>
#include <QString>

#include "core/Session.h"

namespace torvel {

// The protocol trace of the current user: ProgramDir/<CurrentUser>-debug.log. Each
// trace line of the transport becomes an entry of three lines: "Debug: dd mmm yy
// hh:nn:ss --------------", the trace text, an empty line. A password never reaches
// the file in any form it crosses the wire: the PASS argument, the base64 payloads of
// AUTH PLAIN and AUTH LOGIN, and the current password itself, in clear or base64, are
// written as asterisks.
class DebugLog {
 public:
  explicit DebugLog(const Session& session) : s_(session) {}

  QString Path() const;
  // Appends one entry (the TraceLine handler). False when the file cannot be written.
  bool Append(const QString& trace, const QDateTime& now = QDateTime::currentDateTime());
  // Deletes the file; a missing file is no error.
  void Delete();

  // The trace line as it may be written. Keeps the state of an AUTH exchange in
  // progress, so the payload lines that follow "AUTH LOGIN" are masked too.
  QString Mask(const QString& trace);

 private:
  const Session& s_;
  int authLinesLeft_ = 0;  // payload lines still expected after an AUTH command
};

// The header line of an entry, for tests and the entry writer.
QString DebugEntryHeader(const QDateTime& now);

}  // namespace torvel
