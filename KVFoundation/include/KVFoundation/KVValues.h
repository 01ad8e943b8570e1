#pragma once

// The truth and integer rules of settings values, used for every dictionary
// and settings lookup: a text is true when it equals "YES" in any case or its
// leading integer is not 0 ("true" and "Y" are false); a number is judged by
// its decimal text (0.5 is false, -1 is true).

#include "KVFoundation/KVFoundationExport.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace KV {

KVFOUNDATION_EXPORT bool boolValue(const QVariant& value);
KVFOUNDATION_EXPORT bool boolValue(QStringView text);
// The leading integer of a text (after leading white space, optional sign),
// saturated to 32 bits; a number's integer part; 0 without one.
KVFOUNDATION_EXPORT qint32 intValue(const QVariant& value);
KVFOUNDATION_EXPORT qint32 intValue(QStringView text);
// The same reading with 64 bits.
KVFOUNDATION_EXPORT qint64 longLongValue(const QVariant& value);
// A text's leading floating-point number, a number's value; 0 without one.
KVFOUNDATION_EXPORT double doubleValue(const QVariant& value);
// Whether a value has an integer reading at all.
KVFOUNDATION_EXPORT bool hasIntegerValue(const QVariant& value);
// Whether a value has a floating-point reading at all.
KVFOUNDATION_EXPORT bool hasNumberValue(const QVariant& value);

KVFOUNDATION_EXPORT bool boolForKey(const QVariantMap& dictionary, const QString& key);
KVFOUNDATION_EXPORT qint32 integerForKey(const QVariantMap& dictionary, const QString& key);
KVFOUNDATION_EXPORT float floatForKey(const QVariantMap& dictionary, const QString& key);
// A text value of a dictionary; numbers give their decimal text, anything else
// the empty text.
KVFOUNDATION_EXPORT QString stringForKey(const QVariantMap& dictionary, const QString& key);

// The text form of a property-list value as %@ writes it (numbers in decimal,
// booleans as 1/0, arrays and dictionaries in the condensed description).
KVFOUNDATION_EXPORT QString describe(const QVariant& value);
KVFOUNDATION_EXPORT QString condensedDescription(const QVariant& value);

} // namespace KV
