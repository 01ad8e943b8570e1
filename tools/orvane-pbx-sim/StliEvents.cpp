/*
 * Builds the one-line STLI event and answer texts. Each builder puts its fields in a fixed order,
 * joins them with single spaces through words() and mostly appends a fixed cause word. Fields are
 * neither checked nor quoted, so an empty field still takes its place as a doubled space: {"a",
 * "", "b"} gives "a  b".
 */
#include "orvane-pbx-sim/StliEvents.h"

namespace StliEvents {

namespace {
QString words(const QStringList& list)
{
    return list.join(u' ');
}
} // namespace

QString delivered(const QString& monitored, int call, const QString& alerting, const QString& calling,
                  const QString& called)
{
    return words({QStringLiteral("Delivered"), monitored, QString::number(call), alerting, calling, called,
                  QStringLiteral("newCall")});
}

QString queued(const QString& monitored, int call, const QString& queue, const QString& calling,
               const QString& called)
{
    // After the called number come a literal 1 and the queue a second time, then the cause.
    return words({QStringLiteral("Queued"), monitored, QString::number(call), queue, calling, called,
                  QStringLiteral("1"), queue, QStringLiteral("newCall")});
}

QString initiated(const QString& monitored, int call)
{
    // Only three fields: no parties and no cause word.
    return words({QStringLiteral("Initiated"), monitored, QString::number(call)});
}

QString originated(const QString& monitored, int call, const QString& calling, const QString& called)
{
    return words({QStringLiteral("Originated"), monitored, QString::number(call), calling, called,
                  QStringLiteral("newCall")});
}

QString established(const QString& monitored, int call, const QString& answering, const QString& calling,
                    const QString& called)
{
    return words({QStringLiteral("Established"), monitored, QString::number(call), answering, calling, called,
                  QStringLiteral("newCall")});
}

QString connectionCleared(const QString& monitored, int call, const QString& releasing)
{
    // The cause is always normalClearing, whoever releases.
    return words({QStringLiteral("ConnectionCleared"), monitored, QString::number(call), releasing,
                  QStringLiteral("normalClearing")});
}

QString diverted(const QString& monitored, int call, const QString& diverting, const QString& newDestination)
{
    return words({QStringLiteral("Diverted"), monitored, QString::number(call), diverting, newDestination,
                  QStringLiteral("redirected")});
}

QString transferred(const QString& monitored, int call, const QString& transferring, const QString& transferredDevice,
                    const QStringList& devicesAfter)
{
    // The devices left after the transfer go in braces, comma separated: {"201","202"} gives
    // {201,202}, and an empty list gives {}.
    return words({QStringLiteral("Transferred"), monitored, QString::number(call), transferring, transferredDevice,
                  u'{' + devicesAfter.join(u',') + u'}', QStringLiteral("transfer")});
}

QString deviceInformation(const QString& device, const QStringList& connections)
{
    // The count is the list size, so it always matches the entries in the parentheses.
    return words({QStringLiteral("DeviceInformation"), device, QString::number(connections.size()),
                  u'(' + connections.join(u',') + u')'});
}

QString success(const QString& request)
{
    // The request text is appended as given, after one space.
    return QStringLiteral("error_ind SUCCESS ") + request;
}

QString failure(const QString& request, const QString& reason)
{
    const QString line = QStringLiteral("error_ind FAILURE ") + request;
    // The reason is added only when it is not empty: failure("MonitorStart 999", "") gives
    // "error_ind FAILURE MonitorStart 999".
    return reason.isEmpty() ? line : line + u' ' + reason;
}

} // namespace StliEvents
