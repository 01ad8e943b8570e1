/*
 * Talks to the session bus through a private GIO connection opened synchronously in the
 * constructor. nameHasOwner() and ownerProcessID() ask the bus daemon itself, and call() invokes a
 * method on the running Orvane's object. Each call blocks for up to ten seconds. Any failure,
 * whether no bus, an error reply or a timeout, comes back as false, an empty optional or an error
 * text.
 */
#include "orvane/RunningInstance.h"

#include "orvane/OrvaneDBusService.h"

#include <QStringList>

#include <gio/gio.h>

namespace {

// Long enough for a running instance that is busy starting up.
constexpr int kCallTimeoutMs = 10000;

QString takeError(GError* error)
{
    // Accepts a null error and frees a non-null one, so callers pass the GError straight in and
    // never free it themselves.
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return text;
}

GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* replyType)
{
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
}

} // namespace

RunningInstance::RunningInstance()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without an address there is no session bus: m_bus stays null and every method takes its
    // no-bus branch.
    if (!address)
        return;
    // A connection of its own rather than GIO's shared one; the message-bus flag makes it say
    // Hello so the daemon gives it a unique name.
    m_bus = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (m_bus)
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
}

RunningInstance::~RunningInstance()
{
    if (!m_bus)
        return;
    g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
    g_object_unref(m_bus);
}

bool RunningInstance::nameHasOwner(const QString& name)
{
    if (!m_bus)
        return false;
    // The floating GVariant from g_variant_new is consumed by the call. An error reply or a
    // timeout gives false, so "no owner" and "could not ask" look the same.
    GVariant* reply = callBus(m_bus, "NameHasOwner", g_variant_new("(s)", name.toUtf8().constData()),
        G_VARIANT_TYPE("(b)"));
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::optional<quint32> RunningInstance::ownerProcessID(const QString& name)
{
    if (!m_bus)
        return std::nullopt;
    GVariant* reply = callBus(m_bus, "GetConnectionUnixProcessID",
        g_variant_new("(s)", name.toUtf8().constData()), G_VARIANT_TYPE("(u)"));
    if (!reply)
        return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

bool RunningInstance::call(const char* method, const QStringList& arguments, QString* error)
{
    if (!m_bus) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    GVariantBuilder builder;
    // Packs the arguments into one tuple of strings: {"tel:123"} becomes ("tel:123"), and an empty
    // list becomes (). Each string is copied into the builder, so the temporary UTF-8 buffer may
    // die right after.
    g_variant_builder_init(&builder, G_VARIANT_TYPE_TUPLE);
    for (const QString& argument : arguments)
        g_variant_builder_add(&builder, "s", argument.toUtf8().constData());
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, OrvaneDBusService::kServiceName,
        OrvaneDBusService::kObjectPath, OrvaneDBusService::kServiceName, method, g_variant_builder_end(&builder),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
    if (!reply) {
        *error = takeError(failure);
        return false;
    }
    g_variant_unref(reply);
    return true;
}
