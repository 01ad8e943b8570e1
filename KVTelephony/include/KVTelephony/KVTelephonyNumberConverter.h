#pragma once

// Telephone-number formats, format detection and conversion between formats
// for one line (country code, area code, line number, dial prefixes).
//
// Two ways of use:
//  - static operations taking a connection description (a connection's
//    configuration dictionary; a null pointer means "no description"). They
//    keep no state and are safe on any thread.
//  - an instance bound to one KVTelephonyConnection, reading the connection's
//    current configuration at every call (the connection forwards its
//    same-named operations here).
// Failures give the empty text (numbers), NoNumber or Unknown (formats), never
// an exception.

#include "KVTelephony/KVTelephonyExport.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class KVTelephonyConnection;

enum KVTelephonyNumberFormat : qint32 {
    KVTelephonyNumberFormat_Unspecified = 0,
    KVTelephonyNumberFormat_NoNumber = 1,
    KVTelephonyNumberFormat_Unknown = 2,
    KVTelephonyNumberFormat_International = 10,
    KVTelephonyNumberFormat_PhoneBook = 11,
    KVTelephonyNumberFormat_Dialable = 12,
    KVTelephonyNumberFormat_Dialable_External = 13,
    KVTelephonyNumberFormat_Dialable_LongDistance = 14,
    KVTelephonyNumberFormat_Dialable_International = 15,
    KVTelephonyNumberFormat_InternalExtension = 20,
    KVTelephonyNumberFormat_LocalPhoneBook = 21,
    KVTelephonyNumberFormat_PhoneBookWithInternalExtensionsAsDialable = 22,
    KVTelephonyNumberFormat_NoPrefixes = 30,
    KVTelephonyNumberFormat_NoPrefixes_International = 31,
};

class KVTELEPHONY_EXPORT KVTelephonyNumberConverter
{
public:
    KVTelephonyNumberConverter() = default;
    explicit KVTelephonyNumberConverter(KVTelephonyConnection* connection);

    // --- names and values ----------------------------------------------------
    // "KVTelephonyNumberFormat_International", ...; "KVTelephonyNumberFormat_ILLEGAL"
    // for any value that is not a format.
    static QString descriptionOfNumberFormat(qint64 format);
    // Unknown (2) for a null, empty or unknown name.
    static KVTelephonyNumberFormat numberFormatForDescription(const QString& description);
    // The format itself, Unknown (2) for any other value.
    static KVTelephonyNumberFormat numberFormatForIntegerValue(qint64 value);

    // --- class operations -----------------------------------------------------
    // probableNumberFormatOf:forConnectionDescription:expectedFormatInAmbiguousCases:
    // (with description null: probableNumberFormatOf: and
    // probableNumberFormatOf:expectedFormatInAmbiguousCases: of the class).
    static KVTelephonyNumberFormat probableNumberFormatOfForConnectionDescription(
        const QString& number, const QVariantMap* description,
        KVTelephonyNumberFormat expectedFormatInAmbiguousCases = KVTelephonyNumberFormat_Unspecified);

    // numberByConverting:from:to:forConnectionDescription: — the one conversion
    // every other operation ends in. Formats are plain integers so that any
    // value can be asked for (unsupported ones give the empty text).
    static QString numberByConvertingFromTo(const QString& number, qint32 from, qint32 to,
                                            const QVariantMap* description);
    // The same; an empty result also tells why in failureReason (an English
    // sentence fragment for tools and logs, e.g. "the number holds no dial
    // characters"); it is cleared otherwise.
    static QString numberByConvertingFromTo(const QString& number, qint32 from, qint32 to,
                                            const QVariantMap* description, QString* failureReason);
    // numberByConverting:to:forConnectionDescription:[expectedFormatInAmbiguousCases:]:
    // detects the source format, then converts.
    static QString numberByConvertingToForConnectionDescription(
        const QString& number, qint32 to, const QVariantMap* description,
        KVTelephonyNumberFormat expectedFormatInAmbiguousCases = KVTelephonyNumberFormat_Unspecified);

    // Reduces free text to dial characters (0-9 * #); a ':' drops everything
    // before it; a leading '+' is kept when asked.
    static QString extractNumberFromInputString(const QString& input, bool keepLeadingPlus);
    // Removes "(0)" right after the country code ('+49 (0)30 1234' -> '+49 30 1234').
    static QString removeErroneousZeroPrefixFromInternationalNumber(const QString& input,
                                                                    const KVTelephonyConnection* forConnection);

    // --- instance operations (the bound connection's configuration) -----------
    KVTelephonyConnection* connection() const;
    void setConnection(KVTelephonyConnection* connection);

    QString internationalNumberForInternalExtensionNumber(const QString& number) const;
    QString phoneBookNumberForInternalExtensionNumber(const QString& number) const;
    QString internationalNumberForDialableNumber(const QString& number) const;
    QString internationalNumberForPhoneBookNumber(const QString& number) const;
    QString phoneBookNumberForDialableNumber(const QString& number) const;
    QString phoneBookNumberForInternationalNumber(const QString& number) const;
    QString dialableNumberForPhoneBookNumber(const QString& number) const;
    QString dialableNumberForInternationalNumber(const QString& number) const;

    // Without an expected format these take the connection's expectedFormatInAmbiguousCases.
    QString internationalNumberForNumber(const QString& number) const;
    QString internationalNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString phoneBookNumberForNumber(const QString& number) const;
    QString phoneBookNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString dialableNumberForNumber(const QString& number) const;
    QString dialableNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString noPrefixesNumberForNumber(const QString& number) const;
    QString noPrefixesNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString numberByConvertingTo(const QString& number, qint32 to) const;
    QString numberByConvertingTo(const QString& number, qint32 to, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;

    // Unknown (2) without a connection. The one-argument form uses Unspecified,
    // not the connection's expected format.
    KVTelephonyNumberFormat probableNumberFormatOf(const QString& number) const;
    KVTelephonyNumberFormat probableNumberFormatOf(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;

private:
    QString convertFromTo(const QString& number, qint32 from, qint32 to, const char* method) const;
    QString detectAndConvert(const QString& number, qint32 to, KVTelephonyNumberFormat expected, bool expectedGiven,
                             const char* method) const;

    QPointer<KVTelephonyConnection> m_connection;
};
