#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QVariantMap>

// One other user's presence record as discovery reports it: the texts of the
// TXT record (plus "servicename" and the debug keys the browser adds), and
// where the user's picture port is.
struct BJPeer
{
    QString name;
    QVariantMap record;
    QHostAddress address;
    quint16 port = 0;
    // Published from this computer.
    bool isLocal = false;
    // Pictures that came with the record (identifier to bytes), so that
    // they need not be fetched.
    QHash<QString, QByteArray> obtainedPictures;
};
