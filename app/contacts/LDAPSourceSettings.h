#pragma once

// The user defaults of the directory source, read once on the main thread
// and handed to the connect and search threads as a value.

#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

struct LDAPSourceSettings
{
    QString server;
    QString userDN;
    QString searchBase;
    bool passwordUseSystemKeychain = false;
    qint32 minimumSearchStringLength = 0;
    // Empty when the setting is missing.
    QString phoneNumberSearchVersion;
    qint32 searchTimeoutDuration = 0;
    qint32 protocolVersion = 0;
    quint32 stringEncoding = 0;
    bool doNotFollowReferrals = false;
    qint32 delayLDAPResults = 0;

    QStringList substringSearchAttributes;
    QStringList phoneNumberSearchAttributes;
    std::optional<QString> resultAttributeName;
    std::optional<QStringList> resultAttributeNames;
    std::optional<QString> resultAttributeNamesSeparator;
    QString resultAttributeOrganization;
    QString resultAttributeEmail;
    QStringList resultAttributesWorkPhone;
    QStringList resultAttributesHomePhone;
    QStringList resultAttributesMobilePhone;
    QStringList resultAttributesOtherPhone;

    // Missing settings take the defaults of the directory source.
    static LDAPSourceSettings fromDefaults(const UserDefaults& defaults);

    // The search time-out in seconds (30 when unset).
    int effectiveSearchTimeout() const { return searchTimeoutDuration > 0 ? searchTimeoutDuration : 30; }
};
