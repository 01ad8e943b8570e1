/*
 * Parses a comma-separated device list into numeric ranges and literal names, and answers whether
 * a device is in it: an exact name matches first, else a number inside a range.
 */
#include "orvane-pbx-sim/SimDeviceList.h"

bool SimDeviceList::parse(const QString& text, QString* error)
{
    m_ranges.clear();
    m_names.clear();
    for (const QString& rawItem : text.split(u',', Qt::SkipEmptyParts)) {
        const QString item = rawItem.trimmed();
        const qsizetype dash = item.indexOf(u'-');
        if (dash < 0) {
            m_names.insert(item);
            continue;
        }
        bool okLow = false;
        bool okHigh = false;
        const qint64 low = item.left(dash).toLongLong(&okLow);
        const qint64 high = item.mid(dash + 1).toLongLong(&okHigh);
        // Both sides must be numbers, ascending and of equal length: "100-299" passes, "99-100"
        // and "300-200" fail, and parsing stops at the first bad range.
        if (!okLow || !okHigh || low > high || item.left(dash).length() != item.mid(dash + 1).length()) {
            *error = QStringLiteral("bad device range '%1' (expected two numbers of equal length, e.g. 100-299)").arg(item);
            return false;
        }
        m_ranges.append({low, high});
    }
    return true;
}

bool SimDeviceList::contains(const QString& device) const
{
    if (m_names.contains(device))
        return true;
    // Numbers with a leading zero or a plus sign can only match as names, never through a range.
    if (device.isEmpty() || device.startsWith(u'0') || device.startsWith(u'+'))
        return false;
    bool ok = false;
    const qint64 value = device.toLongLong(&ok);
    if (!ok)
        return false;
    for (const auto& range : m_ranges)
        if (value >= range.first && value <= range.second)
            return true;
    return false;
}
