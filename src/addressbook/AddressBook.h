#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/UserPrompts.h"

namespace torvel {

class Session;

// One entry of address.bok: 210 bytes, text in Windows-1252, left-justified and
// blank-padded to the field width, no header and no separator between entries.
//
//   offset size field
//        0   20 EntryUser    the address before its first "@"
//       20   30 EntryDomain  the address after it
//       50   30 EntryAlias   a short word typed in an address box instead of the address
//       80   30 EntryName    personal name
//      110  100 EntryGroup   ten slots of 10 characters, one group name each or blanks
//
// The four text fields are trimmed of blanks when decoded. EntryGroup is kept as its
// 100 characters, untrimmed, because the slots are found by position (an empty first
// slot is blanks).
struct AddressEntry {
  QString EntryUser;
  QString EntryDomain;
  QString EntryAlias;
  QString EntryName;
  QString EntryGroup;

  bool operator==(const AddressEntry& o) const = default;
};

inline constexpr int kAddressEntrySize = 210;
inline constexpr int kEntryUserWidth = 20;
inline constexpr int kEntryDomainWidth = 30;
inline constexpr int kEntryAliasWidth = 30;
inline constexpr int kEntryNameWidth = 30;
inline constexpr int kGroupSlotWidth = 10;
inline constexpr int kGroupSlots = 10;
inline constexpr int kEntryGroupWidth = kGroupSlotWidth * kGroupSlots;
inline const QString kAddressBookFileName = QStringLiteral("address.bok");

QByteArray EncodeAddressEntry(const AddressEntry& entry);
// Decodes 210 bytes (data must hold at least kAddressEntrySize bytes).
AddressEntry DecodeAddressEntry(const char* data);

// The entry's address: EntryUser, "@", EntryDomain, each trimmed.
QString EntryAddress(const AddressEntry& entry);
// The ten group slots, each trimmed (empty for a blank slot).
QStringList GroupSlots(const AddressEntry& entry);
// The grid's Group column: each non-empty slot followed by ";" ("Family;Work;").
QString GroupColumnText(const AddressEntry& entry);
// A group text of names separated by ";" as the 100 characters of EntryGroup: each
// name trimmed, in its own slot, padded with blanks. A text ending in ";" ends with an
// empty slot. Names longer than a slot are cut here; the add-address window refuses
// them before it comes to that (see CheckAddressForm).
QString GroupTextToSlots(const QString& groupText);
// The names of a group text, trimmed, one per slot as GroupTextToSlots lays them out.
QStringList GroupTextNames(const QString& groupText);

// The recipient a chosen entry becomes: its name, " <", its address and ">", or the
// address alone when it has no name.
QString EntryRecipient(const AddressEntry& entry);
// An address box's text with one more recipient: the item alone when the box is
// empty, else its text, ", " and the item.
QString AppendRecipient(const QString& boxText, const QString& item);

// The path of address.bok in the user's mail directory (letter case ignored).
QString AddressBookPath(const Session& session);

// Every whole entry of address.bok in file order (a trailing partial entry is
// ignored). A missing file is an empty book and no error; a file that exists but
// cannot be read gives no entries and sets *error.
QList<AddressEntry> ReadAddressBook(const Session& session, QString* error = nullptr);

// Stores an entry. An entry with the same address is replaced in place (once, even if
// the book held the address twice) unless the new name sorts before an earlier
// entry's, where it moves; a new address goes before the first entry whose name sorts
// after it (the 30-byte name fields compared byte by byte), else at the end. The book
// is written whole through a scratch file and renamed over the old one; a book that
// cannot be read is never rewritten.
bool AddOrReplaceEntry(const Session& session, const AddressEntry& entry, QString* error = nullptr);

// Removes every entry whose address equals address exactly.
bool DeleteEntries(const Session& session, const QString& address, QString* error = nullptr);

// What the add-address window checks before it closes with Save: "" when the form can
// be stored as it stands, else the text to show. Nothing is ever cut or replaced: an
// address needs text before and after its first "@" that fits its fields (20 and 30
// characters), the name and the alias fit 30, each group name fits a slot and there
// are at most ten, and every text can be written in Windows-1252.
QString CheckAddressForm(const AddressForm& form);

// The entry a form describes: the address split at its first "@", the group text
// converted to slots.
AddressEntry EntryFromForm(const AddressForm& form);
// The form showing an entry (the group text as the grid shows it).
AddressForm FormFromEntry(const AddressEntry& entry);

// The group list of the current user ("\GROUPS": "Number of Groups" and "Group1"...;
// a missing name reads as "<none>").
QStringList ReadGroupNames(const Session& session);
void WriteGroupNames(Session& session, const QStringList& names);
// "" when every name fits a group slot, else the text that says which does not.
QString CheckGroupNames(const QStringList& names);

}  // namespace torvel
