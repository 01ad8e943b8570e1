/*
 * Builds the widget-based caller-ID window and connection-status panel from one context holding
 * the timers, the user defaults and the connection count.
 */
#include "display/KVGhostWidgetFactory.h"

#include "display/KVCallerIDGhostWindow.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVConnectionStatusGhostPanel.h"
#include "display/KVGhostTimerSource.h"

#include "KVFoundation/UserDefaults.h"

KVGhostWidgetFactory::KVGhostWidgetFactory() : KVGhostWidgetFactory(KVGhostTimerSource::qtTimers(), UserDefaults::standard())
{
}

KVGhostWidgetFactory::KVGhostWidgetFactory(KVGhostTimerSource& timers, UserDefaults& defaults)
{
    // Only pointers are kept, so the timer source and the defaults must outlive the factory and
    // every window it makes.
    m_context.timers = &timers;
    m_context.defaults = &defaults;
}

void KVGhostWidgetFactory::setConfiguredConnectionCount(std::function<int()> count)
{
    // Each block keeps its own copy of the context, so only windows created after this call see
    // the new function.
    m_context.configuredConnectionCount = std::move(count);
}

std::unique_ptr<KVCallerIDDisplayWindow> KVGhostWidgetFactory::createCallerIDWindow(const QVariantMap& firstDictionary)
{
    // The first block is made without a parent and handed to the window, which takes it into its
    // view.
    auto* firstBlock = new KVCallerIDGhostWindowContactView(firstDictionary, m_context);
    return std::make_unique<KVCallerIDGhostWindow>(firstBlock, m_context);
}

std::unique_ptr<KVConnectionStatusDisplayPanel> KVGhostWidgetFactory::createConnectionStatusPanel(const QString& text)
{
    // The panel needs only the timers; the defaults and the connection count are not passed to it.
    return std::make_unique<KVConnectionStatusGhostPanel>(text, *m_context.timers);
}
