#pragma once

// One card as the address book keeps it in memory: the texts that searches
// and the display need (names, organisation, e-mail addresses, numbers with
// their labels, categories, group members, UID) as UTF-8 in one block, one
// allocation per card. A record with QStrings costs a few times more, and a
// book of 50,000 cards lives as long as the application. The picture stays
// in the card's file; hasPhoto() tells that there is one.

#include "contacts/VCardRecord.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class AddressBookCard
{
public:
    AddressBookCard() = default;
    // What the record holds, except the picture: a card has one when the
    // record has picture bytes or names its picture in the file.
    explicit AddressBookCard(const VCardRecord& record);

    bool isNull() const { return !m_data; }
    bool isGroup() const;
    bool hasPhoto() const;
    // Where the text of a card with a picture lies in its file.
    quint32 photoCardOffset() const { return m_data ? header().photoCardOffset : 0; }
    quint32 photoCardLength() const { return m_data ? header().photoCardLength : 0; }
    // The record again; a picture is left to the caller.
    VCardRecord record() const;

    std::string_view uid() const { return field(kUid); }
    QString formattedName() const;
    QStringList categories() const;
    QStringList memberUids() const;
    quint32 phoneCount() const;
    // The number as written in the card (UTF-8).
    std::string_view phoneNumber(quint32 index) const;

    // Appends the text as UTF-8 (a lone surrogate becomes U+FFFD, as
    // QString::toUtf8() writes it).
    static void appendUtf8(std::string& out, QStringView text);

private:
    enum FixedField : quint32 {
        kUid,
        kTitle,
        kFirstName,
        kMiddleName,
        kLastName,
        kSuffix,
        kFormattedName,
        kNickname,
        kMaidenName,
        kOrganisation,
        kFixedFieldCount
    };
    struct Header
    {
        quint32 emails = 0;
        quint32 phones = 0;
        quint32 categories = 0;
        quint32 members = 0;
        quint32 flags = 0;
        // Where the card's text lies in its file (files are far below 4 GB).
        quint32 photoCardOffset = 0;
        quint32 photoCardLength = 0;
    };

    const Header& header() const { return *reinterpret_cast<const Header*>(m_data.get()); }
    quint32 fieldCount() const;
    std::string_view field(quint32 index) const;
    QString text(quint32 index) const;
    QStringList texts(quint32 first, quint32 count) const;
    quint32 firstEmail() const { return kFixedFieldCount; }
    quint32 firstPhone() const { return firstEmail() + header().emails; }
    quint32 firstCategory() const { return firstPhone() + 2 * header().phones; }
    quint32 firstMember() const { return firstCategory() + header().categories; }

    // Header, then the end of every field (quint32 each), then the texts.
    std::unique_ptr<char[]> m_data;
};
