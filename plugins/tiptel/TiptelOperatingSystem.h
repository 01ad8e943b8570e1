#pragma once

// The operating-system facts the Tiptel connection records after a working
// connection (a new system release may need a new USB driver for the phone):
// the version and the name-and-version text from os-release, and the version
// ordering used to notice an upgrade.

#include <QString>

namespace TiptelOperatingSystem {

// VERSION_ID of the os-release file ("12"); empty when unknown.
QString osVersionString(const QString& osReleasePath = QString());
// "NAME VERSION_ID" ("Debian GNU/Linux 12"); "NAME (unknown version)" or
// "(unknown OS name) VERSION_ID" with only one of them; empty with neither.
QString osNameAndVersionString(const QString& osReleasePath = QString());

// The version part of a stored name-and-version text: the text after its
// last blank, or all of it when there is no blank or the blank is last.
QString versionPartOf(const QString& nameAndVersion);

// -1, 0 or 1 as a is older than, equal to or newer than b: numbers compare
// as numbers, letters mark pre-releases (1.0b1 is older than 1.0), more
// numeric parts are newer (1.0.1 is newer than 1.0).
int compareVersion(const QString& a, const QString& b);

} // namespace TiptelOperatingSystem
