/*
 * Builds the standard recorder folder by appending "/Bonjour" to the library log folder.
 */
#include "presence/BJEnvironment.h"

#include "KVFoundation/KVProcessInfo.h"

QString BJEnvironment::standardRecorderFolder()
{
    return KVProcessInfo::pathOfLibraryLogSubfolder() + QStringLiteral("/Bonjour");
}
