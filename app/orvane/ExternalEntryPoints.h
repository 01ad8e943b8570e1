#pragma once

// What reaches the running application from outside through its D-Bus
// interface (orvane-ctl, the desktop action "Dial selected number", second
// starts with a link, integrations): numbers and links to dial, the hang-up,
// the selected text, the last caller, the status, and the signals about the
// calls on the user's lines. Every dial goes through the application's one
// path for outbound calls; a request that cannot be served is answered with
// a sentence that says why and what to do.

#include "orvane/OrvaneDBusService.h"

#include <QObject>
#include <QString>

class AppController;
class KVTelephonyConnection;
class OrvaneApplication;
class QClipboard;

class ExternalEntryPoints : public QObject
{
    Q_OBJECT
public:
    using LineProvider = std::function<KVTelephonyConnection*()>;
    // The application's dial path: dials the number on the default line and
    // tells whether the request went out.
    using Dial = std::function<void(const QString& number, std::function<void(bool dialled)> done)>;
    using OpenLink = std::function<void(const QString& url)>;

    ExternalEntryPoints(AppController* controller, Dial dial, OpenLink openLink, LineProvider line,
        QObject* parent = nullptr);
    // The handlers for the D-Bus service, with the application behind them.
    static OrvaneDBusService::Handlers handlersFor(OrvaneApplication& application, ExternalEntryPoints& entryPoints);

    // Once start-up is over, a dial without any line fails at once instead
    // of waiting for a line to appear.
    void setLaunched(bool launched) { m_launched = launched; }
    // Sends the controller's call events as the service's signals.
    void publishCallEvents(OrvaneDBusService* service);

    void makeCall(const QString& numberOrLink, const OrvaneDBusService::Done& done);
    OrvaneDBusService::Failure openURL(const QString& url);
    OrvaneDBusService::Failure hangUp();
    void dialSelection(const QClipboard* clipboard, const OrvaneDBusService::Done& done);

    // The number in a number or telephone-number link; empty with *failure
    // set when the text holds none.
    static QString numberOf(const QString& numberOrLink, OrvaneDBusService::Failure* failure);

private:
    // Why a call to the number did not go out, as the user needs to hear it.
    QString dialFailure() const;

    AppController* m_controller;
    Dial m_dial;
    OpenLink m_openLink;
    LineProvider m_line;
    bool m_launched = false;
};
