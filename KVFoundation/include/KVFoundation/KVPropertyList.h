#pragma once

// XML property lists as QVariant values: QString, qint64, double, bool,
// QDateTime, QByteArray, QVariantList and QVariantMap. Reading accepts XML and
// binary property lists; writing produces XML.

#include "KVFoundation/KVFoundationExport.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class KVFOUNDATION_EXPORT KVPropertyList
{
public:
    struct ReadResult
    {
        QVariant value;
        QString error; // empty on success
        bool ok() const { return error.isEmpty(); }
    };

    static ReadResult fromData(const QByteArray& data);
    // A missing, unreadable, empty or malformed file gives an error naming the
    // file; never throws.
    static ReadResult readFile(const QString& path);

    // A value that cannot be written (an unsupported type inside) gives an
    // empty array and an error text.
    static QByteArray toXml(const QVariant& value, QString* error = nullptr);
    // Writes atomically with mode 0600 (KVAtomicFile): the old file stays
    // intact unless the new one is complete and on the disk.
    static bool writeFile(const QVariant& value, const QString& path, QString* error = nullptr);
};
