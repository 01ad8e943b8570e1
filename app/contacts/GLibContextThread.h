#pragma once

// A thread that runs a GLib main loop on a main context of its own, made the
// thread-default context there: GLib and GIO objects created on this thread
// (D-Bus proxies, asynchronous calls) deliver their signals and results on it,
// independent of Qt's event loop. Work is handed to the thread with invoke().
//
// Some libraries keep process-wide objects that deliver their signals to the
// context they were first made on (the address-book service's registry is
// one); such a library gets one thread for the whole process (shared()).

#include <functional>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;

class GLibContextThread
{
public:
    // Starts the thread.
    GLibContextThread();
    // Ends the loop and waits for the thread.
    ~GLibContextThread();
    GLibContextThread(const GLibContextThread&) = delete;
    GLibContextThread& operator=(const GLibContextThread&) = delete;

    // The thread under this name, started on first use; it lives as long as
    // the process (never destroyed, so no exit waits for it).
    static GLibContextThread& shared(const char* name);

    // Runs the function on the thread (from any thread; on the thread itself
    // at once).
    void invoke(std::function<void()> function);
    // The thread's main context (for sources attached from other threads).
    GMainContext* context() const;

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};
