// The data-source base: the delay for short typed strings, the queue served
// one search at a time, cached answers, connect-before-search, the hand-off
// of background results to the main thread and the release of a source while
// its search runs.

#include "TestContactSource.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using OrvaneTest::waitFor;

namespace {

// Short helper that turns a UTF-8 literal into a QString.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Switches a trace key on or off (the logger reads a snapshot of the defaults).
void setTraceKey(const char* key, bool on)
{
    if (on)
        UserDefaults::standard().setString(QStringLiteral("YES"), QString::fromUtf8(key));
    else
        UserDefaults::standard().removeObjectForKey(QString::fromUtf8(key));
    // Without this reload, the logger keeps its old snapshot and the capture would miss or keep
    // trace lines.
    KVLog::initializeTraceDefaultsDict();
}

// Runs the event loop for a while (to let timers fire that must not).
void spin(int milliseconds)
{
    // Runs at most 10 ms of events per pass and sleeps 5 ms between passes, so the loop does not
    // busy-wait; it can overrun the requested time by about one pass.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Each test starts with one source that needs no connection. Every source made here is counted,
// and destructions are counted through the destroyed counter, so TearDown can check that none
// leaks.
class ContactDataSourceTest : public ::testing::Test
{
protected:
    std::shared_ptr<TestContactSource> makeSource(bool requiresConnection = false)
    {
        auto made = ContactDataSource::create<TestContactSource>(s("Test Source"), &controller, requiresConnection);
        // The source bumps this counter as it is deleted; allDestroyed compares it with created.
        made->destroyed = &destroyed;
        ++created;
        return made;
    }
    // Every source made by the test is gone (deletion runs on the main thread).
    bool allDestroyed() const { return destroyed.load() == created; }
    void TearDown() override
    {
        if (source) {
            // The hold is lifted first: a running search keeps its source alive, so a held one
            // would make allDestroyed time out.
            source->setHold(false);
            waitFor([this] { return !source->activeSearchInProgress(); });
        }
        source.reset();
        EXPECT_TRUE(waitFor([this] { return allDestroyed(); }));
    }
    QStringList delivered() const
    {
        // The "what" of each delivery, in the order the controller received them.
        QStringList out;
        for (const auto& d : controller.deliveries)
            out << d.what;
        return out;
    }

    RecordingController controller;
    QObject connection;
    std::atomic<int> destroyed{0};
    int created = 0;
    // Made at construction, so each test has a ready source. Tests that need a connection replace
    // it with makeSource(true).
    std::shared_ptr<TestContactSource> source = makeSource();
};

} // namespace

TEST_F(ContactDataSourceTest, ShortStringsWaitForTheDelay)
{
    // Strings of one or two characters start the delay timer instead of queueing a search.
    source->triggerSearchForContactsMatchingStrings({s("a")});
    source->triggerSearchForContactsMatchingStrings({s("ab")});
    EXPECT_TRUE(source->searchRequestDelayTimerIsActive());
    EXPECT_TRUE(source->searchQueue().isEmpty());
    // The same two characters in another case keep the first timer and text.
    source->triggerSearchForContactsMatchingStrings({s("AB")});
    // "AB" did not restart the timer or replace the text, so only "ab" is waited on.
    EXPECT_EQ(source->delayedSearchStringArray(), (QStringList{s("ab")}));

    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 1; }));
    // After the first delivery, the loop is run for 400 ms to show that no later timer starts a
    // second search.
    spin(400);
    EXPECT_EQ(source->searchesBegun(), (QStringList{s("ab")}));
    EXPECT_EQ(delivered(), (QStringList{s("ab")}));
    EXPECT_TRUE(source->delayedSearchStringArray().isEmpty());
    EXPECT_FALSE(source->searchRequestDelayTimerIsActive());
}

