#pragma once

// The container of archived objects: an XML property list whose root
// dictionary names this archiver and holds the archived root value (every
// archived object is one dictionary of its keys; pictures are PNG data).
//
//   { "$archiver": "OrvaneKeyedArchive", "$version": 1, "$top": { "root": ... } }

#include <QByteArray>
#include <QString>
#include <QVariant>

class KeyedArchive
{
public:
    struct Unarchived
    {
        QVariant root;
        QString error; // empty on success
        bool ok() const { return error.isEmpty(); }
    };

    static QByteArray archivedDataWithRootObject(const QVariant& root, QString* error = nullptr);
    // A file that is no property list, or one of another archiver, gives an error.
    static Unarchived unarchiveObjectWithData(const QByteArray& data);

    static bool archiveRootObjectToFile(const QVariant& root, const QString& path, QString* error = nullptr);
    static Unarchived unarchiveObjectWithFile(const QString& path);
};
