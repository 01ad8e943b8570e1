#pragma once

// The answers the application gives a software-update service: the extra
// parameters sent with a feed request (which kinds of telephone connection
// are in use, only when the user allowed the anonymous system profile) and
// the ordering of the feed's versions. No such service runs on Linux, where
// the distribution's package manager updates Orvane; the answers are kept as
// functions so that a packaging that checks a feed can use them.

#include <QString>
#include <QVariantList>

#include <functional>

class ConnectionList;
class KVConnectionManager;

class UpdaterDelegate
{
public:
    // None when the system profile is not sent or there is no connection
    // manager; else one entry {"key", "value", "displayKey", "displayValue"}
    // naming the connection types ("ConnectionTypes").
    static QVariantList feedParametersForUpdater(bool sendingSystemProfile, KVConnectionManager* manager);
    // "No connections", "No active connections", or the plug-in names of the
    // active connections joined by ", ".
    static QString connectionTypes(const ConnectionList& connections);

    // A version ending in "+" counts as the version with ".0" added
    // ("5.2+" is "5.2.0"); then the usual version ordering decides.
    static int compareVersion(const QString& a, const QString& b);
    static std::function<int(const QString&, const QString&)> versionComparatorForUpdater()
    {
        return &UpdaterDelegate::compareVersion;
    }
};
