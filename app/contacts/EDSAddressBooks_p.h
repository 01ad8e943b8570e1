#pragma once

// The inside of EDSAddressBooks, shared by its two files: the books' life on
// the service thread (EDSAddressBooks.cpp) and the searches on the callers'
// threads (EDSAddressBooksSearch.cpp). Only those two include it.

#include "contacts/EDSAddressBooks.h"
#include "contacts/GLibContextThread.h"

#include <libebook/libebook.h>

#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <mutex>

// A book as a search sees it; the client is a reference of the search's own.
struct EDSOpenBook
{
    QString uid;
    QString name;
    EBookClient* client = nullptr;
};

struct EDSAddressBooks::State
{
    struct Book
    {
        // Tells a reopened book from the one an earlier answer was for.
        quint64 serial = 0;
        QString name;
        // Null while the book opens.
        EBookClient* client = nullptr;
        EBookClientView* view = nullptr;
        gulong diedHandler = 0;
        QList<gulong> viewHandlers;
        // One of the books listed at start, which the source waits for.
        bool initial = false;
    };

    explicit State(Callbacks handlers);
    ~State();

    // --- the service thread ---------------------------------------------------
    void begin();
    void registryCreated(ESourceRegistry* created, GError* error);
    // Opens the enabled books not open yet and closes the others.
    void synchronise();
    void openBook(ESource* source, bool initial);
    void bookOpened(const QString& uid, quint64 serial, EClient* client, GError* error);
    void viewCreated(const QString& uid, quint64 serial, EBookClientView* view, GError* error);
    void closeBook(const QString& uid);
    void backendDied(const QString& uid, quint64 serial);
    void initialBookAnswered();
    void reportReady();
    void reportChanged();
    void reportUnavailable(const QString& reason);
    // Closes everything; the state goes once no call is under way.
    void beginStop();
    void operationStarted() { ++pendingOperations; }
    void operationFinished();
    void releaseIfIdle();

    // --- any thread -----------------------------------------------------------
    QList<EDSOpenBook> snapshot() const;
    // Writes a failed search once per outage of the book.
    void noteSearchOutcome(const EDSOpenBook& book, const GError* error) const;

    // The service's thread, shared by every instance: the registry is one
    // object per process and signals on the context it was first made on.
    GLibContextThread& thread;
    bool started = false;

    // Called on the service thread under the lock; the owner clears them when
    // it goes, so that none is called after that.
    std::mutex callbackLock;
    Callbacks callbacks;

    // Service thread only. While stopping, the state keeps itself alive until
    // the last call under way has answered.
    std::shared_ptr<State> keepAlive;

    // Service thread only.
    GCancellable* cancellable = nullptr;
    GDBusConnection* sessionBus = nullptr;
    ESourceRegistry* registry = nullptr;
    QList<gulong> registryHandlers;
    std::map<QString, Book> books;
    quint64 nextSerial = 1;
    int pendingOperations = 0;
    int initialBooksWaiting = 0;
    bool readyReported = false;
    bool stopping = false;
    GSource* slowBookTimer = nullptr;
    GSource* reopenTimer = nullptr;

    // The open books for the searches, each holding a reference to its client.
    mutable std::mutex lock;
    QList<EDSOpenBook> openBooks;
    mutable QSet<QString> failingBooks;
};
