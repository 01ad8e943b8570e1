// The thread a contact source searches on: work runs there in the order it
// was posted, and the owner going away waits for the work under way and
// drops the rest. Runs under ThreadSanitizer too.

#include "contacts/ContactSearchThread.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVMainThread.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TEST(ContactSearchThread, RunsWorkInOrderOnOneThreadOfItsOwn)
{
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        ContactSearchThread thread(QStringLiteral("search test"));
        for (int i = 0; i < 50; ++i) {
            thread.post([&, i] {
                std::lock_guard guard(lock);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                done.notify_all();
            });
        }
        std::unique_lock guard(lock);
        ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return order.size() == 50; }));
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& id : threads)
        EXPECT_EQ(id, threads.front());
}

TEST(ContactSearchThread, GoingAwayWaitsForTheWorkUnderWayAndDropsTheRest)
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    bool firstFinished = false;
    bool secondRan = false;
    auto thread = std::make_unique<ContactSearchThread>(QStringLiteral("search test"));
    thread->post([&] {
        std::unique_lock guard(lock);
        started = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        firstFinished = true;
    });
    thread->post([&] {
        std::lock_guard guard(lock);
        secondRan = true;
    });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return started; }));
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    });
    thread.reset();
    {
        // Read before the releaser is joined: only a destructor that waited
        // has seen the first work end by now.
        std::lock_guard guard(lock);
        EXPECT_TRUE(firstFinished);
        EXPECT_FALSE(secondRan);
    }
    releaser.join();
}

// A search hands its outcome to the main thread and waits there; the main
// thread queues the next search on the same thread meanwhile (a directory
// source that connected and now runs its first search).
TEST(ContactSearchThread, TakesWorkPostedWhileItWaitsForTheMainThread)
{
    ContactSearchThread thread(QStringLiteral("search test"));
    std::atomic<int> step { 0 };
    thread.post([&] {
        KVMainThread::invokeAndWait([&] {
            thread.post([&] { step = 2; });
            step = 1;
        });
    });
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return step.load() == 2; }));
}
