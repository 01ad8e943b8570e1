/*
 * Looks up a plug-in's text first in a per-language JSON table inside its bundle, then in the
 * framework's own localization. Table files are read once into a cache shared by all plug-ins and
 * guarded by a mutex.
 */
#include "KVTelephony/KVOrvanePlugin.h"

#include "KVFoundation/KVLocalization.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {

// Each table file is read once; a missing or broken file is an empty table.
QString textInTable(const QString& path, const QString& key)
{
    static QMutex lock;
    static QHash<QString, QHash<QString, QString>> tables;
    QMutexLocker locker(&lock);
    auto it = tables.find(path);
    // A missing file is cached as an empty table too, so a file added later is not read until the
    // process restarts.
    if (it == tables.end()) {
        QHash<QString, QString> texts;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // Invalid JSON or a non-object root gives an empty object. Values that are not strings
            // are skipped.
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
                if (entry->isString())
                    texts.insert(entry.key(), entry->toString());
            }
        }
        it = tables.insert(path, texts);
    }
    return it->value(key);
}

} // namespace

QString KVOrvanePlugin::localizedString(const char* table, const char* key, const char* englishText) const
{
    const QString language = KVLocalization::language();
    // English, or a bundle with no path, skips the table. For example, table KVTelephony in German
    // reads Resources/l10n/KVTelephony.de.json. An empty translation falls through to the
    // framework text.
    if (!m_pluginBundle.bundlePath().isEmpty() && language != QLatin1String("en")) {
        const QString path = QDir(m_pluginBundle.bundlePath())
                                 .filePath(QStringLiteral("Resources/l10n/%1.%2.json").arg(QString::fromUtf8(table), language));
        const QString text = textInTable(path, QString::fromUtf8(key));
        if (!text.isEmpty())
            return text;
    }
    return KVLocalized(table, key, englishText);
}
