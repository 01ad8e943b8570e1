#pragma once

// Shows the framework's alerts as application-modal message boxes.

#include "KVTelephony/KVAlertPresenter.h"

class WidgetAlertPresenter : public KVAlertPresenter
{
public:
    int runModal(const KVAlert& alert) override;
};
