/*
 * Exercises NotificationCenter: observers matched by name and sender, where a null sender or empty
 * name matches anything, and delivery in the order observers were added. It also covers removal by
 * id, by context and name, and automatically when the context QObject is destroyed. An observer
 * removed during a running post is skipped, and delivery happens synchronously on the posting
 * thread.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// Three observers are added: A from any sender, A from &sender only, and an empty name with no
// sender that sees every post. The first post reaches all three in that order, the post from
// otherSender skips the second, and B reaches only the catch-all.
TEST(NotificationCenter, deliversByNameAndObjectInRegistrationOrder)
{
    NotificationCenter center;
    QObject sender;
    QObject otherSender;
    QStringList calls;
    center.addObserver(QStringLiteral("A"), nullptr, [&](const KVNotification& n) {
        calls << QStringLiteral("any sender:") + n.userInfo.value(QStringLiteral("k")).toString();
    });
    center.addObserver(
        QStringLiteral("A"), &sender, [&](const KVNotification&) { calls << QStringLiteral("sender"); });
    center.addObserver(
        QString(), nullptr, [&](const KVNotification& n) { calls << QStringLiteral("all:") + n.name; });
    center.post(QStringLiteral("A"), &sender, { { QStringLiteral("k"), QStringLiteral("v") } });
    // No userInfo is passed, so value("k") is an invalid QVariant whose string is empty, giving
    // "any sender:".
    center.post(QStringLiteral("A"), &otherSender);
    center.post(QStringLiteral("B"));
    EXPECT_EQ(calls,
        QStringList({ QStringLiteral("any sender:v"), QStringLiteral("sender"), QStringLiteral("all:A"),
            QStringLiteral("any sender:"), QStringLiteral("all:A"), QStringLiteral("all:B") }));
}

TEST(NotificationCenter, observersGoAwayWithTheirContext)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(context.get(), QStringLiteral("A"), nullptr, [&](const KVNotification&) { ++calls; });
    center.addObserver(context.get(), QStringLiteral("B"), nullptr, [&](const KVNotification&) { ++calls; });
    center.post(QStringLiteral("A"));
    // Destroying the context drops both of its observers, so only the first post of A was counted
    // and the center ends with none.
    context.reset();
    center.post(QStringLiteral("A"));
    center.post(QStringLiteral("B"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0);

    // Removing by id, and by context and name.
    QObject other;
    const auto id = center.addObserver(QStringLiteral("A"), nullptr, [&](const KVNotification&) { ++calls; });
    center.addObserver(&other, QStringLiteral("B"), nullptr, [&](const KVNotification&) { ++calls; });
    // Removal by id and removal by context plus name are both expected to leave nothing to call,
    // so calls stays at 1.
    center.removeObserver(id);
    center.removeObserver(&other, QStringLiteral("B"));
    center.post(QStringLiteral("A"));
    center.post(QStringLiteral("B"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, observerRemovedDuringAPostIsNotCalled)
{
    NotificationCenter center;
    // Captured by reference so the first observer's lambda sees the id assigned below, after it
    // was registered.
    NotificationCenter::ObserverId second = 0;
    bool secondCalled = false;
    // This observer removes the second one while the post is running; the second was registered
    // when the post began yet must not be called.
    center.addObserver(
        QStringLiteral("A"), nullptr, [&](const KVNotification&) { center.removeObserver(second); });
    second = center.addObserver(
        QStringLiteral("A"), nullptr, [&](const KVNotification&) { secondCalled = true; });
    center.post(QStringLiteral("A"));
    EXPECT_FALSE(secondCalled);
}

TEST(NotificationCenter, deliveryHappensOnThePostingThread)
{
    NotificationCenter center;
    std::thread::id deliveredOn;
    center.addObserver(QStringLiteral("A"), nullptr,
        [&](const KVNotification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    // The post comes from a worker thread, and the observer must run on that same thread.
    std::thread thread([&] {
        poster = std::this_thread::get_id();
        center.post(QStringLiteral("A"));
    });
    thread.join();
    EXPECT_EQ(deliveredOn, poster);
}
