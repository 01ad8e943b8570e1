#pragma once

#include <QDateTime>
#include <QString>

// A date as presence records and recorder file names write it: universal
// time, "yyyy-MM-dd HH:mm:ss +0000".
inline QString bjDateDescription(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}
