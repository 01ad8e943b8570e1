#pragma once

// The timers of the caller display (display periods, grace periods, fade-out
// ticks). They are reached through a source so that tests can drive them with
// a clock of their own instead of waiting for real seconds.

#include <functional>
#include <memory>

// A one-shot timer; starting a running timer starts it anew.
class KVGhostTimer
{
public:
    virtual ~KVGhostTimer() = default;
    virtual void start(double seconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class KVGhostTimerSource
{
public:
    virtual ~KVGhostTimerSource() = default;
    // The callback runs on the main thread; it may destroy the timer's owner
    // only through deleteLater().
    virtual std::unique_ptr<KVGhostTimer> createTimer(std::function<void()> onTimeout) = 0;

    // Timers on the Qt event loop of the main thread.
    static KVGhostTimerSource& qtTimers();
};
