#pragma once

#include "orvane-pbx-sim/SimCall.h"
#include "orvane-pbx-sim/SimDeviceList.h"

#include <QList>
#include <QObject>

class SimSession;

// The simulated telephone system: its links, its calls, and the events each
// change of a call sends to the links that monitor the device.
class SimPbx : public QObject
{
    Q_OBJECT
public:
    explicit SimPbx(QObject* parent = nullptr);

    void setDevices(const SimDeviceList& devices) { m_devices = devices; }
    bool knowsDevice(const QString& device) const { return m_devices.contains(device); }
    void setSplitDelayMs(int ms) { m_splitDelayMs = ms; }

    void addSession(SimSession* session);
    const QList<SimSession*>& sessions() const { return m_sessions; }
    // True when some link monitors the device (any device when empty).
    bool isMonitored(const QString& device) const;
    void noteMonitorsChanged() { Q_EMIT monitorsChanged(); }

    // Calls. Each operation sends the events and answers the call (or null).
    SimCall* startIncoming(const QString& caller, const QString& device, const QString& called);
    SimCall* startQueued(const QString& caller, const QString& queue, const QString& device);
    SimCall* startOutgoing(const QString& device, const QString& called, bool dialledOnThePhone);
    SimCall* transferIn(const QString& caller, const QString& by, const QString& device);
    void answer(SimCall* call);
    void clear(SimCall* call, bool releasedByDevice);
    void deflect(SimCall* call, const QString& destination);
    // The call ringing at another device rings at this one instead.
    void pickUp(SimCall* call, const QString& device);
    void transferOut(SimCall* call, const QString& destination);

    SimCall* call(int id);
    // The given call (id > 0), else the newest one.
    SimCall* callOrNewest(int id);
    // The newest call at the device in one of the states (any state when empty).
    SimCall* callAt(const QString& device, const QList<SimCall::State>& states = {});

    // Raw output to every link.
    void sendToAll(const QByteArray& bytes);
    void splitToAll(const QByteArray& bytes, qsizetype firstLength);
    void dropAll();

    void sendDeviceInformation(const QString& device, SimSession* only = nullptr);
    QStringList statusLines() const;

Q_SIGNALS:
    void monitorsChanged();

private:
    SimCall* addCall(SimCall::Direction direction, const QString& device, const QString& party, const QString& called,
                     SimCall::State state);
    void removeCall(SimCall* call);
    void sendEvent(const QString& device, const QString& line);

    SimDeviceList m_devices;
    QList<SimSession*> m_sessions;
    QList<SimCall> m_calls; // oldest first
    int m_nextCallId = 1;
    int m_splitDelayMs = 50;
};
