#pragma once

#include <QString>

// A call at one device of the simulated PBX, seen from that device.
struct SimCall
{
    enum class Direction { Incoming, Outgoing };
    // The names are the connection states of DeviceInformation lines.
    enum class State { Alerting, Queued, Initiated, Connected };

    int id = 0;
    QString device; // the PBX's own extension
    QString party;  // the other side
    QString called; // the number the caller dialled
    Direction direction = Direction::Incoming;
    State state = State::Alerting;

    QString stateName() const
    {
        switch (state) {
        case State::Alerting: return QStringLiteral("alerting");
        case State::Queued: return QStringLiteral("queued");
        case State::Initiated: return QStringLiteral("initiate");
        case State::Connected: return QStringLiteral("connect");
        }
        return QString();
    }
};
