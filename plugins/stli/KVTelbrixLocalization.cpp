#include "KVTelbrixLocalization.h"

#include <KVTelephony/KVOrvanePlugin.h>

#include <KVFoundation/KVLocalization.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {

const QHash<QString, QString>& tableAt(const QString& path)
{
    static QMutex lock;
    static QHash<QString, QHash<QString, QString>> tables;
    QMutexLocker locker(&lock);
    auto it = tables.find(path);
    if (it == tables.end()) {
        QHash<QString, QString> texts;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry)
                if (entry->isString())
                    texts.insert(entry.key(), entry->toString());
        }
        it = tables.insert(path, texts);
    }
    return *it;
}

} // namespace

QString kvTelbrixLocalized(const KVOrvanePlugin* plugin, const char* key, const char* englishText)
{
    const QString keyText = QString::fromUtf8(key);
    const QString language = KVLocalization::language();
    if (plugin && !plugin->pluginBundle().bundlePath().isEmpty() && language != QLatin1String("en")) {
        const QString path = QDir(plugin->pluginBundle().bundlePath())
                                 .filePath(QStringLiteral("Resources/l10n/TelbrixPlugin.%1.json").arg(language));
        const QString text = tableAt(path).value(keyText);
        if (!text.isEmpty())
            return text;
    }
    return KVLocalized("TelbrixPlugin", key, englishText);
}
