#pragma once

// The Tiptel connection's advanced settings panel, without its widgets: the
// serial devices to choose from (the one configured stays listed, marked
// missing, when it is gone), the warning after a major upgrade of the
// operating system since the telephone last worked, the notice about the
// telephone's USB driver and a hint when the user may not open serial
// devices. The preferences window builds the widgets from
// "TiptelAdvancedConfigurationPanel.ui" and shows these texts in the labels
// that name them.

#include "KVTelephony/KVAdvancedConfigurationPanelController.h"

#include <QStringList>

class KVOrvanePlugin;
class UserDefaults;

// Where the panel looks; tests give their own.
struct TiptelPanelEnvironment
{
    UserDefaults* defaults = nullptr;     // UserDefaults::standard() when null
    QString osReleasePath;                // /etc/os-release when empty
    QString serialByIdFolder = QStringLiteral("/dev/serial/by-id");
};

class ZEZeduzeAdvancedConfigPanelController : public KVAdvancedConfigurationPanelController
{
    Q_OBJECT
    Q_PROPERTY(QStringList devicePaths READ devicePaths)
    Q_PROPERTY(QString usbDriverUpdateWarning READ usbDriverUpdateWarning)
    Q_PROPERTY(QString usbDriverNotice READ usbDriverNotice)
    Q_PROPERTY(QString devicePermissionHint READ devicePermissionHint)
public:
    using Environment = TiptelPanelEnvironment;

    ZEZeduzeAdvancedConfigPanelController(const QString& nibPath, QVariantMap* configuration,
        const Environment& environment = Environment(), const KVOrvanePlugin* plugin = nullptr);

    void awakeFromNib() override;
    void readDevicePaths();

    QStringList devicePaths() const { return m_devicePaths; }
    void setDevicePaths(const QStringList& paths) { m_devicePaths = paths; }
    // Empty when no warning applies (the label is then hidden).
    QString usbDriverUpdateWarning() const { return m_warning; }
    void setUSBDriverUpdateWarning(const QString& highestWorkingOsVersion);
    void hideUSBDriverUpdateWarning() { m_warning.clear(); }
    // Rich text: the sentence and the link to the maker's page.
    QString usbDriverNotice() const;
    // Empty when the user may open the devices.
    QString devicePermissionHint() const;

private:
    void checkOperatingSystemUpgrade();
    QString localized(const char* key, const char* englishText) const;

    Environment m_environment;
    const KVOrvanePlugin* m_plugin;
    QStringList m_devicePaths;
    QString m_warning;
};
