#pragma once

// Passwords never reach a log line: traces that dump settings, connection
// descriptions or configurations write them through these helpers, which
// replace the value of every key named "password" (and of keys ending in
// "Password", such as "snomPassword") by "********", at any depth.

#include <QString>
#include <QVariant>

namespace PasswordMasking {

inline constexpr const char* kMask = "********";

bool isPasswordKey(const QString& key);
QVariant masked(const QVariant& value);
// The %@ text of the value with its passwords masked.
QString describe(const QVariant& value);

} // namespace PasswordMasking
