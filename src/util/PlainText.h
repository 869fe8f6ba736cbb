#pragma once
#include <QString>

namespace torvel {

// Text from outside (a subject, a name, an attachment's name, a server's reply) as a
// tooltip that shows the text itself. Qt takes a tooltip that looks like HTML as rich
// text, loading the pictures it names and showing its links; this one is escaped and
// wrapped in a paragraph of its own, so every tag, entity and link in the text shows
// as the characters it is, and its line breaks stay line breaks. Empty stays empty
// (no tooltip).
QString PlainToolTip(const QString& text);

}  // namespace torvel
