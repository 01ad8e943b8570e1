#pragma once

// The search indexes over the cards of the address book, by card id (the
// store's small, dense numbers):
// - numbers: the digits of every number, reversed and packed, sorted, so
//   that all numbers ending with some digits form one range found by binary
//   search;
// - text: the searched properties of every card, case-folded, in one buffer,
//   so that "contains" for a word is one memmem over a few megabytes instead
//   of a comparison per card and property.
// Cards come and go one by one (a changed file) or in bulk (a reading of the
// folders); a few changes are placed where they belong, many are appended
// and sorted once. The text of a removed card stays in the buffer, unused,
// until the unused part is as large as the rest.

#include "contacts/AddressBookCard.h"
#include "contacts/VCardRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AddressBookIndex
{
public:
    // Numbers are told apart by their last this many digits; the caller
    // checks longer suffixes itself.
    static constexpr int kKeyDigits = 32;

    struct Addition
    {
        int id;
        const AddressBookCard* card;
        std::string_view searchedText;
    };
    struct Removal
    {
        int id;
        const AddressBookCard* card;
    };

    void clear();
    void apply(const std::vector<Removal>& removals, const std::vector<Addition>& additions);

    // Ids of the cards with a number whose digits end with the given digits
    // (only the last kKeyDigits compared), ascending, each once. Empty digits
    // find nothing.
    QList<int> recordsWithNumberSuffix(QStringView digits) const;
    // Ids of the cards in which every word is contained, case-insensitively,
    // in one of the searched properties, each once. No words find nothing.
    QList<int> recordsMatchingWords(const QStringList& words) const;

    // The properties searched by typed search, case-folded.
    static QString foldedText(QStringView text);
    // The searched properties of a record, case-folded, each followed by a
    // separator: what the text index holds for the card.
    static std::string searchedText(const VCardRecord& record);

private:
    struct NumberKey
    {
        quint64 high = 0;
        quint64 low = 0;
        auto operator<=>(const NumberKey&) const = default;
    };
    struct NumberEntry
    {
        NumberKey key;
        int id;
        auto operator<=>(const NumberEntry&) const = default;
    };
    struct TextEntry
    {
        size_t start;
        int id; // -1: removed
    };
    template<typename Digits>
    static NumberKey keyOf(const Digits& number, int* digitCount = nullptr);

    void removeOne(const Removal& removal);
    void addOne(const Addition& addition);
    void appendText(int id, std::string_view text);
    void compactText();

    std::vector<NumberEntry> m_numbers;
    std::string m_text;
    std::vector<TextEntry> m_textEntries;
    std::vector<int> m_textEntryOfId;
    size_t m_unusedText = 0;
};
