#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace torvel {

// A mailto: link (RFC 6068) as the compose window takes it: the addresses of To, Cc
// and Bcc one by one, the subject and the body, all percent-decoded (UTF-8).
struct MailtoLink {
  QStringList To;
  QStringList Cc;
  QStringList Bcc;
  QString Subject;
  QString Body;  // lines joined by "\n"
};

// True when text starts with "mailto:" in any case.
bool IsMailtoLink(const QString& text);

// Reads a mailto: link: "mailto:a@b.example,c@d.example?subject=Hi&cc=e@f.example&body=..."
// The header names are read in any case; "to" adds to the addresses before the "?",
// a second "subject" or "body" is ignored, and so is any other header (a link cannot
// set In-Reply-To, From or the like). Line breaks and other control characters are
// dropped from the addresses and the subject, so that no text of a link can start a
// header line of its own; only the body keeps its lines. nullopt when text is not a
// mailto: link.
std::optional<MailtoLink> ParseMailtoLink(const QString& text);

}  // namespace torvel
