#pragma once

// The edition the application behaves as. It only changes wording in the
// preferences window. The settings "EnableBehaveLikeOrvane",
// "EnableBehaveLikeOmbrel" and "EnableBehaveLikeTavodeskStandard" choose it in
// that order; otherwise the application identifier decides.

#include <QString>

class UserDefaults;

namespace ApplicationEdition {

inline constexpr const char* kOrvane = "orvane";
inline constexpr const char* kOmbrel = "pirvasta";
inline constexpr const char* kTavodesk = "TAVO";
inline constexpr const char* kUnknown = "unknown";

// "orvane", "pirvasta", "TAVO" or "unknown".
QString applicationType(const UserDefaults& defaults, const QString& applicationIdentifier);

bool isOrvaneApp(const UserDefaults& defaults, const QString& applicationIdentifier);
bool isOmbrelApp(const UserDefaults& defaults, const QString& applicationIdentifier);
bool isTavodeskApp(const UserDefaults& defaults, const QString& applicationIdentifier);

} // namespace ApplicationEdition
