#pragma once

// Pictures that the desktop's address-book service keeps as files: a contact
// then carries PHOTO;VALUE=uri:file:///.../evolution/addressbook/BOOK/photos/NAME
// instead of the picture itself. The link is part of the contact, and contacts
// come from servers (CardDAV, Google, Exchange), so it is read only when it
// names a plain file of modest size in such a photo folder: never a device, a
// pipe, a file elsewhere reached through a symbolic link or "..", and never
// anything on the network.

#include <QByteArray>
#include <QString>

class EDSPhotoFile
{
public:
    static constexpr qint64 kMaximumSize = 8 * 1024 * 1024;

    // The file's bytes, or nothing (whyNot, when given, says why).
    static QByteArray read(const QString& uri, QString* whyNot = nullptr);
};
