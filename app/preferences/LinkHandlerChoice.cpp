/*
 * Answers, for one telephone scheme, which applications may open its links and which of them is
 * the default, by asking the registry passed in. handlersOfScheme is the main path. It filters the
 * scheme and gathers the registry's handlers without repeats. It appends this application when it
 * is missing, and it writes this application as default through makeDefault when the choice is
 * trivial or empty. The static helpers give the scheme lists, a debug bit for each scheme and the
 * pane's description text.
 */
#include "preferences/LinkHandlerChoice.h"

#include "preferences/UriSchemeHandlerRegistry.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

namespace {

const KVTraceKey kTraceURLHandling("TraceURLHandling");

} // namespace

LinkHandlerChoice::LinkHandlerChoice(UriSchemeHandlerRegistry* registry, const QString& applicationIdentifier,
    const QString& applicationName)
    : m_registry(registry), m_applicationIdentifier(applicationIdentifier), m_applicationName(applicationName)
{
}

QString LinkHandlerChoice::productScheme()
{
    return KVLocalized("Orvane", "ABDialerURLScheme", "orvane");
}

const QStringList& LinkHandlerChoice::choosableSchemes()
{
    static const QStringList schemes { QStringLiteral("call"), QStringLiteral("callto"), QStringLiteral("tel") };
    return schemes;
}

int LinkHandlerChoice::debugBitForScheme(const QString& scheme)
{
    const qsizetype index = choosableSchemes().indexOf(scheme);
    // The bit follows the scheme's position in choosableSchemes: call gives 1, callto gives 2 and
    // tel gives 4. A scheme not in the list gives 0, a mask that hides nothing.
    return index < 0 ? 0 : 1 << index;
}

QString LinkHandlerChoice::descriptionText(const QString& applicationName, const QStringList& shownSchemes)
{
    QStringList schemes;
    for (const QString& scheme : shownSchemes)
        schemes << scheme + u':';
    // The product scheme always closes the list. With shownSchemes {"call", "tel"} the list reads
    // call:, tel: and then the product scheme with a colon. An empty shownSchemes leaves a single
    // entry, which picks the singular text.
    schemes << productScheme() + u':';
    if (schemes.size() == 1)
        return KVLocalizedFormat("Orvane", "call handling preferences: supported URI type",
            "%1$@ supports dialing URI type %2$@", applicationName, schemes.first());
    return KVLocalizedFormat("Orvane", "call handling preferences: supported URI types",
        "%1$@ supports dialing URI types %2$@", applicationName, schemes.join(QStringLiteral(", ")));
}

bool LinkHandlerChoice::makeDefault(const QString& scheme, const QString& identifier)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling),
        "LSSetDefaultHandlerForURLScheme((CFStringRef)%@, (CFStringRef)%@)", scheme, identifier);
    return m_registry->setDefaultHandlerForScheme(scheme, identifier);
}

std::optional<LinkHandlerChoice::Handlers> LinkHandlerChoice::handlersOfScheme(const QString& scheme)
{
    // The product scheme offers no choice. It is quietly made this application's whenever the
    // registry names another default or none.
    if (scheme == productScheme()) {
        if (m_registry->defaultHandlerForScheme(scheme) != m_applicationIdentifier)
            makeDefault(scheme, m_applicationIdentifier);
        return std::nullopt;
    }
    if (!choosableSchemes().contains(scheme)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), " unknown URI scheme \"%@\"", scheme);
        return std::nullopt;
    }
    Handlers handlers;
    for (const UriSchemeHandlerRegistry::Handler& handler : m_registry->handlersForScheme(scheme)) {
        // Repeated identifiers are dropped and the first display name seen is kept, so identifiers
        // and displayNames stay the same length and match index for index.
        if (handlers.identifiers.contains(handler.identifier))
            continue;
        handlers.identifiers << handler.identifier;
        handlers.displayNames << handler.displayName;
    }
    if (!handlers.identifiers.contains(m_applicationIdentifier)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling),
            "%@ is not registered as a handler for %@, so it will be added", m_applicationIdentifier, scheme);
        handlers.identifiers << m_applicationIdentifier;
        handlers.displayNames << m_applicationName;
    }
    handlers.defaultIdentifier = m_registry->defaultHandlerForScheme(scheme);
    // A single identifier here can only be this application, because any other lone handler has
    // had this one appended. In that case, or when there is no default, this application is
    // written as default, and defaultIdentifier names it whatever makeDefault returns.
    if (handlers.identifiers.size() == 1 || handlers.defaultIdentifier.isEmpty()) {
        makeDefault(scheme, m_applicationIdentifier);
        handlers.defaultIdentifier = m_applicationIdentifier;
    }
    return handlers;
}
