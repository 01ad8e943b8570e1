// Dial prefixes of a connection and the number conversions it forwards to its
// converter.
#include "KVTelephony/KVTelephonyConnection.h"

// Joins the local dial prefix with a long-distance or international prefix.
// longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix says whether the given prefix may
// already start with the local one. Example: local "0" and prefix "00" with that setting on gives
// "00" with the local prefix and "0" without it. With the setting off, the same inputs give "000"
// and "00".
QString KVTelephonyConnection::composedPrefix(const QString& prefix, bool withLocal) const
{
    const QString local = localDialPrefix();
    if (prefix.isEmpty() && local.isEmpty())
        return QString();
    const bool includesLocal = longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix();
    const bool startsWithLocal = prefix.startsWith(local);
    if (withLocal)
        return includesLocal && startsWithLocal ? prefix : local + prefix;
    if (!includesLocal || !startsWithLocal)
        return prefix.isNull() ? QStringLiteral("") : prefix;
    // Strips the leading local prefix, e.g. local "0" and prefix "00" gives "0".
    return prefix.mid(local.size());
}

// The four public prefix getters differ only in which prefix they pass and whether the local
// prefix is wanted.
QString KVTelephonyConnection::internationalDialPrefixWithLocalDialPrefix() const
{
    return composedPrefix(internationalDialPrefix(), true);
}

QString KVTelephonyConnection::internationalDialPrefixWithoutLocalDialPrefix() const
{
    return composedPrefix(internationalDialPrefix(), false);
}

QString KVTelephonyConnection::longDistanceDialPrefixWithLocalDialPrefix() const
{
    return composedPrefix(longDistanceDialPrefix(), true);
}

QString KVTelephonyConnection::longDistanceDialPrefixWithoutLocalDialPrefix() const
{
    return composedPrefix(longDistanceDialPrefix(), false);
}

QString KVTelephonyConnection::internationalNumber() const
{
    // Converts this connection's own extension number, not an arbitrary number.
    return m_numberConverter.internationalNumberForInternalExtensionNumber(extensionNumber());
}

QString KVTelephonyConnection::phoneBookNumber() const
{
    // Converts this connection's own extension number into the phone-book form.
    return m_numberConverter.phoneBookNumberForInternalExtensionNumber(extensionNumber());
}

using Format = KVTelephonyNumberFormat;

// From here on, each conversion passes its arguments unchanged to m_numberConverter and returns
// its answer. The overloads that take a Format e hand that format on as well.
QString KVTelephonyConnection::internationalNumberForInternalExtensionNumber(const QString& n) const
{
    return m_numberConverter.internationalNumberForInternalExtensionNumber(n);
}
QString KVTelephonyConnection::internationalNumberForDialableNumber(const QString& n) const
{
    return m_numberConverter.internationalNumberForDialableNumber(n);
}
QString KVTelephonyConnection::internationalNumberForPhoneBookNumber(const QString& n) const
{
    return m_numberConverter.internationalNumberForPhoneBookNumber(n);
}
QString KVTelephonyConnection::internationalNumberForNumber(const QString& n) const
{
    return m_numberConverter.internationalNumberForNumber(n);
}
QString KVTelephonyConnection::internationalNumberForNumber(const QString& n, Format e) const
{
    return m_numberConverter.internationalNumberForNumber(n, e);
}
QString KVTelephonyConnection::phoneBookNumberForInternalExtensionNumber(const QString& n) const
{
    return m_numberConverter.phoneBookNumberForInternalExtensionNumber(n);
}
QString KVTelephonyConnection::phoneBookNumberForDialableNumber(const QString& n) const
{
    return m_numberConverter.phoneBookNumberForDialableNumber(n);
}
QString KVTelephonyConnection::phoneBookNumberForInternationalNumber(const QString& n) const
{
    return m_numberConverter.phoneBookNumberForInternationalNumber(n);
}
QString KVTelephonyConnection::phoneBookNumberForNumber(const QString& n) const
{
    return m_numberConverter.phoneBookNumberForNumber(n);
}
QString KVTelephonyConnection::phoneBookNumberForNumber(const QString& n, Format e) const
{
    return m_numberConverter.phoneBookNumberForNumber(n, e);
}
QString KVTelephonyConnection::dialableNumberForPhoneBookNumber(const QString& n) const
{
    return m_numberConverter.dialableNumberForPhoneBookNumber(n);
}
QString KVTelephonyConnection::dialableNumberForInternationalNumber(const QString& n) const
{
    return m_numberConverter.dialableNumberForInternationalNumber(n);
}
QString KVTelephonyConnection::dialableNumberForNumber(const QString& n) const
{
    return m_numberConverter.dialableNumberForNumber(n);
}
QString KVTelephonyConnection::dialableNumberForNumber(const QString& n, Format e) const
{
    return m_numberConverter.dialableNumberForNumber(n, e);
}
QString KVTelephonyConnection::noPrefixesNumberForNumber(const QString& n) const
{
    return m_numberConverter.noPrefixesNumberForNumber(n);
}
QString KVTelephonyConnection::noPrefixesNumberForNumber(const QString& n, Format e) const
{
    return m_numberConverter.noPrefixesNumberForNumber(n, e);
}
// The target format `to` is passed through as a qint32, exactly as given.
QString KVTelephonyConnection::numberByConvertingTo(const QString& n, qint32 to) const
{
    return m_numberConverter.numberByConvertingTo(n, to);
}
QString KVTelephonyConnection::numberByConvertingTo(const QString& n, qint32 to, Format e) const
{
    return m_numberConverter.numberByConvertingTo(n, to, e);
}
// The format guess also comes from m_numberConverter, with or without the extra Format argument.
KVTelephonyNumberFormat KVTelephonyConnection::probableNumberFormatOf(const QString& n) const
{
    return m_numberConverter.probableNumberFormatOf(n);
}
KVTelephonyNumberFormat KVTelephonyConnection::probableNumberFormatOf(const QString& n, Format e) const
{
    return m_numberConverter.probableNumberFormatOf(n, e);
}
