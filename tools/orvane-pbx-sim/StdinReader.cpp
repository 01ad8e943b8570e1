/*
 * Turns standard input into lines: each notifier wakeup reads one chunk, the bytes collect in a
 * buffer, and each complete newline-ended line is emitted trimmed.
 */
#include "orvane-pbx-sim/StdinReader.h"

#include <QSocketNotifier>

#include <unistd.h>

StdinReader::StdinReader(QObject* parent)
    : QObject(parent), m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinReader::readAvailable);
}

void StdinReader::readAvailable()
{
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // End of file (0) and read errors both disable the notifier and end the input.
    if (n <= 0) {
        m_notifier->setEnabled(false);
        Q_EMIT endOfInput();
        return;
    }
    m_buffer.append(chunk, n);
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        // Bytes after the last newline stay buffered for the next read.
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        Q_EMIT lineRead(line);
    }
}
