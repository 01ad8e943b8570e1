/*
 * Looks up translated strings by table and key. Each table is cached per language after it is read
 * once from a JSON file under the application's share folder. The English text passed in is the
 * fallback for a missing file, a missing key, or an English-like language.
 */
#include "KVFoundation/KVLocalization.h"

#include "KVFoundation/KVStandardPaths.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <mutex>

namespace {

struct Tables
{
    std::mutex lock;
    QHash<QString, QHash<QString, QString>> byTable;
};

Tables& tables()
{
    // Created once and never freed, so lookups stay usable until exit.
    static auto* t = new Tables;
    return *t;
}

QHash<QString, QString> loadTable(const QString& table, const QString& language)
{
    QHash<QString, QString> texts;
    QFile file(KVStandardPaths::applicationShareFolder() + QStringLiteral("/l10n/") + table + u'.' + language
               + QStringLiteral(".json"));
    // A missing or unreadable file caches an empty table, so every key in it falls back to English
    // until reset() clears the cache; values that are not strings are skipped.
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it->isString())
            texts.insert(it.key(), it->toString());
    return texts;
}

} // namespace

QString KVLocalization::language()
{
    // The environment variable overrides the system locale; otherwise only the language part is
    // used, so a locale named "de_DE" gives "de".
    const QString env = qEnvironmentVariable("ORVANE_LANGUAGE");
    if (!env.isEmpty())
        return env;
    return QLocale::system().name().section(u'_', 0, 0);
}

QString KVLocalization::localizedString(const QString& table, const QString& key, const QString& englishText)
{
    const QString lang = language();
    if (lang.isEmpty() || lang == QLatin1String("en") || lang == QLatin1String("C"))
        return englishText;
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    const QString id = table + u'.' + lang;
    auto it = t.byTable.find(id);
    if (it == t.byTable.end())
        it = t.byTable.insert(id, loadTable(table, lang));
    return it->value(key, englishText);
}

void KVLocalization::reset()
{
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    t.byTable.clear();
}
