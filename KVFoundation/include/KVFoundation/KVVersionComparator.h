#pragma once

// Orders version texts the way users read them: numbers compare as numbers
// (1.10 is newer than 1.9), letters mark pre-releases that come before the
// plain release (1.0b1 < 1.0), and a trailing "+" means "this release or a
// later build of it" (1.2+ == 1.2.0). Results: -1 older, 0 equal, 1 newer.

#include "KVFoundation/KVFoundationExport.h"

#include <QString>
#include <QStringList>

class KVFOUNDATION_EXPORT KVVersionComparator
{
public:
    enum CharacterType { Number = 0, String = 1, Separator = 2 };

    // The type of a part: a text that is exactly "." is a separator, one that
    // begins with a decimal digit a number, anything else a string.
    static int typeOfCharacter(const QString& text);
    // Maximal runs of one type; every "." is a part of its own.
    // "5.12b3" -> 5 . 12 b 3
    static QStringList splitVersionString(const QString& version);

    static int compareVersion(const QString& a, const QString& b);
    static int compareVersionWithPlus(const QString& a, const QString& b);
    // Compares without the last component(s): 5.2.7 vs 5.2.1 compares 5.2
    // with 5.2.
    static int compareMajorVersion(const QString& a, const QString& b);
};
