#pragma once

// What the ghost windows take from their surroundings: their timers, the user
// defaults ("CallerIDDuration") and how many connections are configured (the
// number line names the connection only when there are several).

#include <functional>

class KVGhostTimerSource;
class UserDefaults;

struct KVGhostWindowContext
{
    KVGhostTimerSource* timers = nullptr;
    UserDefaults* defaults = nullptr;
    std::function<int()> configuredConnectionCount;

    int connectionCount() const { return configuredConnectionCount ? configuredConnectionCount() : 1; }
};