TEST_F(ContactDataSourceTest, ThreeCharactersCancelTheDelay)
{
    source->triggerSearchForContactsMatchingStrings({s("ab")});
    // The longest word has three characters, which cancels the pending "ab" delay and queues the
    // search at once.
    source->triggerSearchForContactsMatchingStrings({s("x"), s("abc")}); // the longest word counts
    EXPECT_FALSE(source->searchRequestDelayTimerIsActive());
    EXPECT_TRUE(source->delayedSearchStringArray().isEmpty());
    EXPECT_TRUE(source->activeSearchInProgress()); // started without waiting
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 1; }));
    spin(400);
    // The test source labels a search by joining its words with "+".
    EXPECT_EQ(source->searchesBegun(), (QStringList{s("x+abc")}));

    const auto& d = controller.deliveries.first();
    EXPECT_TRUE(d.onMainThread);
    // Results from a background search are marked for the cache.
    EXPECT_TRUE(d.addToCache);
    EXPECT_EQ(d.type, QString(kUserInputSearch));
    EXPECT_EQ(d.foundNames, (QStringList{s("found x+abc")}));
    EXPECT_EQ(d.foundNumbers, 1); // the work fax was removed
    EXPECT_TRUE(source->searchesRanOffMainThread());
}

TEST_F(ContactDataSourceTest, TooShortStringsAreNotSearched)
{
    setTraceKey("TraceSearchVerbose", true);
    StderrCapture capture;
    // Three requests: one empty string, two empty strings, and no strings at all.
    source->triggerSearchForContactsMatchingStrings({QString()});
    source->triggerSearchForContactsMatchingStrings({QString(), QString()});
    source->triggerSearchForContactsMatchingStrings({});
    capture.restore();
    setTraceKey("TraceSearchVerbose", false);
    spin(300);
    EXPECT_TRUE(controller.deliveries.isEmpty());
    EXPECT_TRUE(source->searchesBegun().isEmpty());
    EXPECT_FALSE(source->searchRequestDelayTimerIsActive());
    const QString log = capture.text();
    EXPECT_EQ(log.count(s("search string '' is too short for searching")), 1) << log.toStdString();
    EXPECT_EQ(log.count(s("search strings '; ' are too short for searching")), 1) << log.toStdString();
    // Three requests but only two messages: the empty list logs nothing.
    EXPECT_EQ(log.count(s("too short")), 2);
}

TEST_F(ContactDataSourceTest, PhoneNumberSearchesAreQueuedAndServedInOrder)
{
    // The hold blocks the first search, so the other two wait in the queue behind it.
    source->setHold(true);
    int started = 0;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QLatin1String(ContactDataSource::kUserInputSearchStartedNotification), source.get(),
        [&started](const KVNotification&) { ++started; });

    source->triggerSearchForContactsWithPhoneNumber(s("+49301"), 1, &connection);
    source->triggerSearchForContactsWithPhoneNumber(s("+49302"), 2, &connection);
    source->triggerSearchForContactsWithPhoneNumber(s("+49303"), 3, &connection);
    // The cache entry is added after +49302 was queued; the cache is checked when a request
    // reaches the front, not when it is queued. Keys have the form source name/search type/string.
    controller.cached.insert(s("Test Source/PhoneNumberSearch/+49302"), {Contact::contactWithUserInput(s("cached"))});
    ASSERT_TRUE(waitFor([this] { return source->searchesBegun().size() == 1; }));
    // Three, not two: the running request stays in the queue until it is done.
    EXPECT_EQ(source->searchQueue().size(), 3);

    source->release(); // +49301 done; +49302 comes from the cache; +49303 is searched
    ASSERT_TRUE(waitFor([this] { return source->searchesBegun().size() == 2; }));
    EXPECT_EQ(delivered(), (QStringList{s("+49301"), s("+49302")}));
    source->release();
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 3; }));

    EXPECT_EQ(source->searchesBegun(), (QStringList{s("+49301"), s("+49303")}));
    EXPECT_EQ(delivered(), (QStringList{s("+49301"), s("+49302"), s("+49303")}));
    QList<qint64> callIDs;
    QList<bool> addToCache;
    for (const auto& d : controller.deliveries) {
        callIDs << d.callID;
        addToCache << d.addToCache;
        EXPECT_TRUE(d.onMainThread);
    }
    EXPECT_EQ(callIDs, (QList<qint64>{1, 2, 3}));
    // The cached answer for +49302 is not marked to be cached again.
    EXPECT_EQ(addToCache, (QList<bool>{true, false, true}));
    EXPECT_EQ(controller.deliveries.at(1).foundNames, (QStringList{s("cached")}));
    EXPECT_TRUE(source->searchQueue().isEmpty());
    EXPECT_EQ(started, 0); // phone-number searches post no typed-search notification
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(ContactDataSourceTest, CachedTypedSearchNeedsNoBackgroundSearch)
{
    // A cache hit is delivered right inside the trigger, with no background search.
    controller.cached.insert(s("Test Source/UserInputSearch/abc"), {Contact::contactWithUserInput(s("hit"))});
    controller.cached.insert(s("Test Source/UserInputSearch/abcd"), {}); // empty: searched again
    source->triggerSearchForContactsMatchingStrings({s("abc")});
    ASSERT_EQ(controller.deliveries.size(), 1); // at once, on this thread
    EXPECT_FALSE(controller.deliveries.first().addToCache);
    EXPECT_FALSE(source->activeSearchInProgress());
    source->triggerSearchForContactsMatchingStrings({s("abcd")});
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 2; }));
    // Only "abcd" reached the background; "abc" came from the cache.
    EXPECT_EQ(source->searchesBegun(), (QStringList{s("abcd")}));
}

