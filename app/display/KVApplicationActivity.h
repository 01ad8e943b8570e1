#pragma once

// Whether the application is in the foreground. The connection-status panel
// holds back status changes while the application is in the background and
// shows them when it comes back.

#include <QObject>

class KVApplicationActivity : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isActive() const = 0;

    // The desktop's notion. A tray application on an X11 or Wayland desktop
    // has no focused window most of the time; holding line-loss notices back
    // until the user opens one of its windows would hide them for good. So the
    // application counts as in the background only while the platform reports
    // it hidden or suspended (sessions that put applications to sleep).
    static KVApplicationActivity& desktop();

Q_SIGNALS:
    void becameActive();
    void resignedActive();
};
