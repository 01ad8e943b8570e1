#pragma once

// The request of the picture exchange, byte by byte: the identifier text
// followed by one zero byte. A request without its zero byte within the size
// limit, or whose identifier is not a picture identifier, is refused.

#include <QByteArray>
#include <QString>

class BJPictureRequest
{
public:
    enum class State { Incomplete, Complete, TooLong, Invalid };

    explicit BJPictureRequest(qsizetype maxBytes) : m_maxBytes(maxBytes) { }

    // Takes the bytes received so far; answers the state afterwards.
    State append(const QByteArray& bytes);
    State state() const { return m_state; }
    // The identifier once complete (the text up to the zero byte).
    const QString& identifier() const { return m_identifier; }
    // The received text (for a log line), cut to a harmless length.
    QString receivedForLog() const;

    static QByteArray encode(const QString& identifier) { return identifier.toUtf8() + '\0'; }

private:
    qsizetype m_maxBytes;
    QByteArray m_bytes;
    QString m_identifier;
    State m_state = State::Incomplete;
};
