#pragma once

// Turns another user's presence record into a contact of the source "Local
// Users": the record's name, one number per line ("conn<N>_number", N the
// line's 4-character connection number) with the line's service and its call
// state, and the picture when its bytes are at hand.

#include "contacts/Contact.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace BonjourContactBuilder {

// Whether one of the user's own connections of the plug-in can pick up a
// call ringing at the number on the service.
using CanDivert = std::function<bool(const QString& pluginID, const QString& number, const QString& serviceID)>;

// The line numbers N of the record's "conn<N>_number" keys, without
// duplicates, sorted without regard to case.
QStringList lineNumbers(const QVariantMap& record);

// The contact without its picture (see imageFromPictureData).
ContactPtr contactFromUserInfo(const QVariantMap& record, const QString& uniqueClientID, const CanDivert& canDivert);

// The picture of bytes in any image format Qt reads; a null image when they are none.
QImage imageFromPictureData(const QByteArray& bytes);
// The picture shown for a user without a (readable) picture.
QImage noUserPicture();

} // namespace BonjourContactBuilder
