#pragma once

// What a peer on the local network may cost this computer: sizes, time-outs
// and counts of the picture exchange. Peers are untrusted; whoever exceeds a
// limit is cut off. Tests shorten the time-outs.

#include <QtGlobal>

#include <chrono>

struct BJLimits
{
    // A picture request: up to 40 identifier characters, "." and an
    // extension, and the closing zero byte.
    qsizetype maxRequestBytes = 64;
    // A picture response (and the largest picture served).
    qsizetype maxPictureBytes = 4 * 1024 * 1024;
    // How long a requester may take to send its request.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
    // How long a whole fetch (connect, request, response) may take.
    std::chrono::milliseconds fetchTimeout = std::chrono::seconds(30);
    // How long a requester may leave the response unread.
    std::chrono::milliseconds writeStallTimeout = std::chrono::seconds(60);
    // Picture connections served at once, in all and from one address.
    int maxServerConnections = 16;
    int maxConnectionsPerPeer = 4;
    // Pictures fetched at once; more wait in line.
    int maxConcurrentFetches = 4;
};
