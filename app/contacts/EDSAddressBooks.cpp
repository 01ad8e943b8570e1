/*
 * Keeps a set of open Evolution Data Server address books in step with the source registry, all on
 * the service thread. begin() connects to the session bus and creates the registry asynchronously;
 * registryCreated() opens each enabled book, and synchronise() runs again on every registry
 * signal, opening books it has not seen and closing those no longer listed. Each asynchronous call
 * carries a BookCall with the book's uid and serial, so an answer for a book closed or reopened
 * meanwhile is dropped. Open clients are copied into openBooks under a lock for searches on other
 * threads. Stopping cancels the calls under way, closes every book and releases the State once
 * each started call has answered.
 */
#include "EDSAddressBooks_p.h"

#include "KVFoundation/KVLog.h"
#include "contacts/ContactsTraceKeys.h"

#include <algorithm>
#include <utility>

// Everything in this file runs on the service thread, except the public
// operations at the end, which hand their work to it.

namespace {

// After the service restarted a book's process, the book is opened again
// after this pause (the registry may announce its removal meanwhile).
constexpr guint kReopenSeconds = 2;

// A null C string gives a null QString.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString errorText(const GError* error)
{
    return error ? fromUtf8(error->message) : QStringLiteral("unknown error");
}

// The answers to calls cancelled through the shared cancellable in beginStop() match here and are
// not logged as failures.
bool wasCancelled(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// What an asynchronous call on a book answers to.
struct BookCall
{
    EDSAddressBooks::State* state;
    QString uid;
    // Equals Book::serial when the call was made; a book closed and opened again under the same
    // uid gets a new serial, so an answer to the earlier opening is recognised as stale.
    quint64 serial;
};

void onBookConnected(GObject*, GAsyncResult* result, gpointer data)
{
    // Owns the BookCall from here on, so it is freed whatever the outcome.
    std::unique_ptr<BookCall> call(static_cast<BookCall*>(data));
    GError* error = nullptr;
    EClient* client = e_book_client_connect_finish(result, &error);
    call->state->bookOpened(call->uid, call->serial, client, error);
    g_clear_error(&error);
    // Called last because it may schedule the State's release; nothing touches the State after it.
    call->state->operationFinished();
}

void onViewCreated(GObject* client, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<BookCall> call(static_cast<BookCall*>(data));
    GError* error = nullptr;
    EBookClientView* view = nullptr;
    // On failure the view is treated as unset, whatever the call wrote to it.
    if (!e_book_client_get_view_finish(E_BOOK_CLIENT(client), result, &view, &error))
        view = nullptr;
    call->state->viewCreated(call->uid, call->serial, view, error);
    g_clear_error(&error);
    call->state->operationFinished();
}

void onRegistryCreated(GObject*, GAsyncResult* result, gpointer data)
{
    // The registry call carries the State itself rather than a BookCall: there is one registry and
    // no serial to check.
    auto* state = static_cast<EDSAddressBooks::State*>(data);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
    state->registryCreated(registry, error);
    g_clear_error(&error);
    state->operationFinished();
}

void onRegistrySourceEvent(ESourceRegistry*, ESource*, gpointer data)
{
    static_cast<EDSAddressBooks::State*>(data)->synchronise();
}

void onContactsChanged(EBookClientView*, gpointer, gpointer data)
{
    static_cast<EDSAddressBooks::State*>(data)->reportChanged();
}

void onBackendDied(EClient*, gpointer data)
{
    // Only borrowed: the BookCall belongs to the signal connection and deleteBookCall frees it
    // when closeBook() disconnects the handler.
    const auto* call = static_cast<const BookCall*>(data);
    call->state->backendDied(call->uid, call->serial);
}

void deleteBookCall(gpointer data, GClosure*)
{
    delete static_cast<BookCall*>(data);
}

gboolean onSlowBookTimer(gpointer data)
{
    auto* state = static_cast<EDSAddressBooks::State*>(data);
    // Clearing the field before reportReady() keeps the stopTimer() call there from destroying and
    // unreferencing this source a second time.
    g_source_unref(std::exchange(state->slowBookTimer, nullptr));
    state->reportReady();
    return G_SOURCE_REMOVE;
}

gboolean onReopenTimer(gpointer data)
{
    auto* state = static_cast<EDSAddressBooks::State*>(data);
    // Clearing the field lets a later backendDied() start a fresh reopen timer.
    g_source_unref(std::exchange(state->reopenTimer, nullptr));
    state->synchronise();
    return G_SOURCE_REMOVE;
}

GSource* startTimer(guint seconds, GSourceFunc function, EDSAddressBooks::State* state)
{
    // Attached to the calling thread's default context, so the callback runs on the thread that
    // started the timer.
    GSource* timer = g_timeout_source_new_seconds(seconds);
    // No destroy notify: the timer holds no reference to the State, and beginStop() destroys both
    // timers.
    g_source_set_callback(timer, function, state, nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
    return timer;
}

void stopTimer(GSource*& timer)
{
    // Does nothing on a null timer, so callers need not check whether one is running.
    if (!timer)
        return;
    g_source_destroy(timer);
    g_source_unref(std::exchange(timer, nullptr));
}

// The query a change view watches: every contact.
QByteArray everyContactQuery()
{
    // An any-field match on the empty string matches every contact.
    EBookQuery* query = e_book_query_any_field_contains("");
    gchar* text = e_book_query_to_string(query);
    e_book_query_unref(query);
    QByteArray result(text);
    g_free(text);
    return result;
}

} // namespace

EDSAddressBooks::State::State(Callbacks handlers)
    : thread(GLibContextThread::shared("Evolution Data Server")), callbacks(std::move(handlers))
{
}

EDSAddressBooks::State::~State()
{
    // Normally released by beginStop() on the service thread; this covers a
    // State that never started.
    for (EDSOpenBook& book : openBooks)
        g_object_unref(book.client);
    g_clear_object(&cancellable);
}

void EDSAddressBooks::State::begin()
{
    // One cancellable shared by every asynchronous call, so beginStop() cancels them all at once.
    cancellable = g_cancellable_new();
    GError* error = nullptr;
    // Blocks the service thread, not the main thread, while the bus connection is made.
    sessionBus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!sessionBus) {
        reportUnavailable(QStringLiteral("no session bus (%1)").arg(errorText(error)));
        g_clear_error(&error);
        // Returns before operationStarted(), so no answer is awaited for this path.
        return;
    }
    // GLib's shared bus connection raises SIGTERM in the process when the bus
    // goes away; the application decides itself when it ends.
    g_dbus_connection_set_exit_on_close(sessionBus, FALSE);
    // Paired with operationFinished() in onRegistryCreated; after a stop, the State lives on until
    // every started operation has answered.
    operationStarted();
    e_source_registry_new(cancellable, onRegistryCreated, this);
}

void EDSAddressBooks::State::registryCreated(ESourceRegistry* created, GError* error)
{
    // The registry was never stored or connected, so an answer after stopping is just released.
    if (stopping) {
        if (created)
            g_object_unref(created);
        return;
    }
    if (!created) {
        reportUnavailable(QStringLiteral("no session bus (%1)").arg(errorText(error)));
        return;
    }
    // A live registry always lists its built-in sources; without the service
    // on the bus the list stays empty.
    GList* sources = e_source_registry_list_sources(created, nullptr);
    const bool answered = sources != nullptr;
    g_list_free_full(sources, g_object_unref);
    if (!answered) {
        g_object_unref(created);
        reportUnavailable(QStringLiteral("no address-book registry of Evolution Data Server on the session bus"));
        return;
    }
    registry = created;
    // Every registry change, for any kind of source, leads to a full synchronise().
    for (const char* signal : { "source-added", "source-removed", "source-enabled", "source-disabled" })
        registryHandlers.append(g_signal_connect(registry, signal, G_CALLBACK(onRegistrySourceEvent), this));

    GList* enabled = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* node = enabled; node; node = node->next)
        openBook(E_SOURCE(node->data), true);
    g_list_free_full(enabled, g_object_unref);
    KVLog::logForTraceKey(kTraceAddressBook, "Evolution Data Server lists %d enabled address books",
        initialBooksWaiting);
    // With three enabled books the count is 3 and ready follows the third answer, or
    // kSlowBookSeconds later if one is slow; with none, ready comes at once.
    if (initialBooksWaiting == 0)
        reportReady();
    else
        slowBookTimer = startTimer(kSlowBookSeconds, onSlowBookTimer, this);
}

