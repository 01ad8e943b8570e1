#pragma once

// The built-in value of every setting the application reads (the
// registration domain): what a user gets who never changed anything.

#include <QVariantMap>

namespace BuiltInDefaults {

QVariantMap table();

} // namespace BuiltInDefaults
