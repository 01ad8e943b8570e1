#pragma once

// Writes bytes to a socket in small chunks as the peer takes them, without
// ever blocking the event loop, and closes the socket once everything is
// sent and no more will come. A peer that takes nothing for the stall
// time-out is cut off.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QTcpSocket;

class BJStreamFeeder : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kChunkBytes = 1024;

    BJStreamFeeder(QTcpSocket* socket, const QString& remoteHost, bool doTrace,
        std::chrono::milliseconds stallTimeout, QObject* parent = nullptr);

    // Appends bytes to send; an empty buffer is ignored.
    void feedData(const QByteArray& data);
    // No more bytes will come: the socket closes once all are sent.
    void setEof();

    qint64 bytesSendTotal() const { return m_bytesSendTotal; }

Q_SIGNALS:
    // All bytes were sent (true) or the peer was cut off (false).
    void finished(bool complete);

private:
    void pump();
    void giveUp();

    QTcpSocket* m_socket;
    QString m_remoteHost;
    bool m_doTrace;
    QByteArray m_data;
    qsizetype m_offset = 0;
    bool m_isEof = false;
    bool m_done = false;
    qint64 m_bytesSendTotal = 0;
    QTimer m_stall;
};
