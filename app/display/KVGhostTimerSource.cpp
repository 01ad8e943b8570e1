/*
 * Backs the ghost timers with single-shot Qt timers on the event loop; one shared source hands out
 * a new timer for each call.
 */
#include "display/KVGhostTimerSource.h"

#include <QTimer>

#include <cmath>

namespace {

class QtGhostTimer final : public KVGhostTimer
{
public:
    explicit QtGhostTimer(std::function<void()> onTimeout)
    {
        m_timer.setSingleShot(true);
        // The fade-out ticks are 30 ms apart; a coarse timer would make them uneven.
        m_timer.setTimerType(Qt::PreciseTimer);
        // With the timer itself as context, destroying the timer also drops the connection to the
        // callback.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTimeout));
    }

    // Seconds become rounded milliseconds and negative values become 0, so 0.03 gives 30 ms.
    void start(double seconds) override { m_timer.start(int(std::lround(std::max(0.0, seconds) * 1000.0))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class QtGhostTimerSource final : public KVGhostTimerSource
{
public:
    std::unique_ptr<KVGhostTimer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<QtGhostTimer>(std::move(onTimeout));
    }
};

} // namespace

KVGhostTimerSource& KVGhostTimerSource::qtTimers()
{
    // Created on first use and kept until the program ends.
    static QtGhostTimerSource source;
    return source;
}
