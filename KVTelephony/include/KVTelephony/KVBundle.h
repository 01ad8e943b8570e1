#pragma once

// A plug-in bundle: a folder "<Name>.orvaneconnection/" holding "Info.plist"
// (the information dictionary), the plug-in module and its resources.

#include "KVTelephony/KVTelephonyExport.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

class KVTELEPHONY_EXPORT KVBundle
{
public:
    KVBundle() = default;
    // Reads <path>/Info.plist; a missing or broken file leaves the bundle
    // invalid with an error text.
    explicit KVBundle(const QString& path);
    // A bundle made from an information dictionary (tests, built-in plug-ins).
    KVBundle(const QString& path, const QVariantMap& infoDictionary);

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    QString bundlePath() const { return m_path; }
    QVariantMap infoDictionary() const { return m_info; }
    QVariant objectForInfoDictionaryKey(const QString& key) const { return m_info.value(key); }
    QString bundleIdentifier() const;

    // "<name>.<type>" in the bundle's "Resources" folder or in the bundle
    // folder itself; the empty text when absent.
    QString pathForResource(const QString& name, const QString& type) const;

private:
    QString m_path;
    QVariantMap m_info;
    QString m_error;
    bool m_valid = false;
};
