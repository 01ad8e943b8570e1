/*
 * Decides which edition the application behaves as. Three boolean settings are checked in a fixed
 * order and the first one that is on wins. Otherwise the application identifier is compared with
 * the main edition's, and anything else is "unknown". Each is*App helper recomputes the type and
 * compares it with one constant.
 */
#include "controller/ApplicationEdition.h"

#include "KVFoundation/UserDefaults.h"

namespace ApplicationEdition {

namespace {

// Only the main edition exists on Linux; its identifier decides when no
// setting does.
constexpr const char* kMainEditionIdentifier = "org.orvane.Orvane";

} // namespace

QString applicationType(const UserDefaults& defaults, const QString& applicationIdentifier)
{
    // With both the Ombrel and Tavodesk settings on, this order gives kOmbrel; the Orvane setting
    // beats both.
    if (defaults.boolForKey(QStringLiteral("EnableBehaveLikeOrvane")))
        return QLatin1String(kOrvane);
    if (defaults.boolForKey(QStringLiteral("EnableBehaveLikeOmbrel")))
        return QLatin1String(kOmbrel);
    if (defaults.boolForKey(QStringLiteral("EnableBehaveLikeTavodeskStandard")))
        return QLatin1String(kTavodesk);
    if (applicationIdentifier == QLatin1String(kMainEditionIdentifier))
        return QLatin1String(kOrvane);
    return QLatin1String(kUnknown);
}

bool isOrvaneApp(const UserDefaults& defaults, const QString& applicationIdentifier)
{
    return applicationType(defaults, applicationIdentifier) == QLatin1String(kOrvane);
}

bool isOmbrelApp(const UserDefaults& defaults, const QString& applicationIdentifier)
{
    return applicationType(defaults, applicationIdentifier) == QLatin1String(kOmbrel);
}

bool isTavodeskApp(const UserDefaults& defaults, const QString& applicationIdentifier)
{
    return applicationType(defaults, applicationIdentifier) == QLatin1String(kTavodesk);
}

} // namespace ApplicationEdition
