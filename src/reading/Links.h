#pragma once
#include <QString>
#include <QStringList>

namespace torvel {

// What a click on the viewer's text leads to.
struct LinkAction {
  // Non-empty: a new message is started to this text (the whole clicked word).
  QString ComposeTo;
  // Links to hand to the desktop, in the order http, https, ftp, news.
  QStringList Urls;
  bool IsEmpty() const { return ComposeTo.isEmpty() && Urls.isEmpty(); }
};

// The word around position pos of text: back to a blank or line break, on to a line
// break or blank. Punctuation next to an address or link is part of the word.
QString ClickedWord(const QString& text, int pos);

// The actions of a clicked word, each test made on its own: an "@" starts a message to
// the word; each of "http://", "https://", "ftp://" and "news://" (letter case ignored)
// opens the part of the word from that prefix on. Only these schemes are ever opened.
LinkAction LinkActionsFor(const QString& word);

// "Convert HTML Forms data": fields joined by "&" become lines (CRLF), "+" becomes a
// blank and "%" with two hexadecimal digits becomes that character. A "%" not followed
// by two hexadecimal digits is copied as it stands.
QString ConvertFormsData(const QString& text);

}  // namespace torvel
