#pragma once

// The user's address books in Evolution Data Server, the address-book service
// of GNOME and other desktops (GNOME Contacts, Evolution and the Google,
// Nextcloud and Exchange accounts of GNOME Online Accounts keep contacts there).
// Every address book the service's registry lists as enabled is opened; books
// that are added, removed, enabled or disabled later are opened and closed as
// the registry announces them, and a view on every open book reports changed
// contacts.
//
// Threads: the service's client library lives on a thread of its own, with a
// GLib main context of its own (GLibContextThread), one for the process: the
// registry is one object per process that signals on the context it was first
// made on. The registry, the open books and their views are made there, so
// their signals arrive there and no call to the service ever runs on the main
// thread, whichever event dispatcher Qt uses. Searches are plain blocking
// queries, run on the caller's thread (a contact source's search thread) over
// the books open at that moment. The callbacks are called on the service's
// thread.

#include "contacts/VCardRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EDSAddressBooks
{
public:
    struct Callbacks
    {
        // The registry answered and the books it listed are open (or some
        // still are not after kSlowBookSeconds; they join when they open).
        std::function<void()> ready;
        // No registry on the session bus, or no session bus; says why.
        std::function<void(const QString& reason)> unavailable;
        // A book was opened or closed, or a contact of an open book changed.
        std::function<void()> changed;
    };

    static constexpr int kSlowBookSeconds = 5;

    explicit EDSAddressBooks(Callbacks handlers);
    // No callback comes after this; the books are closed on the service
    // thread, without waiting for it.
    ~EDSAddressBooks();
    EDSAddressBooks(const EDSAddressBooks&) = delete;
    EDSAddressBooks& operator=(const EDSAddressBooks&) = delete;

    void start();

    // The contacts of every open book that a query (EDSQuery) matches, with
    // pictures kept as files read in (EDSPhotoFile); a contact that is in
    // several books comes once. Blocks while the service searches: never call
    // it on the main thread.
    QList<VCardRecord> contactsMatching(const QByteArray& query) const;
    // The display names of the books open now, sorted.
    QStringList openBookNames() const;

    // Defined in EDSAddressBooks_p.h, for the two files of this class.
    struct State;

private:
    std::shared_ptr<State> m_state;
};
