#pragma once

// The list of recently called contacts, kept between runs in
// "CalledContacts30.data" in the user's data folder (a keyed archive of the
// contacts, written atomically). An unreadable or foreign file loads as an
// empty list; it is moved aside to "CalledContacts30.data.broken" so that the
// next save does not silently destroy it.

#include "contacts/Contact.h"

#include <QString>

class CalledContactsStore
{
public:
    static constexpr const char* kFileName = "CalledContacts30.data";

    // The file in the user's data folder ($XDG_DATA_HOME/orvane).
    CalledContactsStore();
    explicit CalledContactsStore(const QString& path);

    const QString& path() const { return m_path; }

    ContactList loadCalledContacts() const;
    // Creates the folder when needed; false (with a log line) on failure.
    bool saveCalledContacts(const ContactList& contacts) const;

private:
    void moveBrokenFileAside(const QString& reason) const;

    QString m_path;
};
