#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "addressbook/AddressBook.h"

namespace torvel {

class Session;
class UserPrompts;

// The items of an address box: the text split at its commas, each item trimmed of
// blanks. A comma inside a quoted display name or inside angle brackets
// ("Doe, Jane" <jane@x.org>) does not split, and empty items (a comma at the start or
// end, two commas in a row) are dropped.
QStringList SplitAddressItems(const QString& text);

// Resolves the text of one address box (To, CC or BCC) into the comma-separated list
// the transport sends to, joined by "," without blanks:
//  - an item with an "@" after its first character is an address and stays as typed;
//  - otherwise an item with a "#" is a group (ExpandGroup);
//  - otherwise an item with a blank is a personal name, anything else an alias, looked
//    up in address.bok (FindAddressEntry); one not in the book is asked for
//    (AddUnknownAddress) and stored. It becomes the entry's bare address, except as the
//    last item, where it becomes the name, " <", the address and ">" when the entry
//    has a name.
// An empty box gives "". nullopt means the send must stop: the user cancelled the
// add-address window, or the book could not be read (the user has been told); then
// *unknownItem is the item that could not be resolved.
std::optional<QString> ResolveAddressField(Session& s, UserPrompts& prompts, const QString& text,
                                           QString* unknownItem = nullptr);

// The status text for a send stopped on the item ResolveAddressField names.
QString UnresolvedRecipientText(const QString& item);

// The members of a group item ("#" and the group's name): each entry that carries
// the name in one of its slots (exact letter case), or every entry when the name,
// trimmed, is "all" in any letter case; in file order, each as its trimmed name,
// " <", its address and ">", joined by ",". No member gives "".
QString ExpandGroup(const Session& s, const QString& item, QString* error = nullptr);

// The first entry whose trimmed alias (kind "alias") or name (kind "name") equals the
// item trimmed, exactly. Not found: *found is false and the entry returned is the
// not-found entry: EntryUser "none", the item trimmed as its alias or name, the rest
// empty. A missing book is empty; one that cannot be read sets *error.
AddressEntry FindAddressEntry(const Session& s, const QString& item, const QString& kind,
                              bool* found = nullptr, QString* error = nullptr);

// Asks for the address of a not-found entry through the add-address window, filled
// with "none@", the entry's name, alias and groups. Saved: the entry built from the
// window, stored with AddOrReplaceEntry (when the book cannot be written the user is
// told and the entry is still returned, so the send goes on). nullopt when cancelled.
std::optional<AddressEntry> AddUnknownAddress(const Session& s, UserPrompts& prompts,
                                              const AddressEntry& notFound);

// The recent To texts: "\ADDRESSES" keys "Address1" (most recent) to "Address10",
// always ten items, empty where unset.
QStringList LoadRecentAddresses(const Session& s);
// Stores toText at the head of the recent list. toItems are the To box's drop-down
// items (the list as loaded); an item equal to toText (trimmed) is not kept twice. An
// empty toText writes the items back unchanged.
void SaveRecentAddresses(Session& s, const QStringList& toItems, const QString& toText);

}  // namespace torvel
