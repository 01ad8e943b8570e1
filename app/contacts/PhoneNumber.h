#pragma once

// One typed telephone number of a contact: the number exactly as its source
// delivered it and a number-type string. A plain value; copying copies both
// strings.

#include <QLatin1String>
#include <QString>
#include <QVariant>

#include <optional>

// The stored number-type strings: compared, sorted and archived as they are.
inline constexpr QLatin1String kNumberTypePhone("Number type phone");
inline constexpr QLatin1String kNumberTypeWork("Number type work");
inline constexpr QLatin1String kNumberTypeHome("Number type home");
inline constexpr QLatin1String kNumberTypeMobile("Number type mobile");
inline constexpr QLatin1String kNumberTypeiPhone("Number type iPhone");
inline constexpr QLatin1String kNumberTypeMain("Number type main");
inline constexpr QLatin1String kNumberTypeFax("Number type fax");
inline constexpr QLatin1String kNumberTypeWorkFax("Number type work fax");
inline constexpr QLatin1String kNumberTypeHomeFax("Number type home fax");
inline constexpr QLatin1String kNumberTypePager("Number type pager");
inline constexpr QLatin1String kNumberTypeOther("Number type other");
inline constexpr QLatin1String kNumberTypeOtherFax("Number type other fax");
inline constexpr QLatin1String kNumberTypeFromUserInput("Number type from user input");
inline constexpr QLatin1String kNumberTypeUnknown("Number type unknown");

class PhoneNumber
{
public:
    PhoneNumber() = default;
    PhoneNumber(const QString& number, const QString& numberType);

    static PhoneNumber phoneNumberWithNumber(const QString& number, const QString& type)
    {
        return PhoneNumber(number, type);
    }
    // The text as typed, of type kNumberTypeFromUserInput.
    static PhoneNumber phoneNumberWithUserInput(const QString& input);

    const QString& number() const { return m_number; }
    void setNumber(const QString& number) { m_number = number; }
    const QString& numberType() const { return m_numberType; }
    void setNumberType(const QString& numberType) { m_numberType = numberType; }

    // The characters 0 to 9 of the number, in order ("+49 (30) 12-3" -> "4930123").
    QString digitsOnlyNumber() const;
    // The display text of the type; a type outside the known table as it stands.
    QString localizedNumberType() const;
    // Only the work, home and other fax types; the plain fax type is no fax here.
    bool isFaxNumber() const;
    static bool isStandardNumberType(const QString& type);
    // Negative when this number sorts first: standard types before the others,
    // then the type strings compared without regard to case.
    int sortByNumberType(const PhoneNumber& other) const;

    QString description() const;

    bool operator==(const PhoneNumber& other) const = default;

    // Archived form: {"UsesKeyedCoding": true, "PNNumber", "PNType"}; decoding
    // also reads the sequential form [number, type].
    QVariant encode() const;
    static std::optional<PhoneNumber> decode(const QVariant& archived);

private:
    QString m_number;
    QString m_numberType;
};
