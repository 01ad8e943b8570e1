#pragma once

// The application's D-Bus service on the session bus: the name
// org.orvane.Orvane (whose owner is the running instance), the object
// /org/orvane/Orvane and the interface org.orvane.Orvane with the scripting
// commands. A second start finds the name taken and hands its links to the
// first instance through OpenURL, or brings it forward with Activate (see
// RunningInstance).

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class OrvaneDBusService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.orvane.Orvane";
    static constexpr const char* kObjectPath = "/org/orvane/Orvane";
    // The bus name of Fennick, a companion product that must not run at the
    // same time.
    static constexpr const char* kConflictingServiceName = "org.fennick.Fennick";

    struct Handlers
    {
        std::function<void(const QString& url)> openURL;
        // Answers through `done`, possibly later (a call waits for its line).
        std::function<void(const QString& number, std::function<void(bool dialled)> done)> makeCall;
        std::function<bool()> hangUp;
        std::function<QString()> lastCallersNumber;
        std::function<void()> dialSelection;
        std::function<void()> activate;
    };

    explicit OrvaneDBusService(const Handlers& handlers = {}, QObject* parent = nullptr);
    // The name is owned before the application exists; calls that arrive
    // before the handlers are set (a nested event loop during start-up can
    // deliver them) wait and run once they are.
    void setHandlers(const Handlers& handlers);
    bool ready() const { return m_ready; }
    void runWhenReady(std::function<void()> work);

    // Owns the name and publishes the object; false when another process
    // owns the name already (or there is no session bus: then *noBus is set).
    bool registerService(bool* noBus);
    // Whether the companion product owns its name on the session bus.
    static bool conflictingProductIsRunning();

    const Handlers& handlers() const { return m_handlers; }

private:
    Handlers m_handlers;
    bool m_ready = false;
    QList<std::function<void()>> m_waiting;
};

class OrvaneDBusAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvane.Orvane")
public:
    explicit OrvaneDBusAdaptor(OrvaneDBusService* service);

public Q_SLOTS:
    // The reply says whether the call request went out; it comes once the
    // line has taken it, or after at most 15 s when the line stayed down.
    bool MakeCall(const QString& number, const QDBusMessage& message);
    bool HangUp(const QDBusMessage& message);
    QString GetLastCallersNumber(const QDBusMessage& message);
    QString GetVersion();
    void OpenURL(const QString& url);
    void DialSelection();
    // Brings the application forward, as a new launch from the desktop does.
    void Activate();

private:
    OrvaneDBusService* m_service;
};