void EDSAddressBooks::State::synchronise()
{
    if (!registry || stopping)
        return;
    // Books already known cost nothing here, since openBook() returns on a uid it holds.
    QSet<QString> wanted;
    GList* enabled = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* node = enabled; node; node = node->next) {
        ESource* source = E_SOURCE(node->data);
        wanted.insert(fromUtf8(e_source_get_uid(source)));
        openBook(source, false);
    }
    g_list_free_full(enabled, g_object_unref);
    // Uids are gathered first because closeBook() erases from books, which the loop walks.
    QStringList closing;
    for (const auto& [uid, book] : books) {
        if (!wanted.contains(uid))
            closing.append(uid);
    }
    for (const QString& uid : std::as_const(closing))
        closeBook(uid);
    // Opened books report themselves in bookOpened(); only closings are reported here.
    if (!closing.isEmpty())
        reportChanged();
}

void EDSAddressBooks::State::openBook(ESource* source, bool initial)
{
    const QString uid = fromUtf8(e_source_get_uid(source));
    // A uid already in books, whether open or still opening, is not opened twice.
    if (books.count(uid))
        return;
    Book& book = books[uid];
    // A new serial for each opening, so answers meant for an earlier opening of the same uid no
    // longer match.
    book.serial = nextSerial++;
    book.name = fromUtf8(e_source_get_display_name(source));
    book.initial = initial;
    if (initial)
        ++initialBooksWaiting;
    KVLog::logForTraceKey(kTraceAddressBook, "opening the Evolution Data Server address book '%@' (%@)",
        book.name, uid);
    operationStarted();
    // A local book never reports itself "connected" (only books with a remote
    // store do), so the call must not wait for that state.
    e_book_client_connect(source, guint32(-1), cancellable, onBookConnected, new BookCall { this, uid, book.serial });
}

