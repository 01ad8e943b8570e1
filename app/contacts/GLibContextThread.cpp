/*
 * Runs a GLib main loop on a private context in a thread of its own. invoke() hands a heap copy of
 * the function to that context, where runOnce calls it once and destroyFunction frees it. The
 * destructor sends the quit through the same queue and joins. The thread drains what is still
 * queued before it pops its default context. shared() keeps one instance per name, which is never
 * freed.
 */
#include "contacts/GLibContextThread.h"

#include <glib.h>

#include <map>
#include <mutex>
#include <string>

struct GLibContextThread::Loop
{
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);

    ~Loop()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

namespace {

// Called on the loop's thread; returning G_SOURCE_REMOVE detaches the source, so the function runs
// at most once.
gboolean runOnce(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// The source's destroy notify: it frees the copy made by invoke() after the call, or when the
// source is dropped without dispatching.
void destroyFunction(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

GLibContextThread::GLibContextThread() : m_loop(std::make_unique<Loop>())
{
    Loop* loop = m_loop.get();
    // Only the Loop pointer is captured, not this; the Loop stays valid because the destructor
    // joins the thread before m_loop is destroyed.
    m_thread = std::thread([loop] {
        g_main_context_push_thread_default(loop->context);
        g_main_loop_run(loop->loop);
        // What is still queued (cancelled calls, disposals) runs before the
        // context goes.
        while (g_main_context_iteration(loop->context, FALSE)) {
        }
        g_main_context_pop_thread_default(loop->context);
    });
}

GLibContextThread::~GLibContextThread()
{
    // Through the context: a quit before the loop runs would be lost.
    GMainLoop* loop = m_loop->loop;
    invoke([loop] { g_main_loop_quit(loop); });
    m_thread.join();
}

GLibContextThread& GLibContextThread::shared(const char* name)
{
    static std::mutex lock;
    // Allocated and never freed, so neither the map nor its threads are torn down during static
    // destruction.
    static auto* threads = new std::map<std::string, GLibContextThread*>;
    std::lock_guard guard(lock);
    GLibContextThread*& thread = (*threads)[name];
    if (!thread)
        thread = new GLibContextThread;
    return *thread;
}

void GLibContextThread::invoke(std::function<void()> function)
{
    g_main_context_invoke_full(m_loop->context, G_PRIORITY_DEFAULT, runOnce,
        new std::function<void()>(std::move(function)), destroyFunction);
}

GMainContext* GLibContextThread::context() const
{
    return m_loop->context;
}
