// The searches of EDSAddressBooks, on the callers' threads: a blocking query
// to each book open at that moment, and the contacts read into records.

#include "EDSAddressBooks_p.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/EDSPhotoFile.h"
#include "contacts/VCardParser.h"

#include "KVFoundation/KVLog.h"

namespace {

// A query still unanswered after this long is given up (a remote book whose
// server hangs, a service that hangs): by then the caller has hung up, and
// the source must be free for the next search.
constexpr guint kSearchSeconds = 10;

gboolean cancelSearch(gpointer data)
{
    g_cancellable_cancel(G_CANCELLABLE(data));
    return G_SOURCE_REMOVE;
}

// Cancels a query after kSearchSeconds, timed on the service thread.
class SearchDeadline
{
public:
    explicit SearchDeadline(GMainContext* context)
        : m_cancellable(g_cancellable_new()), m_timer(g_timeout_source_new_seconds(kSearchSeconds))
    {
        g_source_set_callback(m_timer, cancelSearch, g_object_ref(m_cancellable), g_object_unref);
        g_source_attach(m_timer, context);
    }
    ~SearchDeadline()
    {
        g_source_destroy(m_timer);
        g_source_unref(m_timer);
        g_object_unref(m_cancellable);
    }
    SearchDeadline(const SearchDeadline&) = delete;
    SearchDeadline& operator=(const SearchDeadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    GSource* m_timer;
};

// The card of a contact; a picture the service keeps as a file of its own is
// read in when the link passes EDSPhotoFile's checks.
VCardRecord recordOf(EContact* contact)
{
    VCardRecord record = VCardParser::recordFromCard(E_VCARD(contact));
    if (!record.photo.isEmpty())
        return record;
    auto* photo = static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO));
    if (photo && photo->type == E_CONTACT_PHOTO_TYPE_URI && photo->data.uri) {
        QString whyNot;
        record.photo = EDSPhotoFile::read(QString::fromUtf8(photo->data.uri), &whyNot);
        if (record.photo.isEmpty())
            KVLog::logForTraceKey(kTraceAddressBook, "picture of %@ not used: %@", record.uid, whyNot);
    }
    if (photo)
        e_contact_photo_free(photo);
    return record;
}

} // namespace

QList<EDSOpenBook> EDSAddressBooks::State::snapshot() const
{
    std::lock_guard guard(lock);
    QList<EDSOpenBook> copies = openBooks;
    for (EDSOpenBook& book : copies)
        g_object_ref(book.client);
    return copies;
}

void EDSAddressBooks::State::noteSearchOutcome(const EDSOpenBook& book, const GError* error) const
{
    std::lock_guard guard(lock);
    if (!error) {
        failingBooks.remove(book.uid);
        return;
    }
    if (failingBooks.contains(book.uid))
        return;
    failingBooks.insert(book.uid);
    KVLog::logWithFormat("searching the Evolution Data Server address book '%@' failed: %@", book.name,
        QString::fromUtf8(error->message));
}

QList<VCardRecord> EDSAddressBooks::contactsMatching(const QByteArray& query) const
{
    QList<VCardRecord> records;
    if (query.isEmpty())
        return records;
    QSet<QString> seen;
    const QList<EDSOpenBook> books = m_state->snapshot();
    for (const EDSOpenBook& book : books) {
        const SearchDeadline deadline(m_state->thread.context());
        GSList* contacts = nullptr;
        GError* error = nullptr;
        e_book_client_get_contacts_sync(book.client, query.constData(), &contacts, deadline.cancellable(), &error);
        m_state->noteSearchOutcome(book, error);
        g_clear_error(&error);
        for (GSList* node = contacts; node; node = node->next) {
            VCardRecord record = recordOf(E_CONTACT(node->data));
            if (!seen.contains(record.uid)) {
                seen.insert(record.uid);
                records.append(std::move(record));
            }
        }
        g_slist_free_full(contacts, g_object_unref);
        g_object_unref(book.client);
    }
    KVLog::logForTraceKey(kTraceAddressBook, "Evolution Data Server query %@ over %d books: %d contacts",
        QString::fromUtf8(query), int(books.size()), int(records.size()));
    return records;
}
