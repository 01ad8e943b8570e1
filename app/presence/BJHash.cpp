/*
 * Computes picture identifiers with OpenSSL's EVP_Digest using SHA-1, splits an identifier into
 * digest and extension, and checks the identifier's form.
 */
#include "presence/BJHash.h"

#include <QRegularExpression>

#include <openssl/evp.h>

BJHash::BJHash(const QByteArray& data, const QString& fileExtension) : m_fileExtension(fileExtension)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If the digest fails, m_fullHash stays empty and isEmpty reports it.
    if (!EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha1(), nullptr))
        return;
    QString text;
    for (unsigned int i = 0; i < length; ++i)
        text += QString::number(digest[i], 16);
    if (!fileExtension.isEmpty())
        text += u'.' + fileExtension;
    m_fullHash = text;
}

BJHash BJHash::withFullHash(const QString& fullHash)
{
    BJHash hash;
    hash.m_fullHash = fullHash;
    const qsizetype dot = fullHash.lastIndexOf(u'.');
    // A dot before the last "/" belongs to a folder name: "a.b/c" gets no extension.
    if (dot >= 0 && fullHash.indexOf(u'/', dot) < 0)
        hash.m_fileExtension = fullHash.mid(dot + 1);
    return hash;
}

bool BJHash::isValidIdentifier(const QString& text)
{
    // \A and \z anchor the whole text, so even a trailing newline fails to match.
    static const QRegularExpression form(QStringLiteral("\\A[0-9a-f]{20,40}(\\.[A-Za-z0-9]{1,8})?\\z"));
    return form.match(text).hasMatch();
}
