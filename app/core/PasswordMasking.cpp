/*
 * Masks passwords inside nested settings values. masked walks maps and lists recursively and
 * replaces the value of each map key that isPasswordKey accepts with kMask, while describe formats
 * that masked copy through KV::describe.
 */
#include "core/PasswordMasking.h"

#include "KVFoundation/KVValues.h"

#include <QVariantList>
#include <QVariantMap>

namespace PasswordMasking {

bool isPasswordKey(const QString& key)
{
    // A case-insensitive suffix test: "password", "snomPassword" and "PASSWORD" match, while
    // "passwordHint" does not.
    return key.endsWith(QLatin1String("password"), Qt::CaseInsensitive);
}

QVariant masked(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = isPasswordKey(it.key()) ? QVariant(QString::fromLatin1(kMask)) : masked(it.value());
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& element : list)
            element = masked(element);
        return list;
    }
    default:
        return value;
    }
}

QString describe(const QVariant& value)
{
    return KV::describe(masked(value));
}

} // namespace PasswordMasking
