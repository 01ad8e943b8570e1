#pragma once

// What the connection manager reports to the caller display about each
// telephony connection. Plain values, so the reporter needs no connection
// object: the configuration's "connectionID", the connection's name, and its
// description (used in log lines only).

#include <QString>

class KVConnectionStatusReporter
{
public:
    virtual ~KVConnectionStatusReporter() = default;
    virtual void connectionSucceeded(const QString& connectionID, const QString& name, const QString& description) = 0;
    virtual void connectionFailed(const QString& connectionID, const QString& name, const QString& description) = 0;
    virtual void connectionClosed(const QString& connectionID, const QString& name, const QString& description) = 0;
};
