#pragma once

// Copies or moves a file, a folder, or all files of one extension, with
// explicit rules for existing destinations, missing parent folders and the
// original. Every operation answers a result code with a fixed text; nothing
// is logged and nothing throws. Paths may begin with "~".

#include "KVFoundation/KVFoundationExport.h"

#include <QMap>
#include <QString>

#include <optional>

enum KVFileMigrationRetvalType : quint32 {
    kFileMigrationSuccess = 0,
    kFileMigrationSourceNotSpecified = 1,
    kFileMigrationDestinationNotSpecified = 2,
    kFileMigrationSourceDoesNotExist = 10,
    kFileMigrationSourceParentDoesNotExist = 11,
    kFileMigrationSourceIsFolder = 12,
    kFileMigrationSourceIsFile = 13,
    kFileMigrationSourceFileUnreadable = 14,
    kFileMigrationSourceFileCannotBeRemoved = 15,
    kFileMigrationDestinationParentFolderDoesNotExist = 20,
    kFileMigrationDestinationParentFolderIsFile = 21,
    kFileMigrationDestinationParentFolderCreationFailed = 22,
    kFileMigrationDestinationFileExists = 30,
    kFileMigrationDestinationFolderExists = 31,
    kFileMigrationDestinationIsFolder = 32,
    kFileMigrationDestinationIsFile = 33,
    kFileMigrationDestinationFileOverwritingFailed = 34,
    kFileMigrationDestinationFileWritingFailed = 35,
    kFileMigrationDestinationFolderOverwritingFailed = 36,
    kFileMigrationDestinationFolderWritingFailed = 37,
};

class KVFOUNDATION_EXPORT KVFileMigrator
{
public:
    struct Options
    {
        bool keepOriginal = true;
        bool createDestinationParentFolder = false;
        bool overwriteDestination = false;
        bool renameIfDestinationExists = false;
    };

    static quint32 migrateFileFrom(const QString& source, const QString& destination, const Options& options);
    static quint32 migrateFolderFrom(
        const QString& source, const QString& destination, const Options& options);
    // Entry name -> result code, one per file at the top level of the source
    // folder with the extension (empty: every extension); folders and, unless
    // included, dot files are skipped. A missing argument gives one code under
    // the empty name.
    static QMap<QString, quint32> migrateFilesWithExtension(const QString& extension,
        const QString& sourceFolder, const QString& destinationFolder, bool includeDotFiles,
        const Options& options);

    static QString descriptionOfFileMigrationRetvalType(quint32 code);
    // "b.plist: writing the destination file failed, ..." for the failures,
    // names in case-insensitive order; empty without failures.
    static QString descriptionOfFileMigrationErrorsIn(const QMap<QString, quint32>& results);

    // The path itself when free, else "name<intermediate>n.ext" for the first
    // free n up to maxAttempts ("report 1.txt"); none when all are taken.
    static std::optional<QString> uniquePathForPath(
        const QString& path, const QString& intermediate, qint64 maxAttempts = 100000);
};
