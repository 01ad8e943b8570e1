#pragma once

// Sleep and wake through logind on the system bus: the signal
// PrepareForSleep(true) before the system sleeps and PrepareForSleep(false)
// after it woke up. While awake the monitor holds a "delay" inhibitor lock,
// so the system waits until the lines are disconnected; it lets go of the
// lock once the sleep handling is done and takes a new one after wake-up.

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

class SystemPowerMonitor : public QObject
{
    Q_OBJECT
public:
    explicit SystemPowerMonitor(QObject* parent = nullptr);
    ~SystemPowerMonitor() override;

    void setHandlers(std::function<void()> systemWillSleep, std::function<void()> systemWokeUp);
    // Subscribes to the signal and takes the inhibitor lock; false (logged)
    // when logind cannot be reached.
    bool registerForSystemPower();
    void deregisterSystemSleepAndWakeupNotifications();
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void takeInhibitor();

    std::function<void()> m_systemWillSleep;
    std::function<void()> m_systemWokeUp;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_registered = false;
};
