/*
 * Keeps the start count, persisted in user defaults, and the change count of this run, which
 * together make the state number.
 */
#include "presence/BJStateCounter.h"

#include "KVFoundation/UserDefaults.h"

namespace {

const QString kNumberOfStarts = QStringLiteral("BonjourNumberOfStarts");

} // namespace

void BJStateCounter::prepare()
{
    if (m_starts != 0)
        return;
    // Without defaults, or with a negative stored value, the count starts at 1. Example: stored 41
    // gives 42, which is written back.
    const qint64 stored = m_defaults ? m_defaults->integerForKey(kNumberOfStarts) : 0;
    m_starts = quint64(qMax<qint64>(0, stored)) + 1;
    storeStarts();
}

void BJStateCounter::advance()
{
    ++m_state;
    // Example: starts 42 and state 9999 give 429999; the next advance gives starts 43 and state 0,
    // so 430000.
    if (m_state > 9999) {
        ++m_starts;
        storeStarts();
        m_state = 0;
    }
}

void BJStateCounter::storeStarts()
{
    if (m_defaults)
        m_defaults->setInteger(qint64(m_starts), kNumberOfStarts);
}
