/*
 * Keeps a user's address book as a file of fixed-size Windows-1252 records, and the user's group
 * names in the settings store. Text from a form should pass CheckAddressForm before EntryFromForm
 * splits it into fields and AddOrReplaceEntry writes it. Changes read the whole book, build a new
 * copy in memory and rewrite the file, so a failed read must end the change. An entry is
 * identified by its address, while its place in the book comes from its name.
 */
#include "addressbook/AddressBook.h"

#include "core/Session.h"
#include "store/RecordFile.h"
#include "util/Cp1252.h"
#include "util/SafeFile.h"

namespace torvel {

namespace {

// Each offset is the sum of the widths before it: user 20 bytes, domain 30, alias 30, name 30,
// then the groups at 110. A change of width or field order has to be made here and in
// EncodeAddressEntry together.
constexpr int kOffUser = 0, kOffDomain = 20, kOffAlias = 50, kOffName = 80, kOffGroup = 110;
const QString kApp = QStringLiteral("TORVEL");

QString GroupsSection(const Session& s) { return s.CurrentUser + QStringLiteral("\\GROUPS"); }

// The book as a record file; a rewrite goes through the safe-write helper's scratch
// file and keeps the book's mode.
RecordFile BookFile(const Session& session) { return RecordFile(AddressBookPath(session), kAddressEntrySize); }

// A user name of blanks counts as no user. The error pointer may be null.
bool NeedUser(const Session& session, QString* error) {
  if (!session.CurrentUser.trimmed().isEmpty()) return true;
  if (error) *error = QStringLiteral("No user is logged in.");
  return false;
}

// The text survives a trip through Windows-1252 unchanged.
bool FitsCp1252(const QString& text) { return FromCp1252(ToCp1252(text)) == text; }

}  // namespace

QByteArray EncodeAddressEntry(const AddressEntry& e) {
  QByteArray b;
  b.reserve(kAddressEntrySize);
  b += ToCp1252Field(e.EntryUser, kEntryUserWidth);
  b += ToCp1252Field(e.EntryDomain, kEntryDomainWidth);
  b += ToCp1252Field(e.EntryAlias, kEntryAliasWidth);
  b += ToCp1252Field(e.EntryName, kEntryNameWidth);
  b += ToCp1252Field(e.EntryGroup, kEntryGroupWidth);
  return b;
}

// The caller must supply at least kAddressEntrySize bytes, as no length is passed or checked.
AddressEntry DecodeAddressEntry(const char* d) {
  AddressEntry e;
  e.EntryUser = FromCp1252Field(d + kOffUser, kEntryUserWidth);
  e.EntryDomain = FromCp1252Field(d + kOffDomain, kEntryDomainWidth);
  e.EntryAlias = FromCp1252Field(d + kOffAlias, kEntryAliasWidth);
  e.EntryName = FromCp1252Field(d + kOffName, kEntryNameWidth);
  // Groups are found by position, so leading blanks matter here: they stand for an empty first
  // slot.
  e.EntryGroup = FromCp1252(QByteArray(d + kOffGroup, kEntryGroupWidth));
  return e;
}

QString EntryAddress(const AddressEntry& e) {
  return e.EntryUser.trimmed() + QLatin1Char('@') + e.EntryDomain.trimmed();
}

QStringList GroupSlots(const AddressEntry& e) {
  // Padding and cutting to the exact width means every slot can be taken by position, even from a
  // short group text.
  const QString g = e.EntryGroup.leftJustified(kEntryGroupWidth, QLatin1Char(' '), true);
  QStringList slots;
  for (int i = 0; i < kGroupSlots; ++i) slots << g.mid(i * kGroupSlotWidth, kGroupSlotWidth).trimmed();
  return slots;
}

// Empty slots are skipped, so the text doesn't show positions: slots A, empty, B give "A;B;".
QString GroupColumnText(const AddressEntry& e) {
  QString out;
  for (const QString& slot : GroupSlots(e))
    if (!slot.isEmpty()) out += slot + QLatin1Char(';');
  return out;
}

QStringList GroupTextNames(const QString& groupText) {
  // Every ";" separates, also one at the start or right after another: its empty
  // name takes an empty slot, so a name after it is still found by "#" and its name.
  QStringList names;
  for (const QString& name : groupText.split(QLatin1Char(';'))) names << name.trimmed();
  return names;
}

// The position of a name in the text decides its slot: "A;;B" puts A in the first slot and B in
// the third. Names longer than a slot are cut, and so is anything past the group field's width.
QString GroupTextToSlots(const QString& groupText) {
  QString out;
  for (const QString& name : GroupTextNames(groupText))
    out += name.leftJustified(kGroupSlotWidth, QLatin1Char(' '), true);
  return out.leftJustified(kEntryGroupWidth, QLatin1Char(' '), true);
}

QString EntryRecipient(const AddressEntry& e) {
  const QString name = e.EntryName.trimmed();
  return name.isEmpty() ? EntryAddress(e) : name + QStringLiteral(" <") + EntryAddress(e) + QLatin1Char('>');
}

QString AppendRecipient(const QString& boxText, const QString& item) {
  return boxText.isEmpty() ? item : boxText + QStringLiteral(", ") + item;
}

QString AddressBookPath(const Session& session) {
  const QString dir = session.UserMailDir();
  return dir + QLatin1Char('/') + MatchNameNoCase(dir, kAddressBookFileName);
}

// Only the error text can tell a failed read from an empty book. It is cleared first so that an
// old message isn't taken for a new failure.
QList<AddressEntry> ReadAddressBook(const Session& session, QString* error) {
  if (error) error->clear();
  const RecordFile book = BookFile(session);
  QByteArray all;
  book.Read(&all, error);
  return book.Decode<AddressEntry>(all, &DecodeAddressEntry);
}

// Copies the book record by record and puts the new entry in once, at the first record with the
// same address or the first with a greater name, whichever comes first. The address comparison is
// case-sensitive.
bool AddOrReplaceEntry(const Session& session, const AddressEntry& entry, QString* error) {
  if (!NeedUser(session, error)) return false;
  const RecordFile book = BookFile(session);
  QByteArray all;
  if (!book.Read(&all, error)) return false;  // never rewrite a book that could not be read
  const QByteArray encoded = EncodeAddressEntry(entry);
  // Names are compared as encoded bytes, not by language rules, so "Zoe" sorts before "adam".
  const QByteArray newName = encoded.mid(kOffName, kEntryNameWidth);
  const QString address = EntryAddress(entry);
  QByteArray out;
  bool written = false;
  for (qsizetype i = 0; i < book.Count(all); ++i) {
    const QByteArray raw = book.Record(all, i);
    if (EntryAddress(DecodeAddressEntry(raw.constData())) == address) {
      if (!written) out += encoded;
      written = true;
      // The old record is not copied, which also removes further records with the same address.
      continue;
    }
    // The comparison is strict, so a new entry goes after existing ones with an equal name.
    if (!written && raw.mid(kOffName, kEntryNameWidth) > newName) {
      out += encoded;
      written = true;
    }
    out += raw;
  }
  // Reached with nothing written when the book is empty, or when no record matched or had a
  // greater name.
  if (!written) out += encoded;
  return book.Rewrite(out, error);
}

// Removes every record with this address. If none matches, the book is rewritten with the same
// records and the result is still that of the rewrite.
bool DeleteEntries(const Session& session, const QString& address, QString* error) {
  if (!NeedUser(session, error)) return false;
  const RecordFile book = BookFile(session);
  QByteArray all;
  if (!book.Read(&all, error)) return false;
  QByteArray out;
  for (qsizetype i = 0; i < book.Count(all); ++i)
    if (EntryAddress(DecodeAddressEntry(book.At(all, i))) != address) out += book.Record(all, i);
  return book.Rewrite(out, error);
}

QString CheckAddressForm(const AddressForm& f) {
  const qsizetype at = f.Address.indexOf(QLatin1Char('@'));
  // A position below 1 covers both a missing "@" (-1) and one at the start (0); the second test
  // catches one at the end. For "a@" the position is 1 and the size 2, so it is refused.
  if (at < 1 || at == f.Address.size() - 1) return QStringLiteral("E-Mail address is invalid");
  const QString user = f.Address.left(at), domain = f.Address.mid(at + 1);
  if (user.size() > kEntryUserWidth)
    return QStringLiteral("The part before \"@\" may hold at most %1 characters").arg(kEntryUserWidth);
  if (domain.size() > kEntryDomainWidth)
    return QStringLiteral("The part after \"@\" may hold at most %1 characters").arg(kEntryDomainWidth);
  if (f.Name.size() > kEntryNameWidth)
    return QStringLiteral("The name may hold at most %1 characters").arg(kEntryNameWidth);
  if (f.Alias.size() > kEntryAliasWidth)
    return QStringLiteral("The alias may hold at most %1 characters").arg(kEntryAliasWidth);
  const QStringList groups = GroupTextNames(f.Group);
  for (const QString& g : groups)
    if (g.size() > kGroupSlotWidth)
      return QStringLiteral("Group \"%1\" is longer than %2 characters").arg(g).arg(kGroupSlotWidth);
  if (groups.size() > kGroupSlots)
    return QStringLiteral("An entry can belong to at most %1 groups").arg(kGroupSlots);
  for (const QString& t : {f.Address, f.Name, f.Alias, f.Group})
    if (!FitsCp1252(t)) return QStringLiteral("\"%1\" has characters the address book cannot hold").arg(t);
  return QString();
}

// Does no checking: without an "@" the whole address becomes the user part and the domain stays
// empty.
AddressEntry EntryFromForm(const AddressForm& f) {
  AddressEntry e;
  const qsizetype at = f.Address.indexOf(QLatin1Char('@'));
  e.EntryUser = at < 0 ? f.Address : f.Address.left(at);
  e.EntryDomain = at < 0 ? QString() : f.Address.mid(at + 1);
  e.EntryName = f.Name;
  e.EntryAlias = f.Alias;
  e.EntryGroup = GroupTextToSlots(f.Group);
  return e;
}

AddressForm FormFromEntry(const AddressEntry& e) {
  return AddressForm{EntryAddress(e), e.EntryName.trimmed(), e.EntryAlias.trimmed(), GroupColumnText(e)};
}

QStringList ReadGroupNames(const Session& s) {
  // A missing or unreadable count becomes 0 and gives an empty list.
  const int n = s.Store.Read(kApp, GroupsSection(s), QStringLiteral("Number of Groups"), QStringLiteral("0"))
                    .trimmed()
                    .toInt();
  QStringList names;
  for (int i = 1; i <= n; ++i)
    names << s.Store.Read(kApp, GroupsSection(s), QStringLiteral("Group%1").arg(i), QStringLiteral("<none>"));
  return names;
}

void WriteGroupNames(Session& s, const QStringList& names) {
  QList<SettingsStore::Entry> entries;
  for (int i = 0; i < names.size(); ++i)
    entries << SettingsStore::Entry{GroupsSection(s), QStringLiteral("Group%1").arg(i + 1), names.at(i)};
  // The count limits what ReadGroupNames reads, so higher-numbered names left from a longer list
  // are ignored.
  entries << SettingsStore::Entry{GroupsSection(s), QStringLiteral("Number of Groups"),
                                  QString::number(names.size())};
  s.Store.WriteAll(kApp, entries);
}

QString CheckGroupNames(const QStringList& names) {
  // Measured after trimming, because blanks around a name are not kept in an entry's slots either.
  for (const QString& n : names)
    if (n.trimmed().size() > kGroupSlotWidth)
      return QStringLiteral("The group name \"%1\" is longer than %2 characters.\r\n"
                            "An address book entry keeps at most %2 characters of a group name.")
          .arg(n.trimmed())
          .arg(kGroupSlotWidth);
  return QString();
}

}  // namespace torvel
