/*
 * Answers which applications open a link scheme through GIO application-info calls, each first
 * turning the scheme into its "x-scheme-handler/<scheme>" content type. Every GAppInfo obtained
 * here is unreferenced before the method returns. registerRunningProgram checks isInstalled first;
 * only when no entry of that id exists does it write one into the user's data folder and add its
 * four schemes to the user's associations, so that the entry becomes a candidate for
 * handlersForScheme and setDefaultHandlerForScheme.
 */
#include "preferences/UriSchemeHandlerRegistry.h"

#include "KVFoundation/KVLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

// Example: "tel" gives "x-scheme-handler/tel"; the scheme is used exactly as given, with no
// lower-casing or check.
QByteArray contentType(const QString& scheme)
{
    return "x-scheme-handler/" + scheme.toUtf8();
}

} // namespace

QList<UriSchemeHandlerRegistry::Handler> GioUriSchemeHandlerRegistry::handlersForScheme(const QString& scheme)
{
    QList<Handler> handlers;
    // The list holds a reference to each GAppInfo. Entries without an id are skipped, because a
    // Handler's identifier is what gets passed back to setDefaultHandlerForScheme.
    GList* list = g_app_info_get_all_for_type(contentType(scheme).constData());
    for (GList* item = list; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* id = g_app_info_get_id(info);
        if (id)
            handlers.append(Handler { QString::fromUtf8(id), QString::fromUtf8(g_app_info_get_display_name(info)) });
    }
    // Drops the reference of every element, skipped ones included, together with the list.
    g_list_free_full(list, g_object_unref);
    return handlers;
}

QString GioUriSchemeHandlerRegistry::defaultHandlerForScheme(const QString& scheme)
{
    // FALSE lets an application that does not declare URI support be answered too.
    GAppInfo* info = g_app_info_get_default_for_type(contentType(scheme).constData(), FALSE);
    if (!info)
        return QString();
    // Copied before the unref, because the id string belongs to info.
    const QString id = QString::fromUtf8(g_app_info_get_id(info));
    g_object_unref(info);
    return id;
}

bool GioUriSchemeHandlerRegistry::setDefaultHandlerForScheme(const QString& scheme, const QString& identifier)
{
    // Looks the id (such as "name.desktop") up in the desktop's application folders; null when no
    // entry of that id exists.
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.toUtf8().constData());
    if (!info) {
        KVLog::logFunctionName("setDefaultHandlerForScheme", true, KVLogCondition::always(),
            "no application %@ is installed to open %@: links", identifier, scheme);
        return false;
    }
    GError* error = nullptr;
    // When GIO leaves error null on failure, the log falls back to "unknown error".
    const bool done = g_app_info_set_as_default_for_type(G_APP_INFO(info), contentType(scheme).constData(), &error);
    if (!done) {
        KVLog::logFunctionName("setDefaultHandlerForScheme", true, KVLogCondition::always(),
            "could not make %@ the application for %@: links: %@", identifier, scheme,
            QString::fromUtf8(error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    g_object_unref(info);
    return done;
}

bool GioUriSchemeHandlerRegistry::isInstalled(const QString& identifier)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.toUtf8().constData());
    if (!info)
        return false;
    g_object_unref(info);
    return true;
}

bool GioUriSchemeHandlerRegistry::registerRunningProgram(const QString& identifier, const QString& name)
{
    // An entry already installed under this id, the system's or the user's, is kept and counts as
    // success; nothing is written.
    if (isInstalled(identifier))
        return true;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves no partial entry behind.
    QSaveFile file(folder + u'/' + identifier);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString program = QCoreApplication::applicationFilePath();
    // The program path is quoted so that it may contain spaces, and %u hands over the link.
    // NoDisplay keeps the entry out of menus. The MimeType line lists the same four schemes as the
    // loop below.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\" %u\n"
                                         "Icon=org.orvane.Orvane\nTerminal=false\nNoDisplay=true\n"
                                         "MimeType=x-scheme-handler/tel;x-scheme-handler/callto;"
                                         "x-scheme-handler/call;x-scheme-handler/orvane;\n")
                              .arg(name, program);
    file.write(entry.toUtf8());
    if (!file.commit())
        return false;
    // The desktop lists an application for a scheme from the system's
    // mimeinfo.cache, which a user's own entry is not in: the user's
    // mimeapps.list names it instead.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(file.fileName()).constData());
    // If GIO cannot load the file just written, the associations are skipped, but the function
    // still answers true.
    if (info) {
        for (const char* scheme : { "tel", "callto", "call", "orvane" })
            g_app_info_add_supports_type(G_APP_INFO(info), contentType(QString::fromLatin1(scheme)).constData(), nullptr);
        g_object_unref(info);
    }
    KVLog::logFunctionName("registerRunningProgram", true, KVLogCondition::always(),
        "registered %@ as %@ for telephone links", program, identifier);
    return true;
}
