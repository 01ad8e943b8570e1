#include "dial/CalledContactsHistory.h"

#include "KVFoundation/UserDefaults.h"

CalledContactsHistory::CalledContactsHistory(
    const CalledContactsStore& store, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_store(store), m_defaults(defaults)
{ }

void CalledContactsHistory::load()
{
    m_calledContacts = m_store.loadCalledContacts();
    Q_EMIT calledContactsChanged();
}

qsizetype CalledContactsHistory::limit() const
{
    const qint64 limit = m_defaults.integerForKey(QStringLiteral("CalledContactListLimit"));
    return limit < 1 ? 15 : qsizetype(limit);
}

void CalledContactsHistory::addToCalledContacts(const ContactPtr& contact)
{
    if (!contact)
        return;
    m_calledContacts.removeIf(
        [&contact](const ContactPtr& entry) { return entry && entry->isEqualToContact(contact.get()); });
    m_calledContacts.prepend(contact->copy());
    // At the limit the new entry pushes the oldest out. A list longer than
    // a lowered limit loses one more entry per call, so it shrinks to the
    // limit one call at a time instead of losing its tail at once.
    if (m_calledContacts.size() > limit())
        m_calledContacts.removeLast();
    if (m_calledContacts.size() > limit())
        m_calledContacts.removeLast();
    save();
}

void CalledContactsHistory::removeCalledContactAt(qsizetype index)
{
    if (index < 0 || index >= m_calledContacts.size())
        return;
    m_calledContacts.removeAt(index);
    save();
}

void CalledContactsHistory::save()
{
    m_store.saveCalledContacts(m_calledContacts);
    Q_EMIT calledContactsChanged();
}
