#include "transport/MailTransport.h"

// Placeholder so that the rest of the program links while the transport is written.
namespace torvel {

struct MailTransport::Impl {
  QStringList extra;
  QStringList body;
  bool connected = false;
};

MailTransport::MailTransport(QObject* parent) : QObject(parent), d(new Impl) {}
MailTransport::~MailTransport() = default;

static void NotYet() { throw MailError(210, QStringLiteral("No mail connection available.")); }

void MailTransport::Connect() { NotYet(); }
void MailTransport::Disconnect() { d->connected = false; }
bool MailTransport::IsConnected() const { return d->connected; }
int MailTransport::MessageCount() { NotYet(); return 0; }
void MailTransport::DeleteServerMessage() { NotYet(); }
void MailTransport::ReadMessage(Source) { NotYet(); }
void MailTransport::WriteMessage(Destination) { NotYet(); }
void MailTransport::SendMessage() { NotYet(); }
void MailTransport::NewMessage() { d->extra.clear(); d->body.clear(); }
int MailTransport::ExtraHeaderCount() const { return d->extra.size(); }
QString MailTransport::ExtraHeader(int i) const { return d->extra.value(i); }
void MailTransport::SetExtraHeader(int i, const QString& line) {
  while (d->extra.size() <= i) d->extra.append(QString());
  d->extra[i] = line;
}
int MailTransport::BodyLineCount() const { return d->body.size(); }
QString MailTransport::BodyLine(int i) const { return d->body.value(i); }
void MailTransport::SetBodyLine(int i, const QString& text) {
  while (d->body.size() <= i) d->body.append(QString());
  d->body[i] = text;
}
int MailTransport::PartCount() const { return 0; }
void MailTransport::OpenPart() {}
void MailTransport::StorePart() {}
void MailTransport::AddPart() {}
void MailTransport::DecodePart(Destination) { NotYet(); }
void MailTransport::DecodeAs(const QString&, Destination, const QString&) { NotYet(); }
void MailTransport::EncodePart() { NotYet(); }

}  // namespace torvel
