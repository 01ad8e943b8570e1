#pragma once

// The serial devices a Tiptel telephone may be attached to, for the device
// choice of the settings panel: the stable names under /dev/serial/by-id
// first, then the USB serial adapters (/dev/ttyUSB*) and the CDC-ACM
// devices (/dev/ttyACM*) the system knows.

#include <QString>
#include <QStringList>

namespace TiptelSerialDevices {

// byIdFolder: where the stable names are looked up (tests give their own).
QStringList availableDevicePaths(const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

} // namespace TiptelSerialDevices
