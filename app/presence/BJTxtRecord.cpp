/*
 * Converts between a dictionary and TXT entries. Encoding drops unusable keys and cuts long values
 * at UTF-8 character boundaries so each entry stays within 255 bytes. Decoding splits at the first
 * "=", rejects empty, non-UTF-8 or NUL-containing keys, keeps the first of duplicate keys and cuts
 * values at a zero byte.
 */
#include "presence/BJTxtRecord.h"

#include <QStringDecoder>

#include <optional>

namespace BJTxtRecord {

namespace {

// The longest prefix of the UTF-8 text that fits into `limit` bytes without
// splitting a character.
QByteArray utf8Prefix(const QByteArray& utf8, qsizetype limit)
{
    if (utf8.size() <= limit)
        return utf8;
    qsizetype end = qMax<qsizetype>(0, limit);
    // Step back over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless decoding with hasError rejects any malformed or truncated sequence instead of
    // substituting replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Encoded encode(const QVariantMap& record)
{
    Encoded result;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        // A key of 255 bytes or more leaves no room for "=" and a value. A key containing "="
        // would split at the wrong place when decoded.
        if (key.isEmpty() || key.contains('=') || key.size() + 1 > kMaxEntryBytes) {
            result.droppedKeys << it.key();
            continue;
        }
        const QByteArray value = it.value().toString().toUtf8();
        // Example: key "name" (4 bytes) leaves 250 bytes for its value.
        const QByteArray fitting = utf8Prefix(value, kMaxEntryBytes - key.size() - 1);
        if (fitting.size() < value.size())
            result.shortenedKeys << it.key();
        result.entries << key + '=' + fitting;
    }
    return result;
}

Decoded decode(const QByteArrayList& entries)
{
    Decoded result;
    for (const QByteArray& entry : entries) {
        // Splits at the first "=", so values may themselves contain "=".
        const qsizetype equals = entry.indexOf('=');
        const QByteArray keyBytes = equals < 0 ? entry : entry.left(equals);
        if (keyBytes.isEmpty()) {
            result.hadInvalidKey = true;
            continue;
        }
        const std::optional<QString> key = strictUtf8(keyBytes);
        if (!key || key->contains(QChar(0))) {
            result.hadInvalidKey = true;
            continue;
        }
        if (result.record.contains(*key))
            continue;
        QByteArray valueBytes = equals < 0 ? QByteArray() : entry.mid(equals + 1);
        if (const qsizetype zero = valueBytes.indexOf('\0'); zero >= 0)
            valueBytes.truncate(zero);
        const std::optional<QString> value = strictUtf8(valueBytes);
        if (!value) {
            result.invalidValueKeys << *key;
            continue;
        }
        result.record.insert(*key, *value);
    }
    return result;
}

QByteArray reportText(const QByteArrayList& entries)
{
    QByteArray text;
    // Each entry is followed by a comma, so the same entry list always gives the same text.
    for (const QByteArray& entry : entries)
        text += entry.toHex() + ',';
    return text;
}

} // namespace BJTxtRecord
