#pragma once

// The thread one contact source searches (and connects) on: work posted to it
// runs there in order, one piece at a time, as a source runs one search at a
// time. The thread starts with the first piece of work and is joined when the
// object goes.
//
// The hand-over goes through a std::mutex and a std::condition_variable, so
// that ThreadSanitizer sees the ordering between the poster and the thread.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ContactSearchThread
{
public:
    // name: the thread's name in debuggers (the first 15 bytes).
    explicit ContactSearchThread(const QString& name);
    // Drops work that has not started and waits for the thread to end (the
    // work under way runs to its end).
    ~ContactSearchThread();
    ContactSearchThread(const ContactSearchThread&) = delete;
    ContactSearchThread& operator=(const ContactSearchThread&) = delete;

    void post(std::function<void()> work);

private:
    // Shared with the thread, which may outlive the object (see the destructor).
    struct State
    {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> pending;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state, const QByteArray& name);

    QByteArray m_name;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
