// The dial pacer with a hand-driven timer: which character goes out when,
// and how a new sequence replaces the rest of the old one.
#include "tiptel/TiptelDialPacer.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVValues.h"

#include <gtest/gtest.h>

namespace {

// A timer that ticks only when the test calls fire(), so every paced character is an explicit
// step. It records the last interval, how often start was called, and whether it is running.
class ManualTimer : public TiptelDialTimer
{
public:
    // Each call replaces the tick callback and counts one more start, so a test can tell how often
    // the pacer armed the timer.
    void start(int intervalMs, std::function<void()> tick) override
    {
        interval = intervalMs;
        m_tick = std::move(tick);
        active = true;
        ++starts;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // Does nothing once stopped, as a stopped timer would; StopDropsTheRest and the extra ticks in
    // the replacement test rely on this.
    void fire()
    {
        if (active)
            m_tick();
    }

    int interval = -1;
    int starts = 0;
    bool active = false;

private:
    std::function<void()> m_tick;
};

struct PacerFixture : ::testing::Test
{
    // The pacer takes ownership of the timer while the fixture keeps a raw pointer, which stays
    // valid as long as pacer lives. Every character the pacer emits is appended to written.
    PacerFixture()
    {
        auto owned = std::make_unique<ManualTimer>();
        timer = owned.get();
        pacer
            = std::make_unique<TiptelDialPacer>([this](const QString& c) { written += c; }, std::move(owned));
    }
    QString written;
    ManualTimer* timer = nullptr;
    std::unique_ptr<TiptelDialPacer> pacer;
};

// "\rATD567\r" has eight characters: start writes the first at once, six ticks write ATD567, and
// the seventh writes the final CR, after which the pacer stops the timer and no longer reports
// dialling.
TEST_F(PacerFixture, FirstCharacterAtOnceThenOnePerTick)
{
    pacer->start(TiptelDialPacer::charactersOf(QStringLiteral("\rATD567\r")), 40);
    EXPECT_EQ(written, QStringLiteral("\r"));
    EXPECT_EQ(timer->interval, 40);
    EXPECT_TRUE(pacer->isDialing());
    for (int i = 0; i < 6; ++i)
        timer->fire();
    EXPECT_EQ(written, QStringLiteral("\rATD567"));
    EXPECT_TRUE(pacer->isDialing());
    timer->fire();
    EXPECT_EQ(written, QStringLiteral("\rATD567\r"));
    EXPECT_FALSE(pacer->isDialing());
    EXPECT_FALSE(timer->active);
}

// Two ticks leave "\rAT" written. The second start writes its own first CR at once and drops the
// rest of the long number. The four characters that remain need four ticks; the other six find the
// timer stopped.
TEST_F(PacerFixture, NewSequenceReplacesTheRestWithOneTimer)
{
    pacer->start(TiptelDialPacer::charactersOf(QStringLiteral("\rATD0301234567\r")), 40);
    timer->fire();
    timer->fire();
    pacer->start(TiptelDialPacer::charactersOf(QStringLiteral("\rATH\r")), 40);
    EXPECT_EQ(written, QStringLiteral("\rAT\r"));
    EXPECT_EQ(timer->starts, 2);
    for (int i = 0; i < 10; ++i)
        timer->fire();
    EXPECT_EQ(written, QStringLiteral("\rAT\rATH\r"));
    EXPECT_FALSE(pacer->isDialing());
}

// One character is written immediately and needs no timer. An empty list writes nothing and starts
// no timer either.
TEST_F(PacerFixture, ShortAndEmptySequences)
{
    pacer->start({ QStringLiteral("x") }, 40);
    EXPECT_EQ(written, QStringLiteral("x"));
    EXPECT_FALSE(pacer->isDialing());
    EXPECT_EQ(timer->starts, 0);

    pacer->start({}, 40);
    EXPECT_EQ(written, QStringLiteral("x"));
    EXPECT_FALSE(pacer->isDialing());
    EXPECT_EQ(timer->starts, 0);
}

// Only the immediately written "a" goes out, because stop leaves the timer inactive and the later
// fire is ignored.
TEST_F(PacerFixture, StopDropsTheRest)
{
    pacer->start(TiptelDialPacer::charactersOf(QStringLiteral("abc")), 40);
    pacer->stop();
    timer->fire();
    EXPECT_EQ(written, QStringLiteral("a"));
    EXPECT_FALSE(pacer->isDialing());
}

// Default 40 ms; slow dialling gives 200. A positive millisecond delay wins over slow, even as a
// string. Zero falls back to the slow or default value, and a negative or non-numeric value falls
// back to 40.
TEST(TiptelDialPacer, DelayFromConfiguration)
{
    const struct
    {
        QVariantMap configuration;
        int delay;
    } rows[] = {
        { {}, 40 },
        { { { QStringLiteral("slowDialingActivated"), QStringLiteral("YES") } }, 200 },
        { { { QStringLiteral("slowDialingActivated"), QStringLiteral("NO") } }, 40 },
        { { { QStringLiteral("TiptelDialingMillisecondDelay"), 100 } }, 100 },
        { { { QStringLiteral("TiptelDialingMillisecondDelay"), QStringLiteral("100") },
              { QStringLiteral("slowDialingActivated"), true } },
            100 },
        { { { QStringLiteral("TiptelDialingMillisecondDelay"), 0 },
              { QStringLiteral("slowDialingActivated"), true } },
            200 },
        // A negative pause would stop the timer and leave the dial operation hanging.
        { { { QStringLiteral("TiptelDialingMillisecondDelay"), -5 } }, 40 },
        { { { QStringLiteral("TiptelDialingMillisecondDelay"), QStringLiteral("fast") } }, 40 },
    };
    // The row's configuration goes into the failure message so a failing row can be told apart.
    for (const auto& row : rows)
        EXPECT_EQ(TiptelDialPacer::delayForConfiguration(row.configuration), row.delay)
            << KV::describe(QVariant(row.configuration)).toStdString();
}

} // namespace
