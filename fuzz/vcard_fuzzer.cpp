// vCard files as other programs write them into the address-book folders,
// through the address book's reader: cards are split, converted from legacy
// character sets, parsed, turned into records, indexed and made contacts.
// Every card read keeps a UID and its numbers within the limit, and every
// number and the last name of a card find the card again in the indexes.

#include "FuzzSupport.h"

#include "contacts/AddressBookCard.h"
#include "contacts/AddressBookIndex.h"
#include "contacts/Contact.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/VCardParser.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const VCardParseResult result = VCardParser::parse(bytes, QStringLiteral("/fuzz/card.vcf"));

    std::vector<const VCardRecord*> records;
    for (const VCardRecord& record : result.records) {
        Fuzz::check(!record.uid.isEmpty(), "a card without UID");
        Fuzz::check(quint64(record.phones.size()) <= Contact::kMaximumNumbers, "a card keeps too many numbers");
        const ContactPtr contact = ContactDataSourceAB::contactFromRecord(record, {});
        Fuzz::check(contact && contact->numbersCount() <= quint64(record.phones.size()),
            "a contact has numbers its card does not have");
        records.push_back(&record);
    }

    // The index refers to the cards and their searched text; both live here
    // until the look-ups are done.
    std::vector<AddressBookCard> cards;
    std::vector<std::string> texts;
    cards.reserve(records.size());
    texts.reserve(records.size());
    std::vector<AddressBookIndex::Addition> additions;
    for (size_t i = 0; i < records.size(); ++i) {
        cards.emplace_back(*records[i]);
        texts.push_back(AddressBookIndex::searchedText(*records[i]));
        additions.push_back({ int(i), &cards.back(), texts.back() });
    }
    AddressBookIndex index;
    index.apply({}, additions);
    for (size_t i = 0; i < records.size(); ++i) {
        for (const VCardPhone& phone : records[i]->phones) {
            QString digits;
            for (const QChar c : phone.number)
                if (c >= u'0' && c <= u'9')
                    digits += c;
            if (digits.isEmpty())
                continue;
            Fuzz::check(index.recordsWithNumberSuffix(digits.right(7)).contains(int(i)),
                "a number does not find its card", phone.number);
        }
        const QString lastName = records[i]->lastName;
        if (!lastName.isEmpty() && !lastName.contains(u'\x1f'))
            Fuzz::check(index.recordsMatchingWords({ lastName }).contains(int(i)), "a name does not find its card",
                lastName);
    }
    return 0;
}
