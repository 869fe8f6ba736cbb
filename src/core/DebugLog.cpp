#include "core/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <unistd.h>

#include "util/SafeFile.h"

namespace torvel {

namespace {

// What may stand before a command in a trace line: blanks, direction marks such as
// "> " or "< ", a bracketed tag or a short word with a colon ("C: ").
const QString kPrefix = QStringLiteral(R"(^((?:\s|[<>|]|\[[^\]]*\]|[A-Za-z]{1,8}:)*))");

QString Stars(int n) { return QString(n, QLatin1Char('*')); }

QString MaskLine(const QString& line, int& authLinesLeft) {
  static const QRegularExpression pass(kPrefix + QStringLiteral(R"((PASS)(\s+)(.*)$)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression auth(
      kPrefix + QStringLiteral(R"((AUTH)(\s+)(\S+)(?:(\s+)(\S+))?(.*)$)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression prefixOnly(kPrefix + QStringLiteral("(.*)$"));
  static const QRegularExpression token(QStringLiteral(R"(^[A-Za-z0-9+/]+=*$)"));
  static const QRegularExpression end(QStringLiteral(R"(^(\+OK|-ERR|\*\s*$|[0-9]{3}))"),
                                      QRegularExpression::CaseInsensitiveOption);

  QRegularExpressionMatch m = pass.match(line);
  if (m.hasMatch()) {
    authLinesLeft = 0;
    return m.captured(1) + m.captured(2) + m.captured(3) + Stars(m.captured(4).size());
  }
  m = auth.match(line);
  if (m.hasMatch()) {
    const QString mech = m.captured(4).toUpper();
    const bool initial = !m.captured(6).isEmpty();
    int payloadLines = mech == QLatin1String("LOGIN") ? 2 : 1;
    if (initial) --payloadLines;
    authLinesLeft = payloadLines;
    if (!initial) return line;
    return m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4) + m.captured(5) +
           Stars(m.captured(6).size()) + m.captured(7);
  }
  if (authLinesLeft > 0) {
    m = prefixOnly.match(line);
    const QString rest = m.captured(2);
    const QString bare = rest.trimmed();
    // "+ ..." (POP3) and "334 ..." (SMTP) are the server's prompts for the next line.
    if (bare == QLatin1String("+") || rest.startsWith(QLatin1String("+ ")) ||
        rest.startsWith(QLatin1String("334")))
      return line;
    if (end.match(rest).hasMatch()) {
      authLinesLeft = 0;  // the server answered: the exchange is over
      return line;
    }
    if (token.match(bare).hasMatch()) {
      --authLinesLeft;
      return m.captured(1) + Stars(bare.size()) + rest.mid(rest.indexOf(bare) + bare.size());
    }
  }
  return line;
}

}  // namespace

QString DebugEntryHeader(const QDateTime& now) {
  return QStringLiteral("Debug: ") + QLocale::c().toString(now, QStringLiteral("dd MMM yy  HH:mm:ss")) +
         QStringLiteral(" --------------");
}

QString DebugLog::Path() const {
  return Session::ProgramDir() + QLatin1Char('/') + s_.CurrentUser + QStringLiteral("-debug.log");
}

QString DebugLog::Mask(const QString& trace) {
  // Line by line, keeping the line breaks as received.
  QString out;
  int start = 0;
  while (start <= trace.size()) {
    int nl = trace.indexOf(QLatin1Char('\n'), start);
    const int stop = nl < 0 ? trace.size() : nl;
    int contentEnd = stop;
    if (contentEnd > start && trace.at(contentEnd - 1) == QLatin1Char('\r')) --contentEnd;
    const QString line = trace.mid(start, contentEnd - start);
    out += line.isEmpty() ? line : MaskLine(line, authLinesLeft_);
    out += trace.mid(contentEnd, stop - contentEnd + (nl < 0 ? 0 : 1));
    if (nl < 0) break;
    start = nl + 1;
  }
  // The password itself and the forms it takes in AUTH exchanges, wherever they stand.
  const QString pw = s_.CurrentPassword.trimmed();
  if (!pw.isEmpty()) {
    const QByteArray p = pw.toUtf8();
    const QByteArray u = s_.CurrentUser.toUtf8();
    const QStringList forms = {
        QString::fromLatin1(QByteArray('\0' + u + '\0' + p).toBase64()),
        QString::fromLatin1(QByteArray(u + '\0' + u + '\0' + p).toBase64()),
        QString::fromLatin1(p.toBase64()),
        QString::fromLatin1(p.toBase64(QByteArray::OmitTrailingEquals)),
        pw,
    };
    for (const QString& f : forms)
      if (!f.isEmpty()) out.replace(f, Stars(f.size()));
  }
  return out;
}

bool DebugLog::Append(const QString& trace, const QDateTime& now) {
  MakePrivateDir(Session::ProgramDir());
  // The trace is the user's alone from its first byte; a link in its place is not
  // followed.
  const int fd = OpenPrivateLog(Path(), false);
  if (fd < 0) return false;
  QFile f;
  if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  const QString entry = DebugEntryHeader(now) + QStringLiteral("\r\n") + Mask(trace) +
                        QStringLiteral("\r\n\r\n");
  const QByteArray bytes = entry.toUtf8();
  const bool ok = f.write(bytes) == bytes.size();
  f.close();
  return ok;
}

void DebugLog::Delete() { QFile::remove(Path()); }

}  // namespace torvel
