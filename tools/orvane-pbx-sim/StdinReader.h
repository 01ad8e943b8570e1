#pragma once

#include <QObject>

class QSocketNotifier;

// Reads command lines typed on standard input without blocking the event loop.
class StdinReader : public QObject
{
    Q_OBJECT
public:
    explicit StdinReader(QObject* parent = nullptr);

Q_SIGNALS:
    void lineRead(const QString& line);
    void endOfInput();

private:
    void readAvailable();

    QSocketNotifier* m_notifier;
    QByteArray m_buffer;
};
