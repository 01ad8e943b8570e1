#pragma once

// What the caller display takes from a found contact: its name, organisation,
// the number to show, its photo and the priority of the source that found it
// (address book 1, LDAP 2; smaller is better).
//
// fromContact() reads any contact type with the accessors of the contact model
// (name(), organisation(), photo(), foundNumber(), numberAtIndex(), dataSource()),
// so the display does not depend on the contact library being built.

#include <QImage>
#include <QString>

#include <optional>

struct KVCallerContact
{
    QString name;
    QString organisation;
    // The number that matched the search, else the contact's first number.
    QString phoneNumber;
    QImage photo;
    std::optional<quint64> searchResultsPriority;

    template<typename ContactType>
    static KVCallerContact fromContact(const ContactType& contact)
    {
        KVCallerContact caller;
        caller.name = contact.name();
        caller.organisation = contact.organisation();
        caller.photo = contact.photo();
        if (const auto& found = contact.foundNumber())
            caller.phoneNumber = found->number();
        else if (const auto first = contact.numberAtIndex(0))
            caller.phoneNumber = first->number();
        if (const auto source = contact.dataSource())
            caller.searchResultsPriority = quint64(source->searchResultsPriority());
        return caller;
    }
};
