/*
 * Drives the Tiptel advanced settings panel. Once the panel is loaded it lists the serial devices
 * and checks whether the system's major version has risen above the one stored for the last
 * working connection, then sets or hides the USB driver warning to match. It also builds the HTML
 * driver notice and a permission hint for the chosen device. All texts come from the "ZEZeduze"
 * table.
 */
#include "tiptel/ZEZeduzeAdvancedConfigPanelController.h"

#include "tiptel/TiptelOperatingSystem.h"
#include "tiptel/TiptelSerialDevices.h"
#include "tiptel/ZEZeduzePlugin.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QFileInfo>

#include <unistd.h>

ZEZeduzeAdvancedConfigPanelController::ZEZeduzeAdvancedConfigPanelController(const QString& nibPath,
    QVariantMap* configuration, const Environment& environment, const KVOrvanePlugin* plugin)
    : KVAdvancedConfigurationPanelController(nibPath, configuration), m_environment(environment), m_plugin(plugin)
{
}

QString ZEZeduzeAdvancedConfigPanelController::localized(const char* key, const char* englishText) const
{
    return m_plugin ? m_plugin->localizedString("ZEZeduze", key, englishText) : KVLocalized("ZEZeduze", key, englishText);
}

void ZEZeduzeAdvancedConfigPanelController::awakeFromNib()
{
    // The base class is set up first, then the panel's own state.
    KVAdvancedConfigurationPanelController::awakeFromNib();
    readDevicePaths();
    checkOperatingSystemUpgrade();
}

void ZEZeduzeAdvancedConfigPanelController::readDevicePaths()
{
    m_devicePaths = TiptelSerialDevices::availableDevicePaths(m_environment.serialByIdFolder);
}

void ZEZeduzeAdvancedConfigPanelController::checkOperatingSystemUpgrade()
{
    // Uses the environment's defaults when given, otherwise the standard ones.
    UserDefaults& defaults = m_environment.defaults ? *m_environment.defaults : UserDefaults::standard();
    const QString highest = defaults.stringForKey(QStringLiteral("TiptelHighestWorkingOsVersion"));
    // No connection has worked yet, so there is nothing to compare against.
    if (highest.isEmpty()) {
        hideUSBDriverUpdateWarning();
        return;
    }
    const QString working = TiptelOperatingSystem::versionPartOf(highest);
    const QString current = TiptelOperatingSystem::osVersionString(m_environment.osReleasePath);
    // Only the major version counts: a point release keeps the driver.
    const QString currentMajor = current.section(QLatin1Char('.'), 0, 0);
    const QString workingMajor = working.section(QLatin1Char('.'), 0, 0);
    // Example: stored "Debian GNU/Linux 12" and current "13.1" compare "13" against "12", giving 1
    // and the warning. A current "12.5" compares equal and hides it, and an unreadable current
    // version hides it too.
    if (current.isEmpty() || TiptelOperatingSystem::compareVersion(currentMajor, workingMajor) != 1) {
        hideUSBDriverUpdateWarning();
        return;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "Major OS version update since a Tiptel connection has last been established: %@ --> %@", working, current);
    setUSBDriverUpdateWarning(highest);
}

void ZEZeduzeAdvancedConfigPanelController::setUSBDriverUpdateWarning(const QString& highestWorkingOsVersion)
{
    // The three-argument arg fills all markers in one pass, so a '%' in a translated text is not
    // substituted again.
    m_warning = QStringLiteral("%1 %2\n%3")
                    .arg(localized("You have last connected to the phone using an older operating system version:",
                             "You have last connected to the phone using an older operating system version:"),
                        highestWorkingOsVersion,
                        localized("You may have to update the USB driver.",
                            "You may have to update the phone's USB driver."));
}

QString ZEZeduzeAdvancedConfigPanelController::usbDriverNotice() const
{
    const QString url = localized("USB driver URL", "https://www.tiptel.com/");
    // Both the text and the looked-up URL are HTML-escaped before they go into the link.
    return QStringLiteral("%1<br><a href=\"%2\">%2</a>")
        .arg(localized("Please review our remarks about the required USB driver:",
                 "Please review our remarks about the required USB driver:")
                 .toHtmlEscaped(),
            url.toHtmlEscaped());
}

QString ZEZeduzeAdvancedConfigPanelController::devicePermissionHint() const
{
    const QString device = value(QStringLiteral("serialDeviceName")).toString();
    if (device.isEmpty() || !QFileInfo::exists(device))
        return QString();
    // access checks with the process's real user and group ids. A hint appears only for an
    // existing device that cannot be both read and written.
    if (::access(device.toLocal8Bit().constData(), R_OK | W_OK) == 0)
        return QString();
    return localized("Device permission hint",
        "You may not open this device. Add yourself to the group \"dialout\" (sudo adduser $USER dialout), then log "
        "out and in again.");
}
