#pragma once

// The values that travel between the contact search controller, the data
// sources and the search cache: search types, a queued request, the outcome
// of a background search and the result handed to the controller.

#include "contacts/Contact.h"

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>

class ContactDataSource;

inline constexpr QLatin1String kUserInputSearch("UserInputSearch");
inline constexpr QLatin1String kPhoneNumberSearch("PhoneNumberSearch");

// One element of a source's search queue (main thread only).
struct ContactSearchRequest
{
    QString searchType;
    // The typed words, or one element: the phone number.
    QStringList searchStrings;
    // Phone-number searches only: the call and its KVTelephonyConnection.
    qint64 callID = 0;
    QObject* connection = nullptr;
};

// What a background phone-number search is asked: values only, read from
// the call's connection on the main thread before the search starts.
struct PhoneNumberSearch
{
    QString phoneNumber;
    qint64 callID = 0;
    // The number to look for: without the line's prefixes where the source
    // searches that way, else the number as it stands.
    QString searchNumber;
    // The name of the call's line, for log lines.
    QString connectionName;
};

// What a background search answers.
struct ContactSearchOutcome
{
    bool aborted = false;
    ContactList foundContacts;
    // false when the source stopped at a result limit.
    bool resultsAreComplete = true;

    static ContactSearchOutcome found(const ContactList& contacts, bool complete = true)
    {
        return ContactSearchOutcome{false, contacts, complete};
    }
    static ContactSearchOutcome abort() { return ContactSearchOutcome{true, {}, false}; }
};

// The result a source hands to the controller (on the main thread).
struct ContactSearchResult
{
    // Valid for the duration of the call that hands the result over.
    ContactDataSource* contactDataSource = nullptr;
    // User-input searches: the search strings.
    QStringList searchStrings;
    // Phone-number searches: the number searched for and the connection.
    QString phoneNumber;
    QObject* connection = nullptr;
    ContactList foundContacts;
    bool resultsAreComplete = true;
};
