/*
 * Packs one VCardRecord into a single heap block and reads it back: a Header with counts, flags
 * and photo location, then one end offset per field, then the UTF-8 text of all fields back to
 * back. Fields come in a fixed order: the fixed texts, the emails, a label and a number per phone,
 * the categories, the member UIDs. Each accessor finds a field's position from the header counts,
 * and record() rebuilds a VCardRecord from the block.
 */
#include "contacts/AddressBookCard.h"

#include <cstring>
#include <vector>

namespace {

constexpr quint32 kGroupFlag = 1;
constexpr quint32 kPhotoFlag = 2;

} // namespace

// Copies the leading ASCII run straight into space sized for the whole text, trims the rest, then
// encodes the remaining characters. Surrogate pairs are combined, and a lone surrogate becomes
// U+FFFD. Example: "é" (U+00E9) gives 0xC3 0xA9.
void AddressBookCard::appendUtf8(std::string& out, QStringView text)
{
    const size_t start = out.size();
    out.resize(start + size_t(text.size()));
    qsizetype ascii = 0;
    for (; ascii < text.size() && text[ascii].unicode() < 0x80; ++ascii)
        out[start + size_t(ascii)] = char(text[ascii].unicode());
    // Cuts the space reserved past the ASCII run, so the later characters are appended right after
    // it.
    out.resize(start + size_t(ascii));
    for (qsizetype i = ascii; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = QChar::ReplacementCharacter;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

AddressBookCard::AddressBookCard(const VCardRecord& record)
{
    std::string text;
    std::vector<quint32> ends;
    const auto add = [&](const QString& value) {
        appendUtf8(text, value);
        // Each field stores only its end offset; its start is the previous field's end. Example:
        // uid "ab" and an empty title give ends 2 and 2.
        ends.push_back(quint32(text.size()));
    };
    for (const QString* value : { &record.uid, &record.title, &record.firstName, &record.middleName,
             &record.lastName, &record.suffix, &record.formattedName, &record.nickname, &record.maidenName,
             &record.organisation })
        add(*value);
    for (const QString& email : record.emailAddresses)
        add(email);
    for (const VCardPhone& phone : record.phones) {
        add(phone.label);
        add(phone.number);
    }
    for (const QString& category : record.categories)
        add(category);
    for (const QString& member : record.memberUids)
        add(member);

    Header header;
    header.emails = quint32(record.emailAddresses.size());
    header.phones = quint32(record.phones.size());
    header.categories = quint32(record.categories.size());
    header.members = quint32(record.memberUids.size());
    // The photo flag is set for inline photo data or for a photo card index of at least zero.
    header.flags = (record.isGroup ? kGroupFlag : 0)
        | (!record.photo.isEmpty() || record.photoCard >= 0 ? kPhotoFlag : 0);
    header.photoCardOffset = quint32(record.photoCardOffset);
    header.photoCardLength = quint32(record.photoCardLength);
    const size_t endsSize = ends.size() * sizeof(quint32);
    // The block starts uninitialised; the three copies below fill every byte.
    m_data = std::make_unique_for_overwrite<char[]>(sizeof(Header) + endsSize + text.size());
    std::memcpy(m_data.get(), &header, sizeof(Header));
    std::memcpy(m_data.get() + sizeof(Header), ends.data(), endsSize);
    std::memcpy(m_data.get() + sizeof(Header) + endsSize, text.data(), text.size());
}

quint32 AddressBookCard::fieldCount() const
{
    const Header& h = header();
    return kFixedFieldCount + h.emails + 2 * h.phones + h.categories + h.members;
}

std::string_view AddressBookCard::field(quint32 index) const
{
    if (!m_data)
        return {};
    // Offsets are copied out with memcpy, because they sit in a byte buffer with no alignment for
    // quint32. Field 0 starts at offset 0.
    quint32 ends[2] = { 0, 0 };
    const char* endsStart = m_data.get() + sizeof(Header);
    if (index > 0)
        std::memcpy(&ends[0], endsStart + (index - 1) * sizeof(quint32), sizeof(quint32));
    std::memcpy(&ends[1], endsStart + index * sizeof(quint32), sizeof(quint32));
    // The text starts after all end offsets. Example: field 1 with ends 2 and 5 is the 3 bytes at
    // text + 2.
    const char* text = endsStart + fieldCount() * sizeof(quint32);
    return { text + ends[0], ends[1] - ends[0] };
}

QString AddressBookCard::text(quint32 index) const
{
    const std::string_view value = field(index);
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QStringList AddressBookCard::texts(quint32 first, quint32 count) const
{
    QStringList result;
    result.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        result.append(text(first + i));
    return result;
}

bool AddressBookCard::isGroup() const
{
    return m_data && (header().flags & kGroupFlag);
}

bool AddressBookCard::hasPhoto() const
{
    return m_data && (header().flags & kPhotoFlag);
}

QString AddressBookCard::formattedName() const
{
    return text(kFormattedName);
}

QStringList AddressBookCard::categories() const
{
    return m_data ? texts(firstCategory(), header().categories) : QStringList();
}

QStringList AddressBookCard::memberUids() const
{
    return m_data ? texts(firstMember(), header().members) : QStringList();
}

quint32 AddressBookCard::phoneCount() const
{
    return m_data ? header().phones : 0;
}

std::string_view AddressBookCard::phoneNumber(quint32 index) const
{
    // Phones are stored as label then number, so the number is the second of each pair.
    return field(firstPhone() + 2 * index + 1);
}

VCardRecord AddressBookCard::record() const
{
    VCardRecord record;
    if (!m_data)
        return record;
    QString* fixed[] = { &record.uid, &record.title, &record.firstName, &record.middleName, &record.lastName,
        &record.suffix, &record.formattedName, &record.nickname, &record.maidenName, &record.organisation };
    for (quint32 i = 0; i < kFixedFieldCount; ++i)
        *fixed[i] = text(i);
    const Header& h = header();
    record.emailAddresses = texts(firstEmail(), h.emails);
    record.phones.reserve(h.phones);
    for (quint32 i = 0; i < h.phones; ++i)
        record.phones.append({ text(firstPhone() + 2 * i), text(firstPhone() + 2 * i + 1) });
    record.categories = categories();
    record.memberUids = memberUids();
    record.isGroup = isGroup();
    return record;
}
