#pragma once

#include <QString>
#include <QStringList>

// The event lines of the STLI protocol as the PBX writes them. Every event
// names the monitored device first and the call second and ends with a cause.
namespace StliEvents {

QString delivered(const QString& monitored, int call, const QString& alerting, const QString& calling,
                  const QString& called);
QString queued(const QString& monitored, int call, const QString& queue, const QString& calling,
               const QString& called);
QString initiated(const QString& monitored, int call);
QString originated(const QString& monitored, int call, const QString& calling, const QString& called);
QString established(const QString& monitored, int call, const QString& answering, const QString& calling,
                    const QString& called);
QString connectionCleared(const QString& monitored, int call, const QString& releasing);
QString diverted(const QString& monitored, int call, const QString& diverting, const QString& newDestination);
QString transferred(const QString& monitored, int call, const QString& transferring, const QString& transferred,
                    const QStringList& devicesAfter);
// "DeviceInformation 201 2 (3:hold,4:alerting)"; "DeviceInformation 201 0 ()" without calls.
QString deviceInformation(const QString& device, const QStringList& connections);

QString success(const QString& request);
QString failure(const QString& request, const QString& reason);

} // namespace StliEvents
