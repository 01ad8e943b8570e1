#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QTcpSocket;

// Writes a client's lines in order. A line can be cut into two TCP segments:
// the rest follows after a delay, and later lines wait behind it.
class StliLineWriter : public QObject
{
    Q_OBJECT
public:
    StliLineWriter(QTcpSocket* socket, int sessionId, QObject* parent = nullptr);

    void writeLine(const QString& line);
    void writeBytes(const QByteArray& bytes);
    void writeSplit(const QByteArray& bytes, qsizetype firstLength, int delayMs);

private:
    struct Chunk
    {
        QByteArray bytes;
        int delayBeforeMs = 0;
    };
    void pump();

    QPointer<QTcpSocket> m_socket;
    int m_sessionId;
    QList<Chunk> m_queue;
    bool m_waiting = false;
};
