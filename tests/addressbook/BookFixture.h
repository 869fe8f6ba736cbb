#pragma once
// A logged-in user with an empty mail directory, and address book entries written
// and read by hand.
#include <QDir>

#include "addressbook/AddressBook.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "common/TestMain.h"
#include "core/Session.h"

namespace torvel::test {

struct BookFixture {
  Session session;
  ScriptedPrompts prompts;

  BookFixture() {
    ResetHome();
    session.CurrentUser = QStringLiteral("tester");
    session.Authenticated = QStringLiteral("True");
    QDir().mkpath(session.UserMailDir());
  }
  QString BookPath() const { return session.UserMailDir() + QStringLiteral("/address.bok"); }
};

// An entry as the add-address window would give it.
inline AddressEntry Entry(const QString& address, const QString& name, const QString& alias = QString(),
                          const QString& groups = QString()) {
  return EntryFromForm(AddressForm{address, name, alias, groups});
}

inline QByteArray Encode(const QList<AddressEntry>& entries) {
  QByteArray b;
  for (const AddressEntry& e : entries) b += EncodeAddressEntry(e);
  return b;
}

inline QStringList Addresses(const QList<AddressEntry>& entries) {
  QStringList out;
  for (const AddressEntry& e : entries) out << EntryAddress(e);
  return out;
}

}  // namespace torvel::test
