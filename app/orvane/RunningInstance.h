#pragma once

// The Orvane that already runs in this session, reached over the session bus
// before this process creates its application object: a start that only
// hands over links or brings the running instance forward must not need a
// display, create a log file or touch the settings. Uses GIO's D-Bus client
// (Qt's needs the application object); every call waits for its answer.

#include <QString>

#include <optional>

struct _GDBusConnection;

class RunningInstance
{
public:
    // A private connection to the session bus; none when there is no bus.
    RunningInstance();
    ~RunningInstance();
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    bool isConnected() const { return m_bus != nullptr; }
    // Whether a process owns the bus name (false without a bus).
    bool nameHasOwner(const QString& name);
    // The process that owns the name, when the bus tells.
    std::optional<quint32> ownerProcessID(const QString& name);

    // Calls a method of the running Orvane (org.orvane.Orvane) with text
    // arguments; false with the bus's error text on failure.
    bool call(const char* method, const QStringList& arguments, QString* error);

private:
    _GDBusConnection* m_bus = nullptr;
};
