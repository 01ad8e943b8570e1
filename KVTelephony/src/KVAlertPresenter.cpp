/*
 * Keeps one process-wide alert presenter. shared returns the presenter installed with setShared,
 * or a static recording presenter that logs each alert and stores it under a mutex so alerts and
 * clear can be called from any thread.
 */
#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"

#include "KVFoundation/KVLog.h"

#include <atomic>

namespace {

KVRecordingAlertPresenter& fallbackPresenter()
{
    static KVRecordingAlertPresenter presenter;
    return presenter;
}

// Acquire and release ordering let a presenter installed on one thread be seen fully built on
// another. Installing null brings back the fallback.
std::atomic<KVAlertPresenter*> installedPresenter{nullptr};

} // namespace

KVAlertPresenter::~KVAlertPresenter() = default;

KVAlertPresenter* KVAlertPresenter::shared()
{
    KVAlertPresenter* presenter = installedPresenter.load(std::memory_order_acquire);
    return presenter ? presenter : &fallbackPresenter();
}

void KVAlertPresenter::setShared(KVAlertPresenter* presenter)
{
    installedPresenter.store(presenter, std::memory_order_release);
}

// Always answers 0, with no user choice. The alert is logged before it is stored.
int KVRecordingAlertPresenter::runModal(const KVAlert& alert)
{
    KVLog::logWithFormat("ALERT: %@ - %@", alert.messageText, alert.informativeText);
    QMutexLocker locker(&m_mutex);
    m_alerts.append(alert);
    return 0;
}

QList<KVAlert> KVRecordingAlertPresenter::alerts() const
{
    QMutexLocker locker(&m_mutex);
    return m_alerts;
}

void KVRecordingAlertPresenter::clear()
{
    QMutexLocker locker(&m_mutex);
    m_alerts.clear();
}
