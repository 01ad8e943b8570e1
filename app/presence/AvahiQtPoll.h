#pragma once

// Runs the Avahi client library inside the Qt event loop: the AvahiPoll
// functions table that avahi-client asks for, served by QSocketNotifier
// (file-descriptor watches) and single-shot QTimer (time-outs) on the thread
// that creates the adapter. No second thread is involved.

#include <QObject>

struct AvahiPoll;

class AvahiQtPoll : public QObject
{
    Q_OBJECT
public:
    explicit AvahiQtPoll(QObject* parent = nullptr);
    ~AvahiQtPoll() override;
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    // Valid for the life of this object; every watch and time-out it created
    // must be freed (avahi_client_free does that) before it goes.
    const AvahiPoll* poll() const;

private:
    struct Api;
    Api* m_api;
};
