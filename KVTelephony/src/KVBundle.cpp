/*
 * Reads a bundle folder's Info.plist into a dictionary; a bundle is valid only when the root of
 * that file is a dictionary, otherwise the error text is kept. The second constructor takes the
 * dictionary directly and is always valid. pathForResource finds a named file under Resources/
 * first, then at the top of the bundle.
 */
#include "KVTelephony/KVBundle.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVValues.h"

#include <QDir>
#include <QFileInfo>

KVBundle::KVBundle(const QString& path) : m_path(path)
{
    const KVPropertyList::ReadResult result = KVPropertyList::readFile(QDir(path).filePath(QStringLiteral("Info.plist")));
    // A read failure keeps the reader's error text, and the bundle stays invalid.
    if (!result.ok()) {
        m_error = result.error;
        return;
    }
    if (result.value.typeId() != QMetaType::QVariantMap) {
        m_error = QStringLiteral("%1: Info.plist does not hold a dictionary").arg(path);
        return;
    }
    m_info = result.value.toMap();
    m_valid = true;
}

KVBundle::KVBundle(const QString& path, const QVariantMap& infoDictionary)
    : m_path(path), m_info(infoDictionary), m_valid(true)
{
}

QString KVBundle::bundleIdentifier() const
{
    return KV::stringForKey(m_info, QStringLiteral("CFBundleIdentifier"));
}

QString KVBundle::pathForResource(const QString& name, const QString& type) const
{
    // No bundle path or no name means no resource.
    if (m_path.isEmpty() || name.isEmpty())
        return QString();
    // For example, name "AdvancedConfigurationPanel" and type "ui" look for
    // AdvancedConfigurationPanel.ui in Resources/ first. The first candidate that is a regular
    // file wins.
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QDir dir(m_path);
    for (const QString& candidate : {dir.filePath(QStringLiteral("Resources/") + fileName), dir.filePath(fileName)}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}
