#pragma once

// Makes the real ghost windows (Qt Widgets) for the arbiter.

#include "display/KVGhostWindowContext.h"
#include "display/KVGhostWindowFactory.h"

#include <functional>

class KVGhostWidgetFactory : public KVGhostWindowFactory
{
public:
    // Qt timers and the standard user defaults unless given.
    KVGhostWidgetFactory();
    KVGhostWidgetFactory(KVGhostTimerSource& timers, UserDefaults& defaults);

    // How many connections are configured (the number line names the
    // connection only when there are several); one when not set.
    void setConfiguredConnectionCount(std::function<int()> count);

    std::unique_ptr<KVCallerIDDisplayWindow> createCallerIDWindow(const QVariantMap& firstDictionary) override;
    std::unique_ptr<KVConnectionStatusDisplayPanel> createConnectionStatusPanel(const QString& text) override;

private:
    KVGhostWindowContext m_context;
};
