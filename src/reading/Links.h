#pragma once
#include <QString>
#include <QStringList>

namespace torvel {

// What a click on the viewer's text leads to.
struct LinkAction {
  // Non-empty: a new message is started to this text (the whole clicked word).
  QString ComposeTo;
  // Non-empty: the one link to hand to the desktop.
  QString Url;
  bool IsEmpty() const { return ComposeTo.isEmpty() && Url.isEmpty(); }
};

// The word around position pos of text: back to a blank or line break, on to a line
// break or blank. Punctuation next to an address or link is part of the word.
QString ClickedWord(const QString& text, int pos);

// The action of a clicked word. A word holding "http://", "https://", "ftp://" or
// "news://" (letter case ignored) opens one link: the part of the word from the prefix
// that stands first in it on, when that parses as a link of that scheme; a word that
// joins several prefixes never opens more than that one. Only these schemes are ever
// opened. A word with an "@" and no such prefix starts a message to the word.
LinkAction LinkActionsFor(const QString& word);

// "Convert HTML Forms data": fields joined by "&" become lines (CRLF), "+" becomes a
// blank and "%" with two hexadecimal digits becomes that character. A "%" not followed
// by two hexadecimal digits is copied as it stands.
QString ConvertFormsData(const QString& text);

}  // namespace torvel
