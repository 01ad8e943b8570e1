#pragma once

// What a contact data source needs from the contact search controller that
// owns it: cache look-ups and the delivery of results. All calls arrive on
// the main thread.

#include "contacts/ContactSearch.h"

#include <optional>

class ContactSearchControllerInterface
{
public:
    virtual ~ContactSearchControllerInterface() = default;

    // Nothing when the cache cannot answer; an empty list is an answer.
    virtual std::optional<ContactList> cachedContactsForSearchStrings(const QStringList& searchStrings,
                                                                      const QString& searchType,
                                                                      ContactDataSource* dataSource)
        = 0;
    virtual void addResultsFromUserInputSearch(const ContactSearchResult& result, bool addToCache) = 0;
    virtual void addResultsFromPhoneNumberSearch(const ContactSearchResult& result, qint64 callID,
                                                 bool addToCache)
        = 0;
};
