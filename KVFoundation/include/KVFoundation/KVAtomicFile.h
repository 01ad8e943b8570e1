#pragma once

// Writing a file so that nothing is lost: the data goes into a temporary file
// in the same folder, every write is checked (a full disk shows up in the
// write or at the latest in fsync), the file is synced to the disk, and only
// then renamed over the old file. On any failure the old file stays as it
// was, the temporary file is removed and the reason is reported.
//
// Private folders: the folders Orvane creates for its own files are made
// with mode 0700, and its files with mode 0600, so that other users of the
// computer can read neither settings nor logs.

#include "KVFoundation/KVFoundationExport.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class KVFOUNDATION_EXPORT KVAtomicFile
{
public:
    static constexpr mode_t kPrivateFileMode = 0600;
    static constexpr mode_t kPrivateFolderMode = 0700;

    // Replaces the file at path with data (a symbolic link is followed: its
    // target is replaced). The folder must exist. On failure error (when
    // given) names the file and the system's reason, for example
    // "cannot write /home/u/.config/orvane/x.plist: No space left on device".
    static bool write(const QString& path, const QByteArray& data, QString* error = nullptr,
                      mode_t mode = kPrivateFileMode);

    // Creates the folder and its missing parents with mode 0700. One of
    // Orvane's own user folders (KVStandardPaths) that exists already loses
    // the group's and others' rights; other folders are left as they are.
    // False (with the reason in error) when the folder cannot be made.
    static bool makePrivateFolder(const QString& path, QString* error = nullptr);
};
