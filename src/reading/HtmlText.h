#pragma once
#include <QString>

namespace torvel {

// The readable text of an HTML body: nothing is fetched (no image, style sheet or other
// resource, local or remote) and nothing is run.
QString HtmlToText(const QString& html);

}  // namespace torvel
