/*
 * Turns the text of an address box into addresses to send to, and keeps the list of recent To
 * texts. ResolveAddressField splits the text, sorts each item by the characters in it, then passes
 * addresses through, expands groups and looks names and aliases up in the book; an item not found
 * is asked for and stored. Each lookup reads address.bok afresh, so an entry stored for one item
 * can serve a later one. The recent list is separate and lives in the settings under the current
 * user's section.
 */
#include "addressbook/Recipients.h"

#include "core/Session.h"
#include "core/UserPrompts.h"

namespace torvel {

namespace {

const QString kApp = QStringLiteral("TORVEL");
constexpr int kRecentCount = 10;

QString AddressesSection(const Session& s) { return s.CurrentUser + QStringLiteral("\\ADDRESSES"); }

enum class ItemKind { Address, Group, Name, Alias };

ItemKind KindOf(const QString& item) {
  if (item.indexOf(QLatin1Char('@')) >= 1) return ItemKind::Address;
  if (item.contains(QLatin1Char('#'))) return ItemKind::Group;
  if (item.indexOf(QLatin1Char(' ')) >= 1) return ItemKind::Name;
  return ItemKind::Alias;
}

void ReportBookError(UserPrompts& prompts, const QString& error) {
  prompts.MsgBox(QStringLiteral("The address book cannot be read.\r\n") + error,
                 QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Stop);
}

}  // namespace

QStringList SplitAddressItems(const QString& text) {
  QStringList items;
  QString current;
  bool quoted = false;
  int angle = 0;
  auto flush = [&] {
    const QString item = current.trimmed();
    if (!item.isEmpty()) items << item;
    current.clear();
  };
  for (QChar c : text) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    else if (!quoted && c == QLatin1Char('<')) ++angle;
    else if (!quoted && c == QLatin1Char('>') && angle > 0) --angle;
    else if (!quoted && angle == 0 && c == QLatin1Char(',')) {
      flush();
      continue;
    }
    current += c;
  }
  flush();
  return items;
}

std::optional<QString> ResolveAddressField(Session& s, UserPrompts& prompts, const QString& text,
                                           QString* unknownItem) {
  const QStringList items = SplitAddressItems(text);
  QStringList out;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QString& item = items.at(i);
    const bool last = i == items.size() - 1;
    QString error;
    const ItemKind kind = KindOf(item);
    if (kind == ItemKind::Address) {
      out << item;
      continue;
    }
    if (kind == ItemKind::Group) {
      const QString members = ExpandGroup(s, item, &error);
      // Tested before the members, because an unreadable book also expands to "" and would pass
      // for a group without members.
      if (!error.isEmpty()) {
        ReportBookError(prompts, error);
        if (unknownItem) *unknownItem = item;
        return std::nullopt;
      }
      if (!members.isEmpty()) out << members;  // a group without members adds nothing
      continue;
    }
    bool found = false;
    AddressEntry entry = FindAddressEntry(
        s, item, kind == ItemKind::Name ? QStringLiteral("name") : QStringLiteral("alias"), &found, &error);
    // An unreadable book also leaves found false, so this test comes first; otherwise the user
    // would be asked to add an entry the book may already hold.
    if (!error.isEmpty()) {
      ReportBookError(prompts, error);
      if (unknownItem) *unknownItem = item;
      return std::nullopt;
    }
    if (!found) {
      const std::optional<AddressEntry> added = AddUnknownAddress(s, prompts, entry);
      if (!added) {
        if (unknownItem) *unknownItem = item;
        return std::nullopt;
      }
      // The answer is used without a second lookup, so the item resolves even when its alias was
      // changed in the window.
      entry = *added;
    }
    out << (last ? EntryRecipient(entry) : EntryAddress(entry));
  }
  return out.join(QLatin1Char(','));
}

QString UnresolvedRecipientText(const QString& item) {
  return QStringLiteral("Not sent: no address for \"%1\"").arg(item);
}

QString ExpandGroup(const Session& s, const QString& item, QString* error) {
  // Drops the leading "#", so "#Family" is compared as "Family" with the trimmed slots.
  const QString name = item.mid(1);
  const bool all = name.trimmed().toLower() == QLatin1String("all");
  QStringList members;
  for (const AddressEntry& e : ReadAddressBook(s, error)) {
    if (all || GroupSlots(e).contains(name))
      members << e.EntryName.trimmed() + QStringLiteral(" <") + EntryAddress(e) + QLatin1Char('>');
  }
  return members.join(QLatin1Char(','));
}

AddressEntry FindAddressEntry(const Session& s, const QString& item, const QString& kind, bool* found,
                              QString* error) {
  const QString wanted = item.trimmed();
  const bool byName = kind == QLatin1String("name");
  for (const AddressEntry& e : ReadAddressBook(s, error)) {
    if ((byName ? e.EntryName : e.EntryAlias).trimmed() == wanted) {
      if (found) *found = true;
      return e;
    }
  }
  if (found) *found = false;
  AddressEntry none;
  // With the domain left empty the window opens on "none@", which CheckAddressForm refuses until a
  // domain is typed.
  none.EntryUser = QStringLiteral("none");
  (byName ? none.EntryName : none.EntryAlias) = wanted;
  return none;
}

std::optional<AddressEntry> AddUnknownAddress(const Session& s, UserPrompts& prompts,
                                              const AddressEntry& notFound) {
  AddressForm form = FormFromEntry(notFound);
  for (;;) {
    const std::optional<AddressForm> answer = prompts.AddAddress(form);
    if (!answer) return std::nullopt;
    const QString problem = CheckAddressForm(*answer);
    if (!problem.isEmpty()) {
      // The window checks before it closes; this guards any other way of answering.
      prompts.MsgBox(problem, QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
      // The refused answer becomes the next starting form, so the user corrects it instead of
      // typing it again.
      form = *answer;
      continue;
    }
    const AddressEntry entry = EntryFromForm(*answer);
    QString error;
    if (!AddOrReplaceEntry(s, entry, &error))
      prompts.MsgBox(QStringLiteral("The address could not be stored in the address book.\r\n") + error,
                     QStringLiteral("TORVEL Error"), Buttons::OK, Icon::Exclamation);
    return entry;
  }
}

QStringList LoadRecentAddresses(const Session& s) {
  QStringList items;
  for (int i = 1; i <= kRecentCount; ++i)
    items << s.Store.Read(kApp, AddressesSection(s), QStringLiteral("Address%1").arg(i), QString());
  return items;
}

void SaveRecentAddresses(Session& s, const QStringList& toItems, const QString& toText) {
  const QString section = AddressesSection(s);
  auto key = [](int i) { return QStringLiteral("Address%1").arg(i); };
  const QStringList items = toItems.mid(0, kRecentCount);
  QList<SettingsStore::Entry> entries;
  const QString to = toText.trimmed();
  if (to.isEmpty()) {
    for (int i = 0; i < items.size(); ++i) entries << SettingsStore::Entry{section, key(i + 1), items.at(i).trimmed()};
  } else {
    // Key 1 is reserved for the new text, so the kept items start at 2. With items A, B, C and the
    // text B, A goes to 2, C to 3 and B to 1. From ten items without the text, the first nine fill
    // 2 to 10 and the tenth is dropped.
    int k = 1;
    for (const QString& item : items) {
      if (item.trimmed() == to) continue;
      if (++k > kRecentCount) break;
      entries << SettingsStore::Entry{section, key(k), item.trimmed()};
    }
    entries << SettingsStore::Entry{section, key(1), to};
  }
  s.Store.WriteAll(kApp, entries);
}

}  // namespace torvel
