// The call-frequency tracker's arithmetic, with a clock the test moves.
#include "contacts/CallTracker.h"

#include "support/StderrCapture.h"
#include "core/PreferencesManager.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Seconds in one day; `advance()` takes seconds, so day counts in the tests are multiples of this.
constexpr qint64 kDay = 86400;
const QString kNumber = QStringLiteral("+49301234567");
} // namespace

// Each test gets a new temporary folder for the defaults file and the points data, so stored
// points and the last-run time start out empty. The tracker reads the time only through `m_now`.
class CallTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults file lives inside `m_root`, so nothing written here outlives the test.
        m_defaults
            = std::make_unique<UserDefaults>(m_root.path() + QStringLiteral("/org.orvane.Orvane.plist"));
        // No central configuration folders: the test's own world only.
        m_defaults->setArgumentDomain({ { QStringLiteral("CentralConfigurationPaths"), QVariantList() } });
        // The store keeps a reference to `*m_defaults`. Because `m_store` is declared after
        // `m_defaults`, it is destroyed first.
        m_store = std::make_unique<PreferencesManager>(
            *m_defaults, QStringLiteral("org.orvane.Orvane"), m_root.path() + QStringLiteral("/data"));
        // Counts every database-change notification from any sender. `TearDown` removes the
        // observer because the lambda captures `this`.
        m_observer = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(CallTracker::kDatabaseDidChangeNotification), nullptr,
            [this](const KVNotification&) { ++m_changes; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(m_observer); }

    // The clock lambda reads `m_now` on every call, so `advance()` moves the tracker's time
    // without building a new tracker.
    std::unique_ptr<CallTracker> makeTracker()
    {
        return std::make_unique<CallTracker>(
            *m_store, *m_defaults, [this] { return m_now; }, false);
    }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }
    // Returns the stored double, fraction included, while `pointsForNumber` returns a truncated
    // integer; the tests compare both.
    double score(const CallTracker& tracker, const QString& number) const
    {
        return tracker.points().value(number).toDouble();
    }

    QTemporaryDir m_root;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PreferencesManager> m_store;
    // UTC keeps whole-day arithmetic free of daylight-saving shifts.
    QDateTime m_now { QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc() };
    NotificationCenter::ObserverId m_observer = 0;
    int m_changes = 0;
};

// Two calls give 20000 points; thirty days later half is left, and the table
// survives a restart through the settings store.
TEST_F(CallTrackerTest, CallsAddPointsAndHalveInThirtyDays)
{
    auto tracker = makeTracker();
    // Each call adds 10000 points and posts one change notification.
    tracker->noteCallForNumber(kNumber);
    tracker->noteCallForNumber(kNumber);
    EXPECT_EQ(tracker->pointsForNumber(kNumber), 20000);
    EXPECT_EQ(tracker->pointsForNumber(QStringLiteral("110")), 0);
    EXPECT_EQ(m_changes, 2);

    // Thirty days plus a minute makes sure the thirtieth day has fully passed. `timerCheck` then
    // applies one decay step per whole day and posts one notification per step, giving 2 + 30.
    advance(30 * kDay + 60);
    tracker->timerCheck();
    EXPECT_NEAR(score(*tracker, kNumber), 10000, 1.0);
    EXPECT_EQ(tracker->pointsForNumber(kNumber),
        qint32(std::floor(20000 * std::pow(CallTracker::kDecayFactor, 30))));
    EXPECT_EQ(m_changes, 2 + 30);

    // A call on a decayed score continues from its integer part.
    tracker->noteCallForNumber(kNumber);
    // The new call adds 10000 to the floored decayed value, so the score becomes an integer again.
    const double decayed = score(*tracker, kNumber);
    EXPECT_EQ(decayed, std::floor(20000 * std::pow(CallTracker::kDecayFactor, 30)) + 10000);

    // After this check the tracker is destroyed. A new tracker over the same store must load
    // exactly the same double and only this one number.
    tracker->timerCheck();
    tracker.reset();
    auto restarted = makeTracker();
    EXPECT_EQ(score(*restarted, kNumber), decayed);
    EXPECT_EQ(restarted->numbers(), QStringList { kNumber });
}

TEST_F(CallTrackerTest, SingleCallIsDroppedAfter399Days)
{
    auto tracker = makeTracker();
    tracker->noteCallForNumber(kNumber);
    // After 398 days plus an hour, a single call's 10000 points are still above 1.
    advance(398 * kDay + 3600);
    tracker->timerCheck();
    EXPECT_GT(score(*tracker, kNumber), 1.0);
    EXPECT_EQ(tracker->pointsForNumber(kNumber), 1);
    // One more whole day removes the entry both from the tracker and from the stored table.
    advance(kDay + 60);
    tracker->timerCheck();
    EXPECT_TRUE(tracker->numbers().isEmpty());
    EXPECT_FALSE(m_store->loadCallTrackerPoints().contains(kNumber));
}

