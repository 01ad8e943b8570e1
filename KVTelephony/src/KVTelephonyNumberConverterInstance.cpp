// The converter bound to one connection: each operation reads the
// connection's current configuration and forwards to the class operations.
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVTelephonyNumberLine_p.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"

using namespace KVNumberConversion;
using F = KVTelephonyNumberFormat;

// The connection may be null; no operation checks it here, but each one reads it when called and
// answers an empty string (or Unknown, for format detection) while it is null.
KVTelephonyNumberConverter::KVTelephonyNumberConverter(KVTelephonyConnection* connection) : m_connection(connection)
{
}

KVTelephonyConnection* KVTelephonyNumberConverter::connection() const
{
    return m_connection.data();
}

// A new connection takes effect on the next call, because every operation reads the connection and
// its configuration again rather than keeping a copy.
void KVTelephonyNumberConverter::setConnection(KVTelephonyConnection* connection)
{
    m_connection = connection;
}

namespace {

// Callers pass an empty result for conversions and a format description for
// probableNumberFormatOf, so the trace line shows what was answered.
void traceNoConnection(const KVTelephonyNumberConverter* self, const char* method, const QString& number,
                       const QString& result)
{
    if (traceLevel() >= 8)
        KVLog::log(KVLogCaller::instance(self, QStringLiteral("KVTelephonyNumberConverter"), method), true,
                   KVLogCondition::traceKeyThreshold(traceKey(), 8), "\"%@\" -> \"%@\" (no connection is available)",
                   number, result);
}

// The level is compared first, so the caller and condition objects are built only when the line
// will be written. Fixed-format conversions use 8 and detected ones 7.
void tracePair(const KVTelephonyNumberConverter* self, const char* method, qint32 threshold, const QString& number,
               const QString& result)
{
    if (traceLevel() >= threshold)
        KVLog::log(KVLogCaller::instance(self, QStringLiteral("KVTelephonyNumberConverter"), method), true,
                   KVLogCondition::traceKeyThreshold(traceKey(), threshold), "\"%@\" -> \"%@\"", number, result);
}

} // namespace

// This is the shared path of the six fixed-pair conversions. Both formats are given, so there is
// no detection and no expected-format fallback. The configuration is copied into a local map so
// the pointer passed on stays valid for the whole call.
QString KVTelephonyNumberConverter::convertFromTo(const QString& number, qint32 from, qint32 to,
                                                  const char* method) const
{
    KVTelephonyConnection* connection = m_connection.data();
    if (!connection) {
        traceNoConnection(this, method, number, QString());
        // The caller gets an empty string, while the trace shows a null QString as the result.
        return QStringLiteral("");
    }
    const QVariantMap configuration = connection->configuration();
    const QString result = numberByConvertingFromTo(number, from, to, &configuration);
    tracePair(this, method, 8, number, result);
    return result;
}

// This is the path for conversions whose source format must be detected. expectedGiven tells an
// explicit expected format apart from the default-constructed placeholder, because both arrive in
// the same parameter.
QString KVTelephonyNumberConverter::detectAndConvert(const QString& number, qint32 to, F expected, bool expectedGiven,
                                                     const char* method) const
{
    KVTelephonyConnection* connection = m_connection.data();
    if (!connection) {
        traceNoConnection(this, method, number, QString());
        return QStringLiteral("");
    }
    // This fallback must come after the null check because it reads the connection. For example,
    // phoneBookNumberForNumber(n) without a format converts to PhoneBook using the connection's
    // expectedFormatInAmbiguousCases.
    if (!expectedGiven)
        expected = connection->expectedFormatInAmbiguousCases();
    const QVariantMap configuration = connection->configuration();
    const QString result = numberByConvertingToForConnectionDescription(number, to, &configuration, expected);
    // The expected format is written to the trace only when the caller supplied it. When it came
    // from the connection, only the number and result are shown.
    if (traceLevel() >= 7) {
        const auto caller = KVLogCaller::instance(this, QStringLiteral("KVTelephonyNumberConverter"), method);
        const auto condition = KVLogCondition::traceKeyThreshold(traceKey(), 7);
        if (expectedGiven)
            KVLog::log(caller, true, condition, "expectedFormatInAmbiguousCases=%@, \"%@\" -> \"%@\"",
                       descriptionOfNumberFormat(expected), number, result);
        else
            KVLog::log(caller, true, condition, "\"%@\" -> \"%@\"", number, result);
    }
    return result;
}

// Builds the number by plain concatenation, without the conversion rules. With country code "49",
// area code "30", line number "1234" and extension "56", the result is "+4930123456".
QString KVTelephonyNumberConverter::internationalNumberForInternalExtensionNumber(const QString& number) const
{
    KVTelephonyConnection* connection = m_connection.data();
    if (!connection) {
        traceNoConnection(this, __func__, number, QString());
        return QStringLiteral("");
    }
    const QString countryCode = connection->countryCode();
    // Without a country code the concatenation would not be international, so an empty string is
    // answered instead.
    if (countryCode.isEmpty()) {
        if (traceLevel() >= 8)
            KVLog::log(KVLogCaller::instance(this, QStringLiteral("KVTelephonyNumberConverter"), __func__), true,
                       KVLogCondition::traceKeyThreshold(traceKey(), 8),
                       "\"%@\" -> \"%@\" (no country code is available)", number, QString());
        return QStringLiteral("");
    }
    const QString result =
        QLatin1Char('+') + countryCode + connection->areaCode() + connection->phoneLineNumber() + number;
    tracePair(this, __func__, 8, number, result);
    return result;
}

