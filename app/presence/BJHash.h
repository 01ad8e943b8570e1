#pragma once

// The identifier of a presence picture: the SHA-1 digest of the picture's
// bytes, each of its 20 bytes written as lower-case hexadecimal without a
// leading zero ("%x": 0x0a gives "a", 0x05 gives "5"), so 20 to 40
// characters, optionally followed by "." and a file extension. Peers
// announce these identifiers; one that is not of this form is never used
// as a file name or sent in a request.

#include <QByteArray>
#include <QString>

class BJHash
{
public:
    BJHash() = default;
    // Computes the identifier of the bytes.
    BJHash(const QByteArray& data, const QString& fileExtension);
    // Takes a ready identifier; the extension is its path extension.
    static BJHash withFullHash(const QString& fullHash);

    const QString& fullHash() const { return m_fullHash; }
    const QString& fileExtension() const { return m_fileExtension; }
    bool isEmpty() const { return m_fullHash.isEmpty(); }

    // 20 to 40 of 0-9 a-f, optionally "." and 1 to 8 letters or digits.
    static bool isValidIdentifier(const QString& text);

private:
    QString m_fullHash;
    QString m_fileExtension;
};
