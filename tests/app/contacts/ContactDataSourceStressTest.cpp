// Many searches from several sources at once while the main thread keeps
// posting work and notifications, another thread hands work to the main
// thread, and sources are released while their searches run. Meant to be run
// under ThreadSanitizer (the tsan preset) as well as AddressSanitizer.

#include "TestContactSource.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>

using OrvaneTest::waitFor;

namespace {

constexpr int kSources = 4;
constexpr int kRounds = 120;

struct Kept
{
    std::shared_ptr<TestContactSource> source;
    QList<qint64> phoneCallIDs; // in the order triggered
    int typedSearches = 0;
    std::atomic<int> ended{0};
    NotificationCenter::ObserverId observer = 0;
};

} // namespace

TEST(ContactDataSourceStressTest, ManySourcesSearchWhileTheMainThreadIsBusy)
{
    RecordingController controller;
    QObject connection;
    std::atomic<int> destroyed{0};
    int created = 0;
    std::array<Kept, kSources> kept;
    for (int i = 0; i < kSources; ++i) {
        kept[i].source = ContactDataSource::create<TestContactSource>(QStringLiteral("source %1").arg(i), &controller,
                                                                      false);
        kept[i].source->destroyed = &destroyed;
        ++created;
        std::atomic<int>* ended = &kept[i].ended;
        kept[i].observer = NotificationCenter::defaultCenter().addObserver(
            QLatin1String(ContactDataSource::kUserInputSearchEndedNotification), kept[i].source.get(),
            [ended](const KVNotification& n) {
                // The source is alive while its end is posted.
                EXPECT_FALSE(static_cast<ContactDataSource*>(n.object)->uniqueName().isEmpty());
                ++*ended;
            });
    }
    // Every contact handed over is read on the main thread, fields written on
    // the search thread included.
    int numbersSeen = 0;
    controller.onDelivery = [&numbersSeen](const RecordingController::Delivery& d) {
        EXPECT_TRUE(d.onMainThread);
        numbersSeen += d.foundNumbers;
    };

    // Another thread hands work to the main thread the whole time.
    std::atomic<bool> stop{false};
    std::atomic<int> postedByThread{0};
    int ranFromThread = 0;
    std::thread poster([&] {
        while (!stop.load()) {
            KVMainThread::post([&ranFromThread] { ++ranFromThread; });
            ++postedByThread;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    int ranFromMain = 0;
    int notificationsSeen = 0;
    const auto busyObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("StressTestBusyNotification"), nullptr, [&notificationsSeen](const KVNotification&) {
            ++notificationsSeen;
        });
    std::shared_ptr<TestContactSource> transient;
    qint64 callID = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (Kept& k : kept) {
            ++callID;
            k.source->triggerSearchForContactsWithPhoneNumber(QStringLiteral("+4930%1").arg(callID), callID,
                                                              &connection);
            k.phoneCallIDs << callID;
            if (round % 2 == 0) {
                k.source->triggerSearchForContactsMatchingStrings({QStringLiteral("name%1").arg(round)});
                ++k.typedSearches;
            }
        }
        // A source released while its search may still run.
        if (round % 10 == 0) {
            transient = ContactDataSource::create<TestContactSource>(QStringLiteral("transient"), &controller, false);
            transient->destroyed = &destroyed;
            ++created;
            transient->triggerSearchForContactsMatchingStrings({QStringLiteral("gone%1").arg(round)});
        } else if (round % 10 == 1) {
            transient.reset();
        }
        NotificationCenter::defaultCenter().post(QStringLiteral("StressTestBusyNotification"));
        KVMainThread::post([&ranFromMain] { ++ranFromMain; });
        QCoreApplication::processEvents();
    }
    transient.reset();

    const int expected = kSources * kRounds + kSources * ((kRounds + 1) / 2);
    const auto deliveredToKept = [&] {
        int n = 0;
        for (const auto& d : controller.deliveries)
            n += d.source.startsWith(QLatin1String("source")) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return deliveredToKept() == expected; }, std::chrono::seconds(90)))
        << deliveredToKept() << " of " << expected;
    stop = true;
    poster.join();
    ASSERT_TRUE(waitFor([&] { return ranFromThread == postedByThread.load() && ranFromMain == kRounds; }));
    EXPECT_EQ(notificationsSeen, kRounds);
    EXPECT_EQ(numbersSeen, int(controller.deliveries.size())); // one number each, the fax removed

    // Each source served its phone numbers in the order they were asked for.
    for (int i = 0; i < kSources; ++i) {
        QList<qint64> served;
        int typed = 0;
        for (const auto& d : controller.deliveries) {
            if (d.source != kept[i].source->uniqueName())
                continue;
            if (d.type == QLatin1String(kPhoneNumberSearch))
                served << d.callID;
            else
                ++typed;
        }
        EXPECT_EQ(served, kept[i].phoneCallIDs) << "source " << i;
        EXPECT_EQ(typed, kept[i].typedSearches) << "source " << i;
        EXPECT_TRUE(waitFor([&] { return kept[i].ended.load() == kept[i].typedSearches; }));
        EXPECT_TRUE(kept[i].source->searchQueue().isEmpty());
    }
    for (Kept& k : kept) {
        NotificationCenter::defaultCenter().removeObserver(k.observer);
        k.source.reset();
    }
    NotificationCenter::defaultCenter().removeObserver(busyObserver);
    EXPECT_TRUE(waitFor([&] { return destroyed.load() == created; }));
}