void EDSAddressBooks::State::bookOpened(const QString& uid, quint64 serial, EClient* client, GError* error)
{
    const auto it = books.find(uid);
    // Stale when stopping, when the book was closed meanwhile, or when it was opened again under a
    // new serial.
    const bool current = !stopping && it != books.end() && it->second.serial == serial;
    if (!client || !current) {
        if (client)
            g_object_unref(client);
        // A stale answer leaves the count alone: closeBook() already counted the book as answered
        // when it removed it.
        if (!current)
            return;
        if (!wasCancelled(error))
            KVLog::logWithFormat("could not open the Evolution Data Server address book '%@': %@", it->second.name,
                errorText(error));
        // The book is forgotten, so a later synchronise() tries to open it again.
        const bool initial = it->second.initial;
        books.erase(it);
        if (initial)
            initialBookAnswered();
        return;
    }
    Book& book = it->second;
    book.client = E_BOOK_CLIENT(client);
    // The BookCall goes with the connection and is freed by deleteBookCall when closeBook()
    // disconnects the handler.
    book.diedHandler = g_signal_connect_data(client, "backend-died", G_CALLBACK(onBackendDied),
        new BookCall { this, uid, serial }, deleteBookCall, GConnectFlags(0));
    {
        std::lock_guard guard(lock);
        // A reference of its own for the searching threads; closeBook() drops it under the same
        // lock.
        openBooks.append(EDSOpenBook { uid, book.name, E_BOOK_CLIENT(g_object_ref(client)) });
    }
    KVLog::logForTraceKey(kTraceAddressBook, "opened the Evolution Data Server address book '%@'", book.name);
    operationStarted();
    e_book_client_get_view(book.client, everyContactQuery().constData(), cancellable, onViewCreated,
        new BookCall { this, uid, serial });
    // Reported before the view exists; viewCreated() reports once more for changes made in
    // between.
    reportChanged();
    if (book.initial)
        initialBookAnswered();
}

