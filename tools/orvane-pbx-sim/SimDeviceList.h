#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// The devices (extensions) the simulated PBX knows: "100-299,500,+4930123456".
class SimDeviceList
{
public:
    // False (and an error) for a malformed list.
    bool parse(const QString& text, QString* error);
    bool contains(const QString& device) const;

private:
    QList<QPair<qint64, qint64>> m_ranges;
    QSet<QString> m_names;
};
