#pragma once

// The call history: the recently called contacts, newest first, kept between
// runs in the called-contacts file. Loaded when the application starts and
// saved whenever it changes; at most "CalledContactListLimit" entries (15
// when unset or below 1); after the limit was lowered, the list shrinks to it
// by one entry per call. Every dialling entry point adds the contact it
// called; the dial window shows the list.

#include "contacts/CalledContactsStore.h"
#include "contacts/Contact.h"

#include <QObject>

class UserDefaults;

class CalledContactsHistory : public QObject
{
    Q_OBJECT
public:
    CalledContactsHistory(const CalledContactsStore& store, UserDefaults& defaults, QObject* parent = nullptr);

    void load();
    const ContactList& calledContacts() const { return m_calledContacts; }
    // Removes every entry equal to the contact, puts a copy of it at the top,
    // drops the oldest entry when the list is now over the limit (and one
    // more while it is longer than a lowered limit) and saves the list.
    void addToCalledContacts(const ContactPtr& contact);
    void removeCalledContactAt(qsizetype index);

Q_SIGNALS:
    void calledContactsChanged();

private:
    void save();
    qsizetype limit() const;

    CalledContactsStore m_store;
    UserDefaults& m_defaults;
    ContactList m_calledContacts;
};
