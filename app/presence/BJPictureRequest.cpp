/*
 * Collects request bytes until a zero byte appears, then checks the text before it; once the state
 * is no longer Incomplete, it stays that way.
 */
#include "presence/BJPictureRequest.h"

#include "presence/BJHash.h"

BJPictureRequest::State BJPictureRequest::append(const QByteArray& bytes)
{
    // Bytes arriving after the decision are ignored, and the same state is answered.
    if (m_state != State::Incomplete)
        return m_state;
    m_bytes += bytes;
    const qsizetype zero = m_bytes.indexOf('\0');
    if (zero < 0) {
        // Without a zero byte, reaching the limit is already too long, because the zero would push
        // it past: with 64, 64 bytes and no zero give TooLong.
        if (m_bytes.size() >= m_maxBytes)
            m_state = State::TooLong;
        return m_state;
    }
    // A zero byte can arrive past the limit within one chunk: a zero at position 70 needs 71
    // bytes, which is more than 64.
    if (zero + 1 > m_maxBytes) {
        m_state = State::TooLong;
        return m_state;
    }
    const QString text = QString::fromUtf8(m_bytes.left(zero));
    if (!BJHash::isValidIdentifier(text)) {
        m_state = State::Invalid;
        return m_state;
    }
    m_identifier = text;
    m_state = State::Complete;
    return m_state;
}

QString BJPictureRequest::receivedForLog() const
{
    // Shown escaped: a peer's bytes never reach the log as control characters.
    return QString::fromLatin1(m_bytes.left(80).toPercentEncoding("/.-_"));
}
