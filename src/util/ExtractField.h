#pragma once
#include <QString>

namespace torvel {

// One value out of a header block or a parameter list. The key is found anywhere in
// text (letter case ignored, also inside a longer name); the value runs from just
// after the first separator that follows it up to the first CR, LF or ";". A leading
// "=" is dropped, then one pair of surrounding double quotes. Blanks are kept, so
// with separator ":" the value starts with the blank after the colon. "" when the key
// or the separator is missing.
QString ExtractField(const QString& text, const QString& key, const QString& separator);

}  // namespace torvel
