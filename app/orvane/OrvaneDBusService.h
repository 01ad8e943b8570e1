#pragma once

// The application's D-Bus service on the session bus: the name
// org.orvane.Orvane (whose owner is the running instance), the object
// /org/orvane/Orvane and the interface org.orvane.Orvane with the scripting
// commands. A second start finds the name taken and hands its links to the
// first instance through OpenURL, or brings it forward with Activate (see
// RunningInstance). A request the application refuses is answered with a
// D-Bus error (kErrorFailed, kErrorInvalidArgument) whose message says why;
// the signals tell integrations about the calls on the user's lines. The
// interface is described in org.orvane.Orvane.xml (installed under
// share/dbus-1/interfaces).

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class OrvaneDBusAdaptor;

class OrvaneDBusService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.orvane.Orvane";
    static constexpr const char* kObjectPath = "/org/orvane/Orvane";
    // The bus name of Fennick, a companion product that must not run at the
    // same time.
    static constexpr const char* kConflictingServiceName = "org.fennick.Fennick";

    // The application refused the request (no line, the line is down, ...).
    static constexpr const char* kErrorFailed = "org.orvane.Orvane.Error.Failed";
    // The argument is no telephone number or link.
    static constexpr const char* kErrorInvalidArgument = "org.orvane.Orvane.Error.InvalidArgument";

    // What a handler answers: empty when done, else why not (a sentence for
    // the user) and whether the argument was at fault.
    struct Failure
    {
        QString message;
        bool invalidArgument = false;
        bool failed() const { return !message.isEmpty(); }
    };
    using Done = std::function<void(const Failure& failure)>;

    struct Handlers
    {
        std::function<Failure(const QString& url)> openURL;
        // Answers through `done`, possibly later (a call waits for its line).
        std::function<void(const QString& numberOrLink, Done done)> makeCall;
        std::function<Failure()> hangUp;
        std::function<QString()> lastCallersNumber;
        std::function<void(Done done)> dialSelection;
        // The user-presentable status text.
        std::function<QString()> status;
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

    // The signals of the interface (see OrvaneDBusAdaptor).
    void emitCallStarted(const QString& line, const QString& direction, const QString& number);
    void emitCallerIdentified(const QString& line, const QString& name, const QString& organization,
        const QString& number, const QString& source);
    void emitCallEnded(const QString& line);
    void emitLineStatusChanged(const QString& line, const QString& status);

private:
    Handlers m_handlers;
    OrvaneDBusAdaptor* m_adaptor;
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
    // A number or a telephone-number link. The reply (true) comes once the
    // line has taken the call request; an error once it refused it, or after
    // at most 15 s when the line stayed down.
    bool MakeCall(const QString& number, const QDBusMessage& message);
    // True once the hang-up went out; an error without a line to hang up on.
    bool HangUp(const QDBusMessage& message);
    QString GetLastCallersNumber(const QDBusMessage& message);
    QString GetVersion();
    // The status text the tray and the status panel show.
    QString GetStatus(const QDBusMessage& message);
    // Dials the link (the desktop's way of opening one); an error when it is
    // no telephone-number link.
    void OpenURL(const QString& url, const QDBusMessage& message);
    // Dials the primary selection (else the clipboard), answered like MakeCall.
    bool DialSelection(const QDBusMessage& message);
    // Brings the application forward, as a new launch from the desktop does.
    void Activate();

Q_SIGNALS:
    // direction: "incoming" or "outgoing"; number: the other party's
    // number in international form (empty when not signalled).
    void CallStarted(const QString& line, const QString& direction, const QString& number);
    // source: the contact source that knew the caller ("Local Users",
    // an address book's or a directory's name).
    void CallerIdentified(const QString& line, const QString& name, const QString& organization,
        const QString& number, const QString& source);
    void CallEnded(const QString& line);
    // status: "idle", "ringing", "dialling" or "connected".
    void LineStatusChanged(const QString& line, const QString& status);

private:
    // Answers the message once the handler's `done` comes (true, or the error).
    OrvaneDBusService::Done replyWhenDone(const QDBusMessage& message);

    OrvaneDBusService* m_service;
};
