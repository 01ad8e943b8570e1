#pragma once

// The application's D-Bus service on the session bus: the name
// org.orvane.Orvane (whose owner is the running instance), the object
// /org/orvane/Orvane and the interface org.orvane.Orvane with the scripting
// commands. A second start finds the name taken and hands its links to the
// first instance through OpenURL.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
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
    };

    explicit OrvaneDBusService(const Handlers& handlers, QObject* parent = nullptr);

    // Owns the name and publishes the object; false when another process
    // owns the name already (or there is no session bus: then *noBus is set).
    bool registerService(bool* noBus);
    // Hands each link to the instance that owns the name; false on failure.
    static bool handLinksToRunningInstance(const QStringList& links, QString* error);
    // Whether the companion product owns its name on the session bus.
    static bool conflictingProductIsRunning();

    const Handlers& handlers() const { return m_handlers; }

private:
    Handlers m_handlers;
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
    bool HangUp();
    QString GetLastCallersNumber();
    QString GetVersion();
    void OpenURL(const QString& url);
    void DialSelection();

private:
    OrvaneDBusService* m_service;
};
