#pragma once

// The local IPv4 address of the interface through which the system would
// send to a destination. The route is asked of the kernel by connecting an
// unsent UDP socket and reading its local address.

#include "KVFoundation/KVFoundationExport.h"

#include <QString>

#include <cstdint>
#include <optional>

class KVFOUNDATION_EXPORT NetworkInfo
{
public:
    // "%u.%u.%u.%u", or none.
    static std::optional<QString> getLocalIPAddressStringOfInterfaceOfRouteTo(const QString& dottedAddress);
};

// The address in network byte order; 0 on failure (with a warning on
// standard error).
extern "C" KVFOUNDATION_EXPORT uint32_t getLocalIPAddressOfInterfaceOfRouteTo(const char* dottedAddress);
