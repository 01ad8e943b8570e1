#include "contacts/ContactSearchThread.h"

#include <pthread.h>

ContactSearchThread::ContactSearchThread(const QString& name)
    : m_name(name.toUtf8().left(15)), m_state(std::make_shared<State>())
{
}

ContactSearchThread::~ContactSearchThread()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
        m_state->pending.clear();
    }
    m_state->wake.notify_all();
    if (!m_thread.joinable())
        return;
    // Deleted by its own work (possible only without a main-thread mailbox):
    // the thread ends by itself once that work returns.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void ContactSearchThread::post(std::function<void()> work)
{
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->stopping)
            return;
        m_state->pending.push_back(std::move(work));
    }
    // Only the owner posts (the main thread), so the start needs no lock.
    if (!m_thread.joinable())
        m_thread = std::thread([state = m_state, name = m_name] { run(state, name); });
    m_state->wake.notify_one();
}

void ContactSearchThread::run(const std::shared_ptr<State>& state, const QByteArray& name)
{
    if (!name.isEmpty())
        pthread_setname_np(pthread_self(), name.constData());
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(state->lock);
            state->wake.wait(guard, [&state] { return state->stopping || !state->pending.empty(); });
            if (state->stopping)
                return;
            work = std::move(state->pending.front());
            state->pending.pop_front();
        }
        work();
    }
}
