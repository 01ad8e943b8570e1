#pragma once

// A line of the example telephone system. The base class does the TCP work
// (connecting, reconnecting with growing delays, cutting the stream into
// lines); this class only reads and writes the protocol's lines.

#include "KVTelephony/KVTelephonyIPConnection.h"

class ExampleConnection : public KVTelephonyIPConnection
{
    Q_OBJECT
public:
    using KVTelephonyIPConnection::KVTelephonyIPConnection;

    // Connect as soon as the line is set up; server and port must be set.
    bool shouldAutoConnect() override { return true; }
    std::optional<QStringList> missingMandatoryConnectionSettings() override;

    // The requests: each answers whether it was written.
    bool makeCallTo(const QString& number) override;
    bool clearCall() override;

    // The base calls this whenever bytes arrived.
    void handleReceivedData() override;
};