TEST_F(ContactDataSourceTest, NotificationsAndThreads)
{
    std::atomic<int> started{0};
    std::atomic<int> endedOnMainThread{0};
    std::atomic<int> endedElsewhere{0};
    auto& center = NotificationCenter::defaultCenter();
    const auto a = center.addObserver(QLatin1String(ContactDataSource::kUserInputSearchStartedNotification),
                                      source.get(), [&](const KVNotification& n) {
                                          EXPECT_EQ(n.object, source.get());
                                          ++started;
                                      });
    const auto b = center.addObserver(QLatin1String(ContactDataSource::kUserInputSearchEndedNotification),
                                      source.get(), [&](const KVNotification&) {
                                          (KVMainThread::isCurrent() ? endedOnMainThread : endedElsewhere)++;
                                      });
    controller.onDelivery = [&](const RecordingController::Delivery&) {
        EXPECT_EQ(endedOnMainThread.load(), 0); // the end comes after the result was taken
    };
    source->triggerSearchForContactsMatchingStrings({s("abc")});
    // The start notification is posted within the trigger, so it is counted as soon as the trigger
    // returns.
    EXPECT_EQ(started.load(), 1);
    // Posted on the main thread: no observer has to hop there itself.
    ASSERT_TRUE(waitFor([&] { return endedOnMainThread.load() == 1; }));
    // The end notification is always posted on the main thread, after the controller has taken the
    // result.
    EXPECT_EQ(endedElsewhere.load(), 0);
    EXPECT_EQ(controller.deliveries.size(), 1);
    center.removeObserver(a);
    center.removeObserver(b);
}

TEST_F(ContactDataSourceTest, MalformedRequestIsDroppedAndTheNextOneServed)
{
    // The held request 1 runs, so requests 2 and 3 queue behind it.
    source->setHold(true);
    source->triggerSearchForContactsWithPhoneNumber(s("1"), 1, &connection);
    ASSERT_TRUE(waitFor([this] { return source->searchesBegun().size() == 1; }));
    setTraceKey("TraceSearch", true);
    StderrCapture capture;
    source->triggerSearchForContactsWithPhoneNumber(s("2"), 2, nullptr);
    source->triggerSearchForContactsWithPhoneNumber(s("3"), 3, &connection);
    source->release(2);
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 2; }));
    capture.restore();
    setTraceKey("TraceSearch", false);
    // Request 2 has no connection and is dropped when it reaches the front of the queue, with a
    // TraceSearch message; request 3 is still served.
    EXPECT_EQ(delivered(), (QStringList{s("1"), s("3")}));
    EXPECT_TRUE(capture.text().contains(s("enqueued PhoneNumberSearch request does not contain a connection, aborting")))
        << capture.text().toStdString();
}

TEST_F(ContactDataSourceTest, AbortedSearchFreesTheSourceAndKeepsItsRequest)
{
    // The next search ends without a result, but its request stays queued and the source is no
    // longer busy.
    source->abortNext();
    source->triggerSearchForContactsWithPhoneNumber(s("1"), 1, &connection);
    ASSERT_TRUE(waitFor([this] { return !source->activeSearchInProgress(); }));
    EXPECT_TRUE(controller.deliveries.isEmpty());
    EXPECT_EQ(source->searchQueue().size(), 1);
    // The next trigger serves the kept request first.
    source->triggerSearchForContactsWithPhoneNumber(s("2"), 2, &connection);
    // Two deliveries: the kept request 1 first, then request 2.
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 2; }));
    EXPECT_EQ(delivered(), (QStringList{s("1"), s("2")}));
}

