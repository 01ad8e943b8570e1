#pragma once

// Hands work from any thread to the main thread. The hand-over goes through a
// std::mutex-guarded mailbox (so ThreadSanitizer sees the ordering); the main
// thread's event loop is only woken up.

#include <functional>

class MainThreadHandOff
{
public:
    // Creates the mailbox; call once on the main thread before any other
    // thread hands work over (ContactDataSource::create does).
    static void initialize();

    // Runs the function on the main thread later.
    static void post(std::function<void()> function);
    // Runs the function on the main thread and returns once it has run. On
    // the main thread it runs at once.
    static void postAndWait(std::function<void()> function);
};
