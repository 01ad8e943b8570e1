#pragma once

// Dial requests for the default line, from links, D-Bus and the dial window.
// A request is dialled at once when the line is logged in. Otherwise it waits
// for the login, at most kWaitForLoginSeconds, and is dialled as soon as the
// line is connected; after that it is dropped with a log line and a message
// to the user, and never dialled minutes later when the line returns.
//
// Main thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class KVTelephonyConnection;
class QTimer;

class DialRequestQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWaitForLoginSeconds = 15;

    // The line to dial on (the default connection); may be null.
    using LineProvider = std::function<KVTelephonyConnection*()>;
    // Told whether the request went out (NO: refused by the line, or dropped).
    using Completion = std::function<void(bool dialled)>;
    // Tells the user that a request was dropped: the number and the name of
    // the line it waited for (empty when there was none).
    using DropHandler = std::function<void(const QString& number, const QString& lineName)>;

    explicit DialRequestQueue(LineProvider line, QObject* parent = nullptr);
    ~DialRequestQueue() override;

    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }
    // How long a request waits (tests use a shorter time).
    void setWaitForLoginMs(int ms) { m_waitMs = ms; }

    void dial(const QString& number, Completion completion = {});
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    struct Request
    {
        quint64 id = 0;
        QString number;
        Completion completion;
        QTimer* deadline = nullptr;
    };

    KVTelephonyConnection* connectedLine() const;
    void sendPending();
    void send(KVTelephonyConnection* line, Request request);
    void drop(quint64 id);

    LineProvider m_line;
    DropHandler m_dropHandler;
    int m_waitMs = kWaitForLoginSeconds * 1000;
    QList<Request> m_pending;
    quint64 m_nextId = 1;
};
