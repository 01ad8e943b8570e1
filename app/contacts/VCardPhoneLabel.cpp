#include "contacts/VCardPhoneLabel.h"

#include "contacts/ABLabels.h"

#include <QStringView>

#include <utility>

namespace {

// The TYPE values that decide a label, as bits.
enum TypeBit : unsigned {
    Fax = 1u << 0,
    Home = 1u << 1,
    Work = 1u << 2,
    Pager = 1u << 3,
    IPhone = 1u << 4,
    Cell = 1u << 5,
    Mobile = 1u << 6,
    Main = 1u << 7,
    Other = 1u << 8,
};

const std::pair<QLatin1String, unsigned> kTypeBits[] = {
    { QLatin1String("fax"), Fax },
    { QLatin1String("home"), Home },
    { QLatin1String("work"), Work },
    { QLatin1String("pager"), Pager },
    { QLatin1String("iphone"), IPhone },
    { QLatin1String("cell"), Cell },
    { QLatin1String("mobile"), Mobile },
    { QLatin1String("main"), Main },
    { QLatin1String("other"), Other },
    // Evolution's own kinds: the company's main line, an assistant's line and
    // the car phone.
    { QLatin1String("x-evolution-company"), Work },
    { QLatin1String("x-evolution-assistant"), Work },
    { QLatin1String("car"), Mobile },
};

// The first rule whose types are all present decides; the order makes the
// more specific combinations (home fax) win over their parts (home).
struct LabelRule
{
    unsigned types;
    QLatin1String label;
};

const LabelRule kRules[] = {
    { Fax | Home, ABLabels::kABPhoneHomeFAXLabel },
    { Fax | Work, ABLabels::kABPhoneWorkFAXLabel },
    { Fax, ABLabels::kABPhoneOtherFAXLabel },
    { Pager, ABLabels::kABPhonePagerLabel },
    { IPhone, ABLabels::kABPhoneiPhoneLabel },
    { Cell, ABLabels::kABPhoneMobileLabel },
    { Mobile, ABLabels::kABPhoneMobileLabel },
    { Main, ABLabels::kABPhoneMainLabel },
    { Work, ABLabels::kABPhoneWorkLabel },
    { Home, ABLabels::kABPhoneHomeLabel },
    { Other, ABLabels::kABOtherLabel },
};

// Called for every number of every card while a book loads, so it reads the
// values in place: "work,voice", "\"WORK\"", "CELL".
unsigned presentTypes(const QStringList& types)
{
    unsigned present = 0;
    for (const QString& value : types) {
        for (QStringView piece : QStringView(value).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            piece = piece.trimmed();
            if (piece.startsWith(QLatin1Char('"')))
                piece = piece.mid(1);
            if (piece.endsWith(QLatin1Char('"')))
                piece.chop(1);
            for (const auto& [name, bit] : kTypeBits) {
                if (piece.compare(name, Qt::CaseInsensitive) == 0)
                    present |= bit;
            }
        }
    }
    return present;
}

} // namespace

QString VCardPhoneLabel::labelForTypes(const QStringList& types)
{
    const unsigned present = presentTypes(types);
    for (const LabelRule& rule : kRules) {
        if ((present & rule.types) == rule.types)
            return rule.label;
    }
    // VOICE, PREF or no type at all: a plain phone number.
    return ABLabels::kABPhoneProperty;
}
