/*
 * Wraps a root value in a dictionary that carries the archiver's name and version, and hands it to
 * the property-list writer. Reading goes the other way: the property list is parsed first, then
 * rootOf checks the archiver name, the version and the presence of a root before returning it.
 * Failures come back as text in Unarchived.error, never as exceptions. The file variant prefixes
 * the checks' errors with the path.
 */
#include "contacts/KeyedArchive.h"

#include "KVFoundation/KVPropertyList.h"

#include <QFile>
#include <QVariantMap>

namespace {

const QString kArchiverKey = QStringLiteral("$archiver");
const QString kVersionKey = QStringLiteral("$version");
const QString kTopKey = QStringLiteral("$top");
const QString kRootKey = QStringLiteral("root");
const QString kArchiverName = QStringLiteral("OrvaneKeyedArchive");
constexpr qint64 kVersion = 1;

QVariantMap container(const QVariant& root)
{
    return QVariantMap{
        {kArchiverKey, kArchiverName},
        {kVersionKey, kVersion},
        {kTopKey, QVariantMap{{kRootKey, root}}},
    };
}

// The checks run in order and stop at the first failure, so a foreign archiver name is reported
// even when the version is also wrong. A missing "$version" reads as 0 and fails as unsupported,
// with an empty number in the message. A missing "$top" reads as an empty map and fails as having
// no root.
KeyedArchive::Unarchived rootOf(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {QVariant(), QStringLiteral("the property list is no keyed archive")};
    const QVariantMap map = value.toMap();
    if (map.value(kArchiverKey).toString() != kArchiverName)
        return {QVariant(), QStringLiteral("the property list is no archive of this program")};
    if (map.value(kVersionKey).toLongLong() != kVersion)
        return {QVariant(), QStringLiteral("unsupported archive version %1").arg(map.value(kVersionKey).toString())};
    const QVariantMap top = map.value(kTopKey).toMap();
    if (!top.contains(kRootKey))
        return {QVariant(), QStringLiteral("the archive has no root object")};
    // Only the key is tested, so a root that is present but null still counts as success, since
    // the error is empty.
    return {top.value(kRootKey), QString()};
}

} // namespace

QByteArray KeyedArchive::archivedDataWithRootObject(const QVariant& root, QString* error)
{
    return KVPropertyList::toXml(container(root), error);
}

KeyedArchive::Unarchived KeyedArchive::unarchiveObjectWithData(const QByteArray& data)
{
    const KVPropertyList::ReadResult read = KVPropertyList::fromData(data);
    if (!read.ok())
        return {QVariant(), read.error};
    return rootOf(read.value);
}

bool KeyedArchive::archiveRootObjectToFile(const QVariant& root, const QString& path, QString* error)
{
    return KVPropertyList::writeFile(container(root), path, error);
}

KeyedArchive::Unarchived KeyedArchive::unarchiveObjectWithFile(const QString& path)
{
    const KVPropertyList::ReadResult read = KVPropertyList::readFile(path);
    if (!read.ok())
        return {QVariant(), read.error};
    Unarchived result = rootOf(read.value);
    // Only errors from rootOf get the path prefix; parse errors from readFile are returned as they
    // come.
    if (!result.ok())
        result.error = QStringLiteral("%1: %2").arg(path, result.error);
    return result;
}
