/*
 * Converts loosely typed QVariant values into bools, integers, doubles and text. Only number
 * types, strings and byte arrays are read; other types give false, zero, or a null string. Strings
 * are read by their leading prefix, so "12abc" is 12. Integer reads saturate at the qint64 and
 * qint32 limits. describe and condensedDescription render values, lists and maps as text,
 * recursing through nested containers.
 */
#include "KVFoundation/KVValues.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>

namespace KV {

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    // Bool counts as a number, so true reads as 1 and false as 0 wherever numbers are read.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The decimal text of a number value ("1", "-1", "0.5").
QString numberText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // Gives the shortest text that reads back to the same double: 0.1 gives "0.1", and 1e21
        // gives "1e+21".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
        // Unsigned types go through toULongLong so that values above the qint64 maximum are not
        // shown as negative.
        return QString::number(v.toULongLong());
    default:
        return QString::number(v.toLongLong());
    }
}

// Leading integer: white space, optional sign, decimal digits.
bool leadingInteger(QStringView text, qint64& result)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i] == u'-', ++i;
    const qsizetype start = i;
    qint64 value = 0;
    bool overflow = false;
    while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        const int digit = text[i].unicode() - '0';
        // The check runs before multiplying so that value * 10 + digit never exceeds the maximum.
        // Digits after an overflow are still consumed. Example: "99999999999999999999" gives
        // 9223372036854775807, and its negative gives minus that, not the qint64 minimum.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
        ++i;
    }
    // A sign or spaces with no digits, as in "-" or " x", is not an integer.
    if (i == start)
        return false;
    if (overflow)
        value = std::numeric_limits<qint64>::max();
    result = negative ? -value : value;
    return true;
}

qint32 saturate32(qint64 v)
{
    // Example: 3000000000 becomes 2147483647.
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

bool boolValue(QStringView text)
{
    // Only "YES" in any case, or a leading non-zero integer, is true: "true", "no" and "0x1" are
    // all false.
    if (text.compare(u"YES", Qt::CaseInsensitive) == 0)
        return true;
    qint64 value = 0;
    return leadingInteger(text, value) && value != 0;
}

bool boolValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString)
        return boolValue(QStringView(value.toString()));
    if (isNumber(value))
        return boolValue(QStringView(numberText(value)));
    // Byte arrays reach this line and are read by their leading integer; every other type gives
    // false.
    return hasIntegerValue(value) && longLongValue(value) != 0;
}

bool hasIntegerValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (isNumber(value))
        return true;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        qint64 ignored = 0;
        return leadingInteger(QStringView(value.toString()), ignored);
    }
    return false;
}

qint64 longLongValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // A NaN is the only value unequal to itself, and it reads as 0.
        if (d != d)
            return 0;
        // Clamping keeps the value inside the qint64 range so the cast is defined; infinities
        // become ±9.2e18. Fractions truncate toward zero: 2.9 gives 2, and -2.9 gives -2.
        return qint64(std::clamp(d, -9.2e18, 9.2e18));
    }
    if (isNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        qint64 result = 0;
        return leadingInteger(QStringView(value.toString()), result) ? result : 0;
    }
    return 0;
}

qint32 intValue(const QVariant& value)
{
    return saturate32(longLongValue(value));
}

qint32 intValue(QStringView text)
{
    qint64 result = 0;
    return leadingInteger(text, result) ? saturate32(result) : 0;
}

namespace {

// The longest leading part of a text that reads as a number ("2.5s" gives 2.5).
// Only the first characters count: a longer number overflows anyway, and
// shortening a huge text one character at a time would take quadratic time.
std::optional<double> leadingNumber(const QString& value)
{
    const QString text = value.trimmed().left(512);
    qsizetype end = 0;
    const qsizetype n = text.size();
    if (end < n && (text[end] == u'+' || text[end] == u'-'))
        ++end;
    while (end < n && (text[end].isDigit() || text[end] == u'.' || text[end] == u'e' || text[end] == u'E'
                       || ((text[end] == u'-' || text[end] == u'+') && end > 0
                           && (text[end - 1] == u'e' || text[end - 1] == u'E'))))
        ++end;
    for (qsizetype len = end; len > 0; --len) {
        bool ok = false;
        const double d = QStringView(text).left(len).toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

} // namespace

double doubleValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0.0;
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return leadingNumber(value.toString()).value_or(0.0);
    return 0.0;
}

bool hasNumberValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (isNumber(value))
        return true;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return leadingNumber(value.toString()).has_value();
    return false;
}

bool boolForKey(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    // A missing key reads as false, exactly like a present false value.
    return it != dictionary.constEnd() && boolValue(*it);
}

qint32 integerForKey(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    return it == dictionary.constEnd() ? 0 : intValue(*it);
}

float floatForKey(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    // Narrowing to float keeps only about seven significant digits.
    return it == dictionary.constEnd() ? 0.0f : float(doubleValue(*it));
}

QString stringForKey(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return QString();
    // Only strings and numbers give text; byte arrays, lists and other types give a null string.
    if (it->typeId() == QMetaType::QString)
        return it->toString();
    if (isNumber(*it))
        return numberText(*it);
    return QString();
}

QString describe(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("(null)");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QStringLiteral("<") + QString::fromLatin1(value.toByteArray().toHex()) + QStringLiteral(">");
    case QMetaType::QDateTime:
        // Date-times are always shown in UTC with a fixed " +0000" suffix.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
        return condensedDescription(value);
    default:
        if (isNumber(value))
            return numberText(value);
        return value.toString();
    }
}

QString condensedDescription(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList parts;
        const QVariantList list = value.toList();
        for (const QVariant& element : list)
            parts << condensedDescription(element);
        // Example: a list of 1 and "x" gives "( 1, x )"; an empty list gives "(  )".
        return QStringLiteral("( ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" )");
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        QStringList keys = map.keys();
        // Keys are re-sorted case-insensitively, so the keys "B" and "a" print as "{ a = 1; B = 2;
        // }" rather than in the map's own case-sensitive order.
        std::sort(keys.begin(), keys.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QString out = QStringLiteral("{ ");
        for (const QString& key : std::as_const(keys))
            out += key + QStringLiteral(" = ") + condensedDescription(map.value(key)) + QStringLiteral("; ");
        return out + u'}';
    }
    // Scalars go to describe, which calls back here only for containers, so the recursion ends at
    // the leaves.
    return describe(value);
}

} // namespace KV
