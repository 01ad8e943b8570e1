#include "contacts/EDSPhotoFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

QByteArray refuse(QString* whyNot, const QString& reason)
{
    if (whyNot)
        *whyNot = reason;
    return QByteArray();
}

} // namespace

QByteArray EDSPhotoFile::read(const QString& uri, QString* whyNot)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return refuse(whyNot, QStringLiteral("not a local file link"));
    // The real path, with symbolic links and ".." resolved, must lie in a
    // photo folder of a book; empty when the file does not exist.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    static const QRegularExpression photoFolder(QStringLiteral("/evolution/addressbook/[^/]+/photos/[^/]+$"));
    if (path.isEmpty())
        return refuse(whyNot, QStringLiteral("no such file"));
    if (!photoFolder.match(path).hasMatch())
        return refuse(whyNot, QStringLiteral("not in a photo folder of an address book"));
    const QFileInfo info(path);
    if (!info.isFile())
        return refuse(whyNot, QStringLiteral("not a plain file"));
    if (info.size() > kMaximumSize)
        return refuse(whyNot, QStringLiteral("larger than %1 bytes").arg(kMaximumSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(whyNot, file.errorString());
    // No more than was checked, even if the file grows in the meantime (read()
    // reserves what it is allowed to read, so the limit is the file's size).
    return file.read(info.size());
}