// A view that only reports which contacts changed: no initial list of all
// contacts, and of each changed contact only its UID.
void EDSAddressBooks::State::viewCreated(const QString& uid, quint64 serial, EBookClientView* view, GError* error)
{
    const auto it = books.find(uid);
    // The same staleness test as in bookOpened().
    if (stopping || it == books.end() || it->second.serial != serial) {
        if (view)
            g_object_unref(view);
        return;
    }
    Book& book = it->second;
    if (!view) {
        if (!wasCancelled(error))
            KVLog::logWithFormat("changes in the Evolution Data Server address book '%@' are not followed: %@",
                book.name, errorText(error));
        return;
    }
    book.view = view;
    GSList fields { const_cast<char*>(e_contact_field_name(E_CONTACT_UID)), nullptr };
    e_book_client_view_set_fields_of_interest(view, &fields, nullptr);
    e_book_client_view_set_flags(view, E_BOOK_CLIENT_VIEW_FLAGS_NONE, nullptr);
    for (const char* signal : { "objects-added", "objects-modified", "objects-removed" })
        book.viewHandlers.append(g_signal_connect(view, signal, G_CALLBACK(onContactsChanged), this));
    GError* startError = nullptr;
    e_book_client_view_start(view, &startError);
    // The view is kept with its handlers even when it fails to start; closeBook() releases it with
    // the book.
    if (startError) {
        KVLog::logWithFormat("changes in the Evolution Data Server address book '%@' are not followed: %@", book.name,
            errorText(startError));
        g_error_free(startError);
    }
    // A change between the opening and now reached no view.
    reportChanged();
}

void EDSAddressBooks::State::closeBook(const QString& uid)
{
    const auto it = books.find(uid);
    if (it == books.end())
        return;
    Book& book = it->second;
    KVLog::logForTraceKey(kTraceAddressBook, "closing the Evolution Data Server address book '%@'", book.name);
    {
        std::lock_guard guard(lock);
        // openBooks holds each uid once, so the loop stops at the first match.
        for (qsizetype i = 0; i < openBooks.size(); ++i) {
            if (openBooks.at(i).uid == uid) {
                g_object_unref(openBooks.takeAt(i).client);
                break;
            }
        }
        // Forgets an earlier search failure, so the next failure of a reopened book is logged
        // again.
        failingBooks.remove(uid);
    }
    if (book.view) {
        for (gulong handler : std::as_const(book.viewHandlers))
            g_signal_handler_disconnect(book.view, handler);
        g_object_unref(book.view);
    }
    if (book.client) {
        g_signal_handler_disconnect(book.client, book.diedHandler);
        g_object_unref(book.client);
    }
    // A book still opening holds no client; closing it ends the wait for it, since its late answer
    // will be stale and not counted.
    const bool waitedFor = book.initial && !book.client;
    books.erase(it);
    if (waitedFor)
        initialBookAnswered();
}

void EDSAddressBooks::State::backendDied(const QString& uid, quint64 serial)
{
    const auto it = books.find(uid);
    if (it == books.end() || it->second.serial != serial)
        return;
    KVLog::logWithFormat("the Evolution Data Server address book '%@' went away; opening it again", it->second.name);
    // The book leaves books, so the later synchronise() finds it missing and opens it under a new
    // serial.
    closeBook(uid);
    reportChanged();
    // Books dying together share one timer; one synchronise() reopens all those the registry still
    // lists.
    if (!reopenTimer)
        reopenTimer = startTimer(kReopenSeconds, onReopenTimer, this);
}

