#include "contacts/AddressBookIndex.h"

#include <algorithm>
#include <cstring>

namespace {

// Separates the properties of a card (and the cards): it is no character of
// a search word, so a hit never runs from one property into the next.
constexpr char kSeparator = '\x1f';

// Up to this many cards change one by one; more are sorted in at once.
constexpr size_t kFewChanges = 64;

// The unused text is dropped once it is this large and half of the buffer.
constexpr size_t kCompactAbove = 64 * 1024;

int digitOf(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9' ? c.unicode() - u'0' : -1;
}

int digitOf(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

} // namespace

QString AddressBookIndex::foldedText(QStringView text)
{
    return text.toString().toCaseFolded();
}

std::string AddressBookIndex::searchedText(const VCardRecord& record)
{
    std::string text;
    auto append = [&text](const QString& value) {
        if (value.isEmpty())
            return;
        // Plain ASCII folds to lower case (most names and every address).
        const bool ascii = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            for (const QChar c : value)
                text.push_back(char(c.unicode() >= 'A' && c.unicode() <= 'Z' ? c.unicode() + 32 : c.unicode()));
        } else {
            AddressBookCard::appendUtf8(text, foldedText(value));
        }
        text.push_back(kSeparator);
    };
    for (const QString* value : { &record.title, &record.firstName, &record.middleName, &record.lastName,
             &record.suffix, &record.nickname, &record.maidenName, &record.organisation })
        append(*value);
    for (const QString& email : record.emailAddresses)
        append(email);
    // A card with only FN (no N) is found by the name it shows.
    if (record.title.isEmpty() && record.firstName.isEmpty() && record.middleName.isEmpty()
        && record.lastName.isEmpty() && record.suffix.isEmpty())
        append(record.fullName());
    return text;
}

// The digits from the last one backwards, one per four bits (digit + 1, so
// that 0 ends the number), the last digit in the highest bits: numbers that
// end alike sort together.
template<typename Digits>
AddressBookIndex::NumberKey AddressBookIndex::keyOf(const Digits& number, int* digitCount)
{
    NumberKey key;
    int count = 0;
    for (qsizetype i = qsizetype(number.size()) - 1; i >= 0 && count < kKeyDigits; --i) {
        const int digit = digitOf(number[i]);
        if (digit < 0)
            continue;
        const int shift = 60 - 4 * (count % 16);
        (count < 16 ? key.high : key.low) |= quint64(digit + 1) << shift;
        ++count;
    }
    if (digitCount)
        *digitCount = count;
    return key;
}

void AddressBookIndex::clear()
{
    m_numbers.clear();
    m_text.clear();
    m_textEntries.clear();
    m_textEntryOfId.clear();
    m_unusedText = 0;
}

void AddressBookIndex::apply(const std::vector<Removal>& removals, const std::vector<Addition>& additions)
{
    if (removals.size() + additions.size() <= kFewChanges) {
        for (const Removal& removal : removals)
            removeOne(removal);
        for (const Addition& addition : additions)
            addOne(addition);
    } else {
        std::vector<bool> removed;
        for (const Removal& removal : removals) {
            if (size_t(removal.id) >= removed.size())
                removed.resize(size_t(removal.id) + 1);
            removed[size_t(removal.id)] = true;
            appendText(removal.id, {});
        }
        std::erase_if(m_numbers,
            [&removed](const NumberEntry& entry) { return size_t(entry.id) < removed.size() && removed[size_t(entry.id)]; });
        for (const Addition& addition : additions) {
            for (quint32 i = 0; i < addition.card->phoneCount(); ++i) {
                int digits = 0;
                const NumberKey key = keyOf(addition.card->phoneNumber(i), &digits);
                if (digits > 0)
                    m_numbers.push_back({ key, addition.id });
            }
            appendText(addition.id, addition.searchedText);
        }
        std::sort(m_numbers.begin(), m_numbers.end());
    }
    if (m_unusedText > kCompactAbove && m_unusedText * 2 > m_text.size())
        compactText();
}

void AddressBookIndex::removeOne(const Removal& removal)
{
    for (quint32 i = 0; i < removal.card->phoneCount(); ++i) {
        int digits = 0;
        const NumberEntry entry { keyOf(removal.card->phoneNumber(i), &digits), removal.id };
        const auto at = std::lower_bound(m_numbers.begin(), m_numbers.end(), entry);
        if (digits > 0 && at != m_numbers.end() && *at == entry)
            m_numbers.erase(at);
    }
    appendText(removal.id, {});
}

