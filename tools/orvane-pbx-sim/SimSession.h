#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QTcpSocket;
class StliLineWriter;

// One client link: cuts the client's requests into lines and remembers what
// the client asked for (session, monitored devices).
class SimSession : public QObject
{
    Q_OBJECT
public:
    SimSession(int id, QTcpSocket* socket, QObject* parent = nullptr);

    int id() const { return m_id; }
    StliLineWriter* writer() const { return m_writer; }

    bool sessionStarted() const { return m_sessionStarted; }
    void setSessionStarted(bool started) { m_sessionStarted = started; }

    bool isMonitoring(const QString& device) const { return m_monitors.contains(device); }
    void addMonitor(const QString& device) { m_monitors.insert(device); }
    void removeMonitor(const QString& device) { m_monitors.remove(device); }
    QStringList monitors() const;

    // Closes the link in an orderly way (the client reads end-of-file).
    void close();

Q_SIGNALS:
    void requestReceived(SimSession* session, const QString& line);
    void closed(SimSession* session);

private:
    void readRequests();

    int m_id;
    QTcpSocket* m_socket;
    StliLineWriter* m_writer;
    QByteArray m_buffer;
    QSet<QString> m_monitors;
    bool m_sessionStarted = false;
};
