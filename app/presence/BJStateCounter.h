#pragma once

// The numbers that order a user's records: "statenum" is starts × 10000 +
// changes. The start counter comes from the setting "BonjourNumberOfStarts"
// (one higher each time the process prepares its first client) and grows
// again after 9999 changes within one run, so a receiver can always tell a
// newer record from an older one, across restarts too. One per process.

#include <QtGlobal>

class UserDefaults;

class BJStateCounter
{
public:
    explicit BJStateCounter(UserDefaults* defaults) : m_defaults(defaults) { }

    // The first time: the stored start count + 1, stored back.
    void prepare();
    // One more change.
    void advance();
    quint64 stateNumber() const { return m_starts * 10000 + m_state; }
    quint64 starts() const { return m_starts; }
    quint64 state() const { return m_state; }

private:
    void storeStarts();

    UserDefaults* m_defaults;
    quint64 m_starts = 0;
    quint64 m_state = 0;
};
