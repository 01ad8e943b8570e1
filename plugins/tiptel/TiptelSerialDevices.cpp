/*
 * Lists the entries of the by-id folder in name order, then appends the sorted system locations of
 * ports named ttyUSB or ttyACM. A device can appear twice, once in each form, and a missing folder
 * adds nothing.
 */
#include "tiptel/TiptelSerialDevices.h"

#include <QDir>
#include <QSerialPortInfo>

namespace TiptelSerialDevices {

QStringList availableDevicePaths(const QString& byIdFolder)
{
    QStringList paths;
    const QDir byId(byIdFolder);
    const QStringList stableNames
        = byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : stableNames)
        paths.append(byId.filePath(entry));

    QStringList devices;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        const QString name = info.portName();
        if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
            devices.append(info.systemLocation());
    }
    devices.sort();
    paths += devices;
    return paths;
}

} // namespace TiptelSerialDevices
