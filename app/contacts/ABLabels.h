#pragma once

// The phone labels of the address book. vCard files carry them either as
// TYPE parameters (TEL;TYPE=WORK,VOICE) or, in Apple-style exports, as a
// grouped label (item1.TEL + item1.X-ABLabel:_$!<Mobile>!$_). Both are
// turned into these strings, the same ones Apple address books write, so
// that one table maps every label onto a number type.

#include <QLatin1String>

namespace ABLabels {

inline constexpr QLatin1String kABPhoneProperty("Phone");
inline constexpr QLatin1String kABPhoneWorkLabel("_$!<Work>!$_");
inline constexpr QLatin1String kABPhoneHomeLabel("_$!<Home>!$_");
inline constexpr QLatin1String kABPhoneMobileLabel("_$!<Mobile>!$_");
inline constexpr QLatin1String kABPhoneiPhoneLabel("iPhone");
inline constexpr QLatin1String kABPhoneMainLabel("_$!<Main>!$_");
inline constexpr QLatin1String kABPhoneHomeFAXLabel("_$!<HomeFAX>!$_");
inline constexpr QLatin1String kABPhoneWorkFAXLabel("_$!<WorkFAX>!$_");
inline constexpr QLatin1String kABPhonePagerLabel("_$!<Pager>!$_");
inline constexpr QLatin1String kABOtherLabel("_$!<Other>!$_");
inline constexpr QLatin1String kABPhoneOtherFAXLabel("_$!<OtherFAX>!$_");

} // namespace ABLabels