// Uses the same concatenation with the long-distance dial prefix in place of "+" and the country
// code. Empty parts simply drop out: prefix "0", area "30", line "1234", extension "56" gives
// "030123456".
QString KVTelephonyNumberConverter::phoneBookNumberForInternalExtensionNumber(const QString& number) const
{
    KVTelephonyConnection* connection = m_connection.data();
    if (!connection) {
        traceNoConnection(this, __func__, number, QString());
        return QStringLiteral("");
    }
    const QString result =
        connection->longDistanceDialPrefix() + connection->areaCode() + connection->phoneLineNumber() + number;
    tracePair(this, __func__, 8, number, result);
    return result;
}

// Each fixed-pair wrapper names its source and target formats and passes __func__ so the trace
// names the public method.
QString KVTelephonyNumberConverter::internationalNumberForDialableNumber(const QString& number) const
{
    return convertFromTo(number, F::KVTelephonyNumberFormat_Dialable, F::KVTelephonyNumberFormat_International, __func__);
}

QString KVTelephonyNumberConverter::internationalNumberForPhoneBookNumber(const QString& number) const
{
    return convertFromTo(number, F::KVTelephonyNumberFormat_PhoneBook, F::KVTelephonyNumberFormat_International, __func__);
}

QString KVTelephonyNumberConverter::phoneBookNumberForDialableNumber(const QString& number) const
{
    return convertFromTo(number, F::KVTelephonyNumberFormat_Dialable, F::KVTelephonyNumberFormat_PhoneBook, __func__);
}

QString KVTelephonyNumberConverter::phoneBookNumberForInternationalNumber(const QString& number) const
{
    return convertFromTo(number, F::KVTelephonyNumberFormat_International, F::KVTelephonyNumberFormat_PhoneBook, __func__);
}

QString KVTelephonyNumberConverter::dialableNumberForPhoneBookNumber(const QString& number) const
{
    return convertFromTo(number, F::KVTelephonyNumberFormat_PhoneBook, F::KVTelephonyNumberFormat_Dialable, __func__);
}

QString KVTelephonyNumberConverter::dialableNumberForInternationalNumber(const QString& number) const
{
    return convertFromTo(number, F::KVTelephonyNumberFormat_International, F::KVTelephonyNumberFormat_Dialable, __func__);
}

// Overloads without an expected format let detectAndConvert fall back to the connection's setting.
QString KVTelephonyNumberConverter::internationalNumberForNumber(const QString& number) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_International, {}, false, __func__);
}

QString KVTelephonyNumberConverter::internationalNumberForNumber(const QString& number, F expected) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_International, expected, true, __func__);
}

QString KVTelephonyNumberConverter::phoneBookNumberForNumber(const QString& number) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_PhoneBook, {}, false, __func__);
}

QString KVTelephonyNumberConverter::phoneBookNumberForNumber(const QString& number, F expected) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_PhoneBook, expected, true, __func__);
}

QString KVTelephonyNumberConverter::dialableNumberForNumber(const QString& number) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_Dialable, {}, false, __func__);
}

QString KVTelephonyNumberConverter::dialableNumberForNumber(const QString& number, F expected) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_Dialable, expected, true, __func__);
}

QString KVTelephonyNumberConverter::noPrefixesNumberForNumber(const QString& number) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_NoPrefixes, {}, false, __func__);
}

QString KVTelephonyNumberConverter::noPrefixesNumberForNumber(const QString& number, F expected) const
{
    return detectAndConvert(number, F::KVTelephonyNumberFormat_NoPrefixes, expected, true, __func__);
}

// The target is a raw format code, passed through unchecked to the class conversion.
QString KVTelephonyNumberConverter::numberByConvertingTo(const QString& number, qint32 to) const
{
    return detectAndConvert(number, to, {}, false, __func__);
}

QString KVTelephonyNumberConverter::numberByConvertingTo(const QString& number, qint32 to, F expected) const
{
    return detectAndConvert(number, to, expected, true, __func__);
}

// Passes Unspecified as the expected format, unlike the converting overloads, which fall back to
// the connection's setting.
F KVTelephonyNumberConverter::probableNumberFormatOf(const QString& number) const
{
    return probableNumberFormatOf(number, F::KVTelephonyNumberFormat_Unspecified);
}

// Without a connection the answer is Unknown. The result is traced at level 7 as the format's
// description.
F KVTelephonyNumberConverter::probableNumberFormatOf(const QString& number, F expected) const
{
    KVTelephonyConnection* connection = m_connection.data();
    if (!connection) {
        traceNoConnection(this, __func__, number, descriptionOfNumberFormat(F::KVTelephonyNumberFormat_Unknown));
        return F::KVTelephonyNumberFormat_Unknown;
    }
    const QVariantMap configuration = connection->configuration();
    const F result = probableNumberFormatOfForConnectionDescription(number, &configuration, expected);
    tracePair(this, __func__, 7, number, descriptionOfNumberFormat(result));
    return result;
}
