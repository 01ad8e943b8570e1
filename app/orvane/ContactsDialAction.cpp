/*
 * Asks GIO which application is the default for a URI scheme and, when the "InstallContactsPlugin"
 * setting is on, logs that application or that none is registered; nothing else is changed.
 */
#include "orvane/ContactsDialAction.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <gio/gio.h>

QString ContactsDialAction::handlerOfScheme(const QString& scheme)
{
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData());
    if (!handler)
        return {};
    const char* id = g_app_info_get_id(handler);
    // The desktop file id is preferred; when the handler has none, its executable is named
    // instead.
    const QString result = id ? QString::fromUtf8(id) : QString::fromUtf8(g_app_info_get_executable(handler));
    // The GAppInfo from the lookup is owned here, and it is released only after its strings have
    // been copied into the QString.
    g_object_unref(handler);
    return result;
}

void ContactsDialAction::logLinkHandler()
{
    if (!UserDefaults::standard().boolForKey(QStringLiteral("InstallContactsPlugin")))
        return;
    const QString scheme = KVLocalized("Orvane", "ABDialerURLScheme", "orvane");
    const QString handler = handlerOfScheme(scheme);
    if (handler.isEmpty())
        KVLog::logFunctionName("installContactsPlugin", true, KVLogCondition::always(),
            "Contacts dial action: no program is registered for %@: links (x-scheme-handler/%@); install "
            "org.orvane.Orvane.desktop to have them dialled",
            scheme, scheme);
    else
        KVLog::logFunctionName("installContactsPlugin", true, KVLogCondition::always(),
            "Contacts dial action: nothing to copy; %@: links are handled by %@ (x-scheme-handler/%@)", scheme,
            handler, scheme);
}
