/*
 * Lets a panel edit a configuration map that it does not own, bound through a pointer, and emits
 * configurationChanged after each rebinding or edit. When the map is bound together with an owner,
 * the binding reads as absent once that owner has been destroyed, so value returns an invalid
 * QVariant and setValue does nothing. loadWindowIfNeeded runs the load steps once: loadWindow, a
 * default configuration controller, then awakeFromNib. doOK and doCancel end a modal session with
 * true or false.
 */
#include "KVTelephony/KVAdvancedConfigurationPanelController.h"

#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLog.h"

#include <QCoreApplication>

KVAdvancedConfigurationPanelController::KVAdvancedConfigurationPanelController(const QString& nibPath,
                                                                               QVariantMap* configuration,
                                                                               QObject* owner, QObject* parent)
    : QObject(parent), m_nibPath(nibPath)
{
    setConfiguration(configuration, owner);
}

KVAdvancedConfigurationPanelController::~KVAdvancedConfigurationPanelController() = default;

QVariantMap* KVAdvancedConfigurationPanelController::configuration() const
{
    // m_hasOwner tells a map bound without an owner, which stays usable, from one whose owner has
    // since gone, which yields null.
    if (m_hasOwner && !m_owner)
        return nullptr;
    return m_configuration;
}

void KVAdvancedConfigurationPanelController::setConfiguration(QVariantMap* configuration, QObject* owner)
{
    m_configuration = configuration;
    m_owner = owner;
    m_hasOwner = owner != nullptr;
    Q_EMIT configurationChanged();
}

QVariant KVAdvancedConfigurationPanelController::value(const QString& key) const
{
    const QVariantMap* bound = configuration();
    return bound ? bound->value(key) : QVariant();
}

void KVAdvancedConfigurationPanelController::setValue(const QString& key, const QVariant& value)
{
    QVariantMap* bound = configuration();
    if (!bound)
        return;
    // An invalid QVariant removes the key instead of storing an empty value.
    if (value.isValid())
        bound->insert(key, value);
    else
        bound->remove(key);
    Q_EMIT configurationChanged();
}

void KVAdvancedConfigurationPanelController::loadWindowIfNeeded()
{
    // Later calls return at once, so loadWindow and awakeFromNib run only once per controller.
    if (m_windowLoaded)
        return;
    m_windowLoaded = true;
    loadWindow();
    // When loading set no configuration controller, the panel controller serves as its own.
    if (!m_configurationController)
        m_configurationController = this;
    awakeFromNib();
}

void KVAdvancedConfigurationPanelController::loadWindow() {}

void KVAdvancedConfigurationPanelController::awakeFromNib()
{
    // Reads the advanced view's height property, or 0 without a view, and logs it under the GUI
    // layout trace key.
    m_initialHeightOfAdvancedViewContainer = m_advancedView ? m_advancedView->property("height").toDouble() : 0.0;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceGUILayout),
                   "initialHeightOfAdvancedViewContainer: %f", m_initialHeightOfAdvancedViewContainer);
}

void KVAdvancedConfigurationPanelController::doOK()
{
    Q_EMIT modalSessionEnded(true);
}

void KVAdvancedConfigurationPanelController::doCancel()
{
    Q_EMIT modalSessionEnded(false);
}
