#pragma once

// The character sets a directory may store its strings in, named by the
// numeric codes of the "LDAPStringEncoding" setting. Filters and bases are
// sent in the encoding, values arrive in it.

#include <QByteArray>
#include <QString>

#include <optional>

class LDAPStringEncoding
{
public:
    static constexpr quint32 kASCII = 1;
    static constexpr quint32 kUTF8 = 4;
    static constexpr quint32 kISOLatin1 = 5;
    static constexpr quint32 kWindowsLatin1 = 12;
    static constexpr quint32 kMacRoman = 30;

    // 0 means the default, UTF-8.
    explicit LDAPStringEncoding(quint32 code);

    // Whether the code named a supported encoding (0 counts as supported).
    static bool isSupported(quint32 code);

    quint32 code() const { return m_code; }
    // A readable name for log lines ("UTF-8", "ISO Latin 1", ...).
    QString name() const;

    // Nothing when a character cannot be written in the encoding or the
    // bytes are not valid in it.
    std::optional<QByteArray> encode(const QString& text) const;
    std::optional<QString> decode(const QByteArray& bytes) const;

private:
    const char* iconvName() const;
    quint32 m_code;
};
