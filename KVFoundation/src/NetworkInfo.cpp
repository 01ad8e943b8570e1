/*
 * Finds the local IPv4 address the kernel would use to reach a given address. A UDP socket is
 * connected to the destination, which selects a route without sending anything, and getsockname
 * then reports the source address chosen for that route. Failures print a warning on standard
 * error and return 0, which the Qt wrapper turns into none.
 */
#include "KVFoundation/NetworkInfo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <err.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

uint32_t getLocalIPAddressOfInterfaceOfRouteTo(const char* dottedAddress)
{
    if (!dottedAddress || !*dottedAddress) {
        warnx("no IP address given");
        return 0;
    }
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(9); // discard; nothing is ever sent
    if (inet_pton(AF_INET, dottedAddress, &destination.sin_addr) != 1) {
        warnx("not an IPv4 address: %s", dottedAddress);
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        warn("cannot open a socket for the route query");
        return 0;
    }
    uint32_t result = 0;
    // Connecting a datagram socket only fixes the peer and route; no packet leaves the machine.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
        warn("no route to %s", dottedAddress);
    } else {
        sockaddr_in local {};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0
            && local.sin_family == AF_INET)
            result = local.sin_addr.s_addr;
        else
            warn("the route query did not give the local address");
    }
    ::close(fd);
    return result;
}

std::optional<QString> NetworkInfo::getLocalIPAddressStringOfInterfaceOfRouteTo(const QString& dottedAddress)
{
    // Characters outside Latin-1 become '?', so inet_pton rejects such input.
    const QByteArray address = dottedAddress.toLatin1();
    const uint32_t local
        = getLocalIPAddressOfInterfaceOfRouteTo(dottedAddress.isEmpty() ? nullptr : address.constData());
    if (local == 0)
        return std::nullopt;
    const uint32_t host = ntohl(local);
    return QString::asprintf(
        "%u.%u.%u.%u", (host >> 24) & 0xff, (host >> 16) & 0xff, (host >> 8) & 0xff, host & 0xff);
}
