#pragma once

// Facts about the running program and its per-user folders.

#include "KVFoundation/KVFoundationExport.h"

#include <QString>

class KVFOUNDATION_EXPORT KVProcessInfo
{
public:
    // The company name of the product; empty when the product names none
    // (Orvane does not).
    static QString shortCompanyName();
    // The application's name (QCoreApplication::applicationName when set),
    // else the process name, else "MyApplication".
    static QString shortApplicationName();
    // company/application, or the application name alone.
    static QString appSpecificLibrarySubpath();
    // The user's application data folder ($XDG_DATA_HOME/orvane).
    static QString pathOfLibraryApplicationSupportSubfolder();
    // The user's log folder ($XDG_STATE_HOME/orvane/logs).
    static QString pathOfLibraryLogSubfolder();
};
