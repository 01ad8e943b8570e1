#pragma once

#include <QString>
#include <QStringList>

// Turns the TYPE parameters of a TEL line (WORK, HOME, CELL, FAX, ...) into
// an address-book label (ABLabels).
class VCardPhoneLabel
{
public:
    // types: the TYPE values as written, in any case, possibly comma lists
    // ("work,voice") or quoted.
    static QString labelForTypes(const QStringList& types);
};
