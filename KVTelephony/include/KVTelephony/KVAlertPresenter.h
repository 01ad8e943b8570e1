#pragma once

// Application-modal alerts raised by the framework (a connection that cannot
// work with its settings). The application installs a presenter that shows a
// real dialog; until then, and in tests, the shared presenter records and
// logs the alerts (KVRecordingAlertPresenter).

#include "KVTelephony/KVTelephonyExport.h"

#include <QString>
#include <QStringList>

struct KVTELEPHONY_EXPORT KVAlert
{
    enum class Style { Warning, Informational, Critical };

    Style style = Style::Warning;
    QString messageText;
    QString informativeText;
    // Titles in order; the first is the default button.
    QStringList buttonTitles;
};

class KVTELEPHONY_EXPORT KVAlertPresenter
{
public:
    virtual ~KVAlertPresenter();

    // Shows the alert application-modally and answers the index of the button
    // the user chose (0 for the first).
    virtual int runModal(const KVAlert& alert) = 0;

    // The presenter used when a connection has none of its own. Never null:
    // without an installed one it is a process-wide recording presenter.
    static KVAlertPresenter* shared();
    // Installs the application's presenter (not owned); null restores the
    // recording one.
    static void setShared(KVAlertPresenter* presenter);
};
