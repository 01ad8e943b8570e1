#pragma once

// The search indexes over the cards of the address book:
// - numbers: the digits of every number, reversed and sorted, so that all
//   numbers ending with some digits form one range found by binary search;
// - text: the searched properties of every card, case-folded, in one buffer,
//   so that "contains" for a word is one memmem over a few megabytes instead
//   of a comparison per card and property.

#include "contacts/VCardRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AddressBookIndex
{
public:
    // records must outlive the index (the index keeps positions only).
    void rebuild(const std::vector<const VCardRecord*>& records);

    // Cards with a number whose digits end with the given digits, in card
    // order, each once. Empty digits find nothing.
    QList<int> recordsWithNumberSuffix(QStringView digits) const;
    // Cards in which every word is contained, case-insensitively, in one of
    // the searched properties. No words find nothing.
    QList<int> recordsMatchingWords(const QStringList& words) const;

    // The properties searched by typed search, case-folded.
    static QString foldedText(QStringView text);

private:
    std::vector<std::pair<std::string, int>> m_numbers;
    std::string m_text;
    std::vector<size_t> m_textStarts;
};
