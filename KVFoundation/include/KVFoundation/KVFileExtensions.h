#pragma once

// File-system helpers: item types after resolving symbolic links, creation of
// folders and files with their missing parents, "~" expansion.

#include "KVFoundation/KVFoundationExport.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace KV {

// "~" and "~/..." become the home folder; other paths are returned unchanged.
KVFOUNDATION_EXPORT QString stringByExpandingTildeInPath(const QString& path);
// The type of the item after resolving symbolic links; false when there is
// none or it cannot be read.
KVFOUNDATION_EXPORT bool isRegularFileAtPath(const QString& path);
KVFOUNDATION_EXPORT bool isDirectoryAtPath(const QString& path);
// Creates a folder (with all missing parents when deep); true when it exists
// as a folder afterwards.
KVFOUNDATION_EXPORT bool createDirectoryAtPath(
    const QString& path, bool deepCreate, std::optional<QFileDevice::Permissions> permissions = {});
// Creates (or replaces) a file with the contents. When deep, the parent is
// first created with its missing parents; a parent that is not a folder gives
// false.
KVFOUNDATION_EXPORT bool createFileAtPath(const QString& path, const QByteArray& contents,
    std::optional<QFileDevice::Permissions> fileAttributes = {},
    std::optional<QFileDevice::Permissions> directoryAttributes = {}, bool deepCreate = false);
// Walks the components of the standardised path from "/": an existing one
// must be a folder, a missing one is created. True for an empty path.
KVFOUNDATION_EXPORT bool recursivelyCreateDirectoriesInPath(const QString& path);

} // namespace KV
