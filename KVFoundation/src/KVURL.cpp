/*
 * Assembles a QUrl from separate parts and rejects combinations that would parse back differently,
 * such as a path starting with "//" and no authority, or a relative path after an authority. The
 * path and query are optionally percent-encoded. The fragment is appended as given, and the whole
 * text must pass QUrl's strict parsing.
 */
#include "KVFoundation/KVStringExtensions.h"
#include "KVFoundation/KVURL.h"

std::optional<QUrl> KVURL::URLWithScheme(const QString& scheme, const std::optional<QString>& authority,
    const QString& path, bool encodePath, const std::optional<QString>& query, bool encodeQuery,
    const std::optional<QString>& fragment)
{
    if (scheme.isEmpty())
        return std::nullopt;
    if (!authority && path.startsWith(QStringLiteral("//")))
        return std::nullopt;
    if (authority && !path.isEmpty() && !path.startsWith(u'/'))
        return std::nullopt;
    QString text = scheme + u':';
    if (authority)
        text += QStringLiteral("//") + *authority;
    text += encodePath ? KV::urlPathEncodedString(path) : path;
    if (query)
        text += u'?' + (encodeQuery ? KV::urlQueryEncodedString(*query) : *query);
    if (fragment)
        text += u'#' + *fragment;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
