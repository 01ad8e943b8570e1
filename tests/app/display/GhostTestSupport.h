#pragma once

// Test doubles of the caller display's seams: a clock the test advances by
// hand, an application whose activity the test switches, and user defaults
// in a file of their own.

#include "display/KVApplicationActivity.h"
#include "display/KVGhostTimerSource.h"

#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Timers that fire only when the test advances the clock, in deadline order,
// including timers started from inside a callback (fade-out ticks).
class ManualGhostTimers : public KVGhostTimerSource
{
public:
    class Timer : public KVGhostTimer
    {
    public:
        Timer(ManualGhostTimers& source, std::function<void()> callback)
            : m_source(source), m_callback(std::move(callback))
        {
        }
        ~Timer() override { m_source.forget(this); }
        void start(double seconds) override
        {
            m_active = true;
            m_deadline = m_source.m_now + seconds;
            m_order = m_source.m_nextOrder++;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

    private:
        friend class ManualGhostTimers;
        ManualGhostTimers& m_source;
        std::function<void()> m_callback;
        bool m_active = false;
        double m_deadline = 0;
        quint64 m_order = 0;
    };

    std::unique_ptr<KVGhostTimer> createTimer(std::function<void()> onTimeout) override
    {
        auto timer = std::make_unique<Timer>(*this, std::move(onTimeout));
        m_timers.push_back(timer.get());
        return timer;
    }

    double now() const { return m_now; }

    // Runs every timer due within the next `seconds`, then deletes the
    // objects that asked for deleteLater() meanwhile.
    void advance(double seconds)
    {
        const double target = m_now + seconds + 1e-9;
        while (Timer* next = nextDue(target)) {
            m_now = std::max(m_now, next->m_deadline);
            next->m_active = false;
            next->m_callback();
        }
        m_now = std::max(m_now, target - 1e-9);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void advanceTo(double time) { advance(time - m_now); }

private:
    Timer* nextDue(double target) const
    {
        Timer* best = nullptr;
        for (Timer* t : m_timers) {
            if (!t->m_active || t->m_deadline > target)
                continue;
            if (!best || t->m_deadline < best->m_deadline
                || (t->m_deadline == best->m_deadline && t->m_order < best->m_order))
                best = t;
        }
        return best;
    }
    void forget(Timer* timer) { m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end()); }

    std::vector<Timer*> m_timers;
    double m_now = 0;
    quint64 m_nextOrder = 0;
};

class TestApplicationActivity : public KVApplicationActivity
{
public:
    bool isActive() const override { return m_active; }
    void setActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        if (active)
            Q_EMIT becameActive();
        else
            Q_EMIT resignedActive();
    }

private:
    bool m_active = true;
};

// User defaults of one test, in a fresh file.
class TestDefaults
{
public:
    TestDefaults() : m_defaults(m_dir.filePath(QStringLiteral("defaults.plist"))) {}
    UserDefaults& operator*() { return m_defaults; }
    UserDefaults* operator->() { return &m_defaults; }

private:
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
};