// Three days and five hours after the last decay: three steps, the last-run
// time becomes the start time and the five hours are dropped.
TEST_F(CallTrackerTest, LateStartMakesUpFullDaysOnly)
{
    // The last-run time and the points are stored before any tracker exists, so the constructor
    // itself must catch up.
    const QDateTime lastDecay = m_now;
    m_defaults->setObject(lastDecay, QString::fromLatin1(CallTracker::kLastRunKey));
    ASSERT_TRUE(m_store->saveCallTrackerPoints({ { kNumber, qint64(10000) } }));
    advance(3 * kDay + 5 * 3600);

    auto tracker = makeTracker();
    // Three whole days give three decay steps; the extra five hours count for nothing.
    EXPECT_DOUBLE_EQ(score(*tracker, kNumber), 10000 * std::pow(CallTracker::kDecayFactor, 3));
    EXPECT_EQ(tracker->lastRun(), m_now);
    EXPECT_EQ(m_defaults->objectForKey(QString::fromLatin1(CallTracker::kLastRunKey)).toDateTime(), m_now);

    // Twenty hours later is less than a day since the start: no decay.
    advance(20 * 3600);
    tracker->timerCheck();
    EXPECT_DOUBLE_EQ(score(*tracker, kNumber), 10000 * std::pow(CallTracker::kDecayFactor, 3));
}

TEST_F(CallTrackerTest, EmptyNumberIsNotScoredButAnnounced)
{
    auto tracker = makeTracker();
    // The capture is restored before the assertions, so only the tracker's output is collected.
    StderrCapture capture;
    tracker->noteCallForNumber(QString());
    capture.restore();
    EXPECT_TRUE(tracker->numbers().isEmpty());
    // An empty number is not stored but still posts one change notification.
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(capture.messages(), QStringList { QStringLiteral("no number") });
}

TEST_F(CallTrackerTest, LastRunValues)
{
    auto tracker = makeTracker();
    // The "+0100" text case at 04:04:05 names this same instant.
    const QDateTime expected(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    struct Case
    {
        const char* name;
        QVariant value;
        QDateTime result; // invalid: now
        // A substring expected in the captured log, or `nullptr` when no line is checked.
        const char* line;
    };
    const Case cases[] = {
        { "date", expected, expected, nullptr },
        { "description text", QStringLiteral("2026-01-02 04:04:05 +0100"), expected,
            "Converting date string" },
        { "ISO text", QStringLiteral("2026-01-02T03:04:05Z"), expected, "Converting date string" },
        { "unreadable text", QStringLiteral("yesterday"), QDateTime(), "using current date instead." },
        { "number", 42, QDateTime(), "Trying to set int instance as date, using current date instead." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture capture;
        tracker->setLastRun(c.value);
        capture.restore();
        // An invalid expected result means `setLastRun` fell back to the clock's current time.
        EXPECT_EQ(tracker->lastRun(), c.result.isValid() ? c.result : m_now);
        if (c.line) {
            EXPECT_TRUE(capture.text().contains(QLatin1String(c.line))) << capture.text().toStdString();
        }
    }

    // A last run in the future (a clock set wrong) would block every decay.
    tracker->noteCallForNumber(kNumber);
    // A last run 400 days ahead is pulled back to the current time by the next check, so decay
    // resumes from there.
    tracker->setLastRun(m_now.addDays(400));
    tracker->timerCheck();
    EXPECT_EQ(tracker->lastRun(), m_now);
    advance(kDay + 1);
    tracker->timerCheck();
    // A day and one second after the reset allows exactly one decay step.
    EXPECT_DOUBLE_EQ(score(*tracker, kNumber), 10000 * CallTracker::kDecayFactor);
}

// A hand-edited or damaged points file: numbers written as text are read as
// numbers, other values are dropped with a line each.
TEST_F(CallTrackerTest, NonNumberPointsAreRepairedOrSkipped)
{
    // Three entries are kept: an integer, a fraction truncated to 1234, and numeric text. The
    // word, the nested map and the boolean are each ignored with one log line.
    const QVariantMap file { { QStringLiteral("good"), qint64(5000) }, { QStringLiteral("fraction"), 1234.5 },
        { QStringLiteral("text number"), QStringLiteral("7000") },
        { QStringLiteral("word"), QStringLiteral("many") },
        { QStringLiteral("nested"), QVariantMap { { QStringLiteral("x"), 1 } } },
        { QStringLiteral("flag"), true } };
    // The folder must exist before the property list can be written there.
    ASSERT_TRUE(PreferencesManager::createFolderForFile(m_store->callTrackerPointsArchivePath()));
    ASSERT_TRUE(KVPropertyList::writeFile(file, m_store->callTrackerPointsArchivePath()));
    StderrCapture capture;
    // The tracker loads the file in its constructor, so it is built inside the capture.
    auto tracker = makeTracker();
    capture.restore();
    EXPECT_EQ(tracker->pointsForNumber(QStringLiteral("good")), 5000);
    EXPECT_EQ(tracker->pointsForNumber(QStringLiteral("fraction")), 1234);
    EXPECT_EQ(tracker->pointsForNumber(QStringLiteral("text number")), 7000);
    EXPECT_EQ(tracker->numbers().size(), 3);
    EXPECT_EQ(capture.text().count(QStringLiteral("Ignoring call tracker points")), 3)
        << capture.text().toStdString();
    // The repaired table is what gets saved.
    EXPECT_EQ(m_store->loadCallTrackerPoints().size(), 3);
}