TEST_F(ContactDataSourceTest, SearchWaitsForTheConnection)
{
    // A source that needs a connection: the first request starts the connect, and every request
    // waits in the queue until it is established.
    source = makeSource(true);
    source->triggerSearchForContactsWithPhoneNumber(s("1"), 1, &connection);
    source->triggerSearchForContactsMatchingStrings({s("abc")});
    EXPECT_EQ(source->connectCalls, 1); // the second request sees the connect under way
    EXPECT_TRUE(source->dataSourceConnecting());
    EXPECT_EQ(source->searchQueue().size(), 2);
    EXPECT_TRUE(source->searchesBegun().isEmpty());

    source->connectionEstablished();
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 2; }));
    EXPECT_EQ(delivered(), (QStringList{s("1"), s("abc")}));
    // The source disconnects once, after its queue runs empty.
    EXPECT_EQ(source->disconnectCalls, 1); // after the queue ran empty
}

TEST_F(ContactDataSourceTest, FailedConnectionEmptiesTheQueue)
{
    source = makeSource(true);
    source->triggerSearchForContactsWithPhoneNumber(s("1"), 1, &connection);
    source->triggerSearchForContactsWithPhoneNumber(s("2"), 2, &connection);
    // A failed connect clears the whole queue and flags the error.
    source->connectionNotEstablished();
    EXPECT_TRUE(source->searchQueue().isEmpty());
    EXPECT_TRUE(source->connectionErrorHasBeenReported());
    EXPECT_FALSE(source->dataSourceConnecting());
    // A new request tries again.
    source->triggerSearchForContactsWithPhoneNumber(s("3"), 3, &connection);
    // The next request starts a new connect. Success clears the error flag before the request is
    // served.
    EXPECT_EQ(source->connectCalls, 2);
    source->connectionEstablished();
    EXPECT_FALSE(source->connectionErrorHasBeenReported());
    ASSERT_TRUE(waitFor([this] { return controller.deliveries.size() == 1; }));
    EXPECT_EQ(delivered(), (QStringList{s("3")}));
}

TEST_F(ContactDataSourceTest, ResultAfterReleaseIsDropped)
{
    source->setHold(true);
    source->triggerSearchForContactsMatchingStrings({s("abc")});
    ASSERT_TRUE(waitFor([this] { return source->searchesBegun().size() == 1; }));
    // The weak handle expires as soon as the last shared pointer is released, even while the
    // search still runs.
    const std::weak_ptr<ContactDataSource> handle = source->handle();
    TestContactSource* raw = source.get();
    source.reset();
    EXPECT_TRUE(handle.expired());
    spin(50);
    // The object itself lives on until its running search finishes, but it is marked abandoned.
    EXPECT_EQ(destroyed.load(), 0); // the running search keeps it
    EXPECT_TRUE(raw->isAbandoned());
    raw->release();
    ASSERT_TRUE(waitFor([this] { return allDestroyed(); }));
    // The abandoned search's result is dropped, and the source is then deleted.
    EXPECT_TRUE(controller.deliveries.isEmpty());
}

// The controller may release the last reference from inside its delivery callback. This is tried
// twice: once when the cache answers inside the trigger call, which is why the raw pointer is
// used, and once when a background search delivers. Both times the source must end up deleted.
TEST_F(ContactDataSourceTest, ControllerMayReleaseTheSourceWhileTakingAResult)
{
    controller.cached.insert(s("Test Source/UserInputSearch/abc"), {Contact::contactWithUserInput(s("hit"))});
    controller.onDelivery = [this](const RecordingController::Delivery&) { source.reset(); };
    ContactDataSource* raw = source.get();
    raw->triggerSearchForContactsMatchingStrings({s("abc")}); // answered from the cache, inside this call
    EXPECT_EQ(controller.deliveries.size(), 1);
    ASSERT_TRUE(waitFor([this] { return allDestroyed(); }));

    source = makeSource();
    controller.onDelivery = [this](const RecordingController::Delivery&) { source.reset(); };
    source->triggerSearchForContactsMatchingStrings({s("abcd")}); // answered by a background search
    ASSERT_TRUE(waitFor([this] { return allDestroyed(); }));
    EXPECT_EQ(controller.deliveries.size(), 2);
}