void AddressBookIndex::addOne(const Addition& addition)
{
    for (quint32 i = 0; i < addition.card->phoneCount(); ++i) {
        int digits = 0;
        const NumberEntry entry { keyOf(addition.card->phoneNumber(i), &digits), addition.id };
        if (digits > 0)
            m_numbers.insert(std::upper_bound(m_numbers.begin(), m_numbers.end(), entry), entry);
    }
    appendText(addition.id, addition.searchedText);
}

// Gives the card a new text at the end of the buffer; the old one (if any)
// is left unused. An empty text only removes the old one.
void AddressBookIndex::appendText(int id, std::string_view text)
{
    if (size_t(id) >= m_textEntryOfId.size())
        m_textEntryOfId.resize(size_t(id) + 1, -1);
    int& entryIndex = m_textEntryOfId[size_t(id)];
    if (entryIndex >= 0) {
        TextEntry& old = m_textEntries[size_t(entryIndex)];
        const size_t end = size_t(entryIndex) + 1 < m_textEntries.size() ? m_textEntries[size_t(entryIndex) + 1].start
                                                                         : m_text.size();
        m_unusedText += end - old.start;
        old.id = -1;
        entryIndex = -1;
    }
    if (text.empty())
        return;
    entryIndex = int(m_textEntries.size());
    m_textEntries.push_back({ m_text.size(), id });
    m_text.append(text);
}

void AddressBookIndex::compactText()
{
    std::string text;
    text.reserve(m_text.size() - m_unusedText);
    std::vector<TextEntry> entries;
    for (size_t i = 0; i < m_textEntries.size(); ++i) {
        const TextEntry& entry = m_textEntries[i];
        if (entry.id < 0)
            continue;
        const size_t end = i + 1 < m_textEntries.size() ? m_textEntries[i + 1].start : m_text.size();
        m_textEntryOfId[size_t(entry.id)] = int(entries.size());
        entries.push_back({ text.size(), entry.id });
        text.append(m_text, entry.start, end - entry.start);
    }
    m_text = std::move(text);
    m_textEntries = std::move(entries);
    m_unusedText = 0;
}

QList<int> AddressBookIndex::recordsWithNumberSuffix(QStringView digits) const
{
    QList<int> result;
    int count = 0;
    const NumberKey key = keyOf(digits, &count);
    if (count == 0)
        return result;
    // Every number whose first `count` reversed digits are those of the key.
    NumberKey last = key;
    if (count < 16)
        last.high |= (quint64(1) << (64 - 4 * count)) - 1;
    if (count <= 16)
        last.low = ~quint64(0);
    else if (count < 32)
        last.low |= (quint64(1) << (64 - 4 * (count - 16))) - 1;
    auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), NumberEntry { key, -1 });
    for (; it != m_numbers.end() && it->key <= last; ++it)
        result.append(it->id);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

QList<int> AddressBookIndex::recordsMatchingWords(const QStringList& words) const
{
    std::vector<std::string> folded;
    for (const QString& word : words) {
        QString clean = foldedText(word);
        clean.remove(QLatin1Char(kSeparator));
        if (!clean.isEmpty())
            folded.push_back(clean.toStdString());
    }
    QList<int> result;
    if (folded.empty())
        return result;
    // The longest word has the fewest hits; the others are checked per card.
    std::sort(folded.begin(), folded.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    const std::string_view text(m_text);
    size_t position = 0;
    while (position < text.size()) {
        const void* hit
            = memmem(text.data() + position, text.size() - position, folded[0].data(), folded[0].size());
        if (!hit)
            break;
        const size_t offset = size_t(static_cast<const char*>(hit) - text.data());
        const auto next = std::upper_bound(m_textEntries.begin(), m_textEntries.end(), offset,
            [](size_t at, const TextEntry& entry) { return at < entry.start; });
        const TextEntry& entry = *(next - 1);
        const size_t end = next == m_textEntries.end() ? text.size() : next->start;
        const std::string_view card = text.substr(entry.start, end - entry.start);
        bool all = entry.id >= 0;
        for (size_t w = 1; all && w < folded.size(); ++w)
            all = card.find(folded[w]) != std::string_view::npos;
        if (all)
            result.append(entry.id);
        position = end;
    }
    return result;
}
