#pragma once

// One telephone line, or one number of a contact: a contact keeps its numbers
// as a list of these. For a colleague on the local network the record also
// names the line's connection, plug-in and connection number. A plain value;
// empty (null) texts stand for "none".

#include "contacts/PhoneNumber.h"

#include <QString>
#include <QVariant>

#include <optional>

class RemoteTelephonyService
{
public:
    RemoteTelephonyService() = default;
    RemoteTelephonyService(const QString& serviceID, const QString& pluginID, const QString& connectionNumber,
                           const std::optional<PhoneNumber>& telephoneNumber, bool isDefault);

    const QString& serviceID() const { return m_serviceID; }
    void setServiceID(const QString& serviceID) { m_serviceID = serviceID; }
    const QString& pluginID() const { return m_pluginID; }
    void setPluginID(const QString& pluginID) { m_pluginID = pluginID; }
    const QString& connectionNumber() const { return m_connectionNumber; }
    void setConnectionNumber(const QString& connectionNumber) { m_connectionNumber = connectionNumber; }
    const std::optional<PhoneNumber>& telephoneNumber() const { return m_telephoneNumber; }
    void setTelephoneNumber(const std::optional<PhoneNumber>& number) { m_telephoneNumber = number; }
    bool isDefault() const { return m_isDefault; }
    void setIsDefault(bool isDefault) { m_isDefault = isDefault; }

    // Negative when this record sorts first. Records without a number go last;
    // otherwise the numbers' own type ordering decides.
    int sortByNumberType(const RemoteTelephonyService& other) const;

    QString description() const;

    bool operator==(const RemoteTelephonyService& other) const = default;

    // Archived form: {"UsesKeyedCoding", "RTSServiceID", "RTSPluginID",
    // "RTSTelephoneNumber", "RTSIsDefault"}; the connection number is not
    // archived. Decoding also reads the sequential form
    // [serviceID, pluginID, number, defaultFlag].
    QVariant encode() const;
    static std::optional<RemoteTelephonyService> decode(const QVariant& archived);

private:
    QString m_serviceID;
    QString m_pluginID;
    QString m_connectionNumber;
    std::optional<PhoneNumber> m_telephoneNumber;
    bool m_isDefault = false;
};