void EDSAddressBooks::State::initialBookAnswered()
{
    // Never goes below zero; ready is reported on the step from 1 to 0.
    if (initialBooksWaiting > 0 && --initialBooksWaiting == 0)
        reportReady();
}

void EDSAddressBooks::State::reportReady()
{
    stopTimer(slowBookTimer);
    // ready is reported at most once, whichever comes first: the last initial book or the
    // slow-book timer.
    if (readyReported || stopping)
        return;
    readyReported = true;
    // Holding callbackLock makes the destructor's clearing of the callbacks wait for a callback
    // under way.
    std::lock_guard guard(callbackLock);
    if (callbacks.ready)
        callbacks.ready();
}

void EDSAddressBooks::State::reportChanged()
{
    std::lock_guard guard(callbackLock);
    if (!stopping && callbacks.changed)
        callbacks.changed();
}

void EDSAddressBooks::State::reportUnavailable(const QString& reason)
{
    std::lock_guard guard(callbackLock);
    // Unlike ready and changed, this report is not held back while stopping.
    if (callbacks.unavailable)
        callbacks.unavailable(reason);
}

void EDSAddressBooks::State::beginStop()
{
    // Set first, so answers arriving during the closings below are treated as stale.
    stopping = true;
    if (cancellable)
        g_cancellable_cancel(cancellable);
    stopTimer(slowBookTimer);
    stopTimer(reopenTimer);
    QStringList uids;
    // Uids are copied first because closeBook() erases from books.
    for (const auto& [uid, book] : books)
        uids.append(uid);
    for (const QString& uid : std::as_const(uids))
        closeBook(uid);
    if (registry) {
        for (gulong handler : std::as_const(registryHandlers))
            g_signal_handler_disconnect(registry, handler);
        g_clear_object(&registry);
    }
    g_clear_object(&sessionBus);
    // With no call outstanding the State is released now; otherwise the last operationFinished()
    // releases it.
    releaseIfIdle();
}

void EDSAddressBooks::State::operationFinished()
{
    --pendingOperations;
    releaseIfIdle();
}

// keepAlive moves into a lambda posted to the service thread; the State goes when that lambda is
// destroyed, provided no other owner remains.
void EDSAddressBooks::State::releaseIfIdle()
{
    // Gone in a later turn of the loop, never inside its own call.
    if (stopping && pendingOperations == 0 && keepAlive)
        thread.invoke([last = std::move(keepAlive)] { });
}

// --- public operations -----------------------------------------------------------

EDSAddressBooks::EDSAddressBooks(Callbacks handlers) : m_state(std::make_shared<State>(std::move(handlers))) { }

EDSAddressBooks::~EDSAddressBooks()
{
    {
        // Cleared first and under callbackLock, so no callback runs after the destructor returns,
        // even though the service thread goes on stopping.
        std::lock_guard guard(m_state->callbackLock);
        m_state->callbacks = {};
    }
    // A State that never started has nothing on the service thread; the shared pointer releases
    // it, and State's destructor frees what it holds.
    if (!m_state->started)
        return;
    // The calls still under way are cancelled there; the state goes once
    // each has answered.
    m_state->thread.invoke([state = m_state] {
        // The State holds itself through keepAlive until releaseIfIdle() lets go, so it outlives
        // this object.
        state->keepAlive = state;
        state->beginStop();
    });
}

void EDSAddressBooks::start()
{
    // A second call does nothing.
    if (m_state->started)
        return;
    m_state->started = true;
    m_state->thread.invoke([state = m_state] { state->begin(); });
}

QStringList EDSAddressBooks::openBookNames() const
{
    QStringList names;
    {
        // openBooks is written on the service thread, so it is read here under the same lock.
        std::lock_guard guard(m_state->lock);
        for (const EDSOpenBook& book : std::as_const(m_state->openBooks))
            names.append(book.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
