#pragma once

// An alert presenter that records each alert, writes it to the log and
// answers the default button at once. Thread-safe.

#include "KVTelephony/KVAlertPresenter.h"

#include <QList>
#include <QMutex>

class KVTELEPHONY_EXPORT KVRecordingAlertPresenter : public KVAlertPresenter
{
public:
    int runModal(const KVAlert& alert) override;

    QList<KVAlert> alerts() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<KVAlert> m_alerts;
};
