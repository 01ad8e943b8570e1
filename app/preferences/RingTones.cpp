/*
 * Gathers ring tone files folder by folder in the order that folders() gives, including the site
 * folder only when its path is not empty.
 */
#include "preferences/RingTones.h"

#include "KVFoundation/KVStandardPaths.h"

#include <QDir>
#include <QFileInfo>

namespace RingTones {

QStringList folders()
{
    const QString name = QStringLiteral("/RingTones");
    QStringList list { KVStandardPaths::applicationShareFolder() + name, KVStandardPaths::userDataFolder() + name,
        KVStandardPaths::computerShareFolder() + name };
    if (!KVStandardPaths::siteFolder().isEmpty())
        list << KVStandardPaths::siteFolder() + name;
    return list;
}

QList<RingTone> inFolders(const QStringList& folders)
{
    QList<RingTone> tones;
    for (const QString& folder : folders) {
        // Each folder is sorted by name, ignoring case. A missing folder lists nothing, and a name
        // found in two folders appears twice.
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& file : files)
            if (!file.fileName().startsWith(QLatin1Char('.')))
                tones.append(RingTone { file.absoluteFilePath(), file.completeBaseName() });
    }
    return tones;
}

} // namespace RingTones
