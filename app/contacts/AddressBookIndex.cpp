#include "contacts/AddressBookIndex.h"

#include <algorithm>
#include <cstring>

namespace {

// Separates the properties of a card (and the cards): it is no character of
// a search word, so a hit never runs from one property into the next.
constexpr char kSeparator = '\x1f';

std::string reversedDigits(QStringView number)
{
    std::string digits;
    for (qsizetype i = number.size() - 1; i >= 0; --i) {
        const char16_t c = number.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            digits.push_back(char(c));
    }
    return digits;
}

void appendSearchedProperties(std::string& text, const VCardRecord& record)
{
    auto append = [&text](const QString& value) {
        if (value.isEmpty())
            return;
        text += AddressBookIndex::foldedText(value).toStdString();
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
}

} // namespace

QString AddressBookIndex::foldedText(QStringView text)
{
    return text.toString().toCaseFolded();
}

void AddressBookIndex::rebuild(const std::vector<const VCardRecord*>& records)
{
    m_numbers.clear();
    m_text.clear();
    m_textStarts.clear();
    m_textStarts.reserve(records.size() + 1);
    for (size_t index = 0; index < records.size(); ++index) {
        const VCardRecord& record = *records[index];
        for (const VCardPhone& phone : record.phones) {
            std::string digits = reversedDigits(phone.number);
            if (!digits.empty())
                m_numbers.emplace_back(std::move(digits), int(index));
        }
        m_textStarts.push_back(m_text.size());
        appendSearchedProperties(m_text, record);
    }
    m_textStarts.push_back(m_text.size());
    std::sort(m_numbers.begin(), m_numbers.end());
    m_numbers.shrink_to_fit();
    m_text.shrink_to_fit();
}

QList<int> AddressBookIndex::recordsWithNumberSuffix(QStringView digits) const
{
    const std::string key = reversedDigits(digits);
    QList<int> result;
    if (key.empty())
        return result;
    auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), key,
        [](const std::pair<std::string, int>& entry, const std::string& k) { return entry.first < k; });
    for (; it != m_numbers.end() && std::string_view(it->first).starts_with(key); ++it)
        result.append(it->second);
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
        const auto next = std::upper_bound(m_textStarts.begin(), m_textStarts.end(), offset);
        const int record = int(next - m_textStarts.begin()) - 1;
        const std::string_view card = text.substr(*(next - 1), *next - *(next - 1));
        bool all = true;
        for (size_t w = 1; all && w < folded.size(); ++w)
            all = card.find(folded[w]) != std::string_view::npos;
        if (all)
            result.append(record);
        position = *next;
    }
    return result;
}
