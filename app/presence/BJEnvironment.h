#pragma once

// What the presence classes take from their surroundings: the settings store,
// the clock, the limits for peers and the folder of the presence recorder.
// The application fills it from the real ones; tests shorten the times.

#include "presence/BJLimits.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

class UserDefaults;

struct BJEnvironment
{
    UserDefaults* defaults = nullptr;
    // Now, for the "time" of published records.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    BJLimits limits;
    // The folder "Bonjour" inside the log folder.
    QString recorderFolder;
    std::chrono::milliseconds recorderInterval = std::chrono::seconds(3);
    // How often known services are resolved again when "BonjourEnableReresolve" is on.
    std::chrono::milliseconds reresolveInterval = std::chrono::seconds(300);

    // The log folder's "Bonjour" subfolder of this user.
    static QString standardRecorderFolder();
};
