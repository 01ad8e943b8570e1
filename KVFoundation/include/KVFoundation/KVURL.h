#pragma once

// Builds a URL from its parts, percent-encoding the path and the query on
// request: scheme ":" ["//" authority] path ["?" query] ["#" fragment].

#include "KVFoundation/KVFoundationExport.h"

#include <QString>
#include <QUrl>

#include <optional>

class KVFOUNDATION_EXPORT KVURL
{
public:
    // None when the scheme is missing, when a path without authority begins
    // with "//", when a non-empty path after an authority does not begin
    // with "/", or when the text is no valid URL.
    static std::optional<QUrl> URLWithScheme(const QString& scheme, const std::optional<QString>& authority,
        const QString& path, bool encodePath, const std::optional<QString>& query, bool encodeQuery,
        const std::optional<QString>& fragment);
    // Path and query encoded.
    static std::optional<QUrl> URLWithScheme(const QString& scheme, const std::optional<QString>& authority,
        const QString& path, const std::optional<QString>& query = {},
        const std::optional<QString>& fragment = {})
    {
        return URLWithScheme(scheme, authority, path, true, query, true, fragment);
    }
};
