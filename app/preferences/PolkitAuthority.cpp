/*
 * Asks polkit over the system D-Bus whether this process may perform the modify-connections
 * action, and hands the yes or no to a callback once the answer arrives. The subject is this
 * process, identified by its pid and by its start time read from /proc. It is marshalled through
 * PolkitSubject, which the constructor registers with Qt's D-Bus type system. readAuthorized
 * unpacks the reply. A missing bus or a missing polkit service counts as allowed; any other error
 * counts as refused.
 */
#include "preferences/ConnectionSettingsAuthority.h"

#include "KVFoundation/KVLog.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

namespace {

const KVTraceKey kTraceAuthorization("TraceAuthorization");

// polkit's subject: ("unix-process", {"pid": u, "start-time": t}).
struct PolkitSubject
{
    QString kind;
    QVariantMap details;
};

// Marshals the subject as a D-Bus structure of a string and a string-to-variant map, the (sa{sv})
// shape polkit expects for a subject.
QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

// The process start time in clock ticks since boot (field 22 of
// /proc/self/stat; the command name before it may hold blanks, so counting
// starts after its closing parenthesis).
quint64 processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Skipping past the last ")" and the blank after it puts the state field at index 0, so field
    // 22 lands at index 19. A short or unreadable file gives 0.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool readAuthorized(const QDBusMessage& reply)
{
    if (reply.arguments().isEmpty())
        return false;
    // The reply holds one structure of two booleans and a string map. Only the first boolean,
    // is-authorized, decides the result; the challenge flag and the details are read only to walk
    // through the structure.
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    return authorized;
}

} // namespace

Q_DECLARE_METATYPE(PolkitSubject)

PolkitAuthority::PolkitAuthority(QObject* parent) : QObject(parent)
{
    qDBusRegisterMetaType<PolkitSubject>();
}

void PolkitAuthority::checkAuthorization(bool interactive, std::function<void(bool)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    PolkitSubject subject { QStringLiteral("unix-process"),
        { { QStringLiteral("pid"), QVariant::fromValue(quint32(QCoreApplication::applicationPid())) },
            { QStringLiteral("start-time"), QVariant::fromValue(processStartTime()) } } };
    // The arguments follow the order CheckAuthorization takes them: subject, action id, empty
    // details, flags (where 1 lets the user be asked) and an empty cancellation id.
    call << QVariant::fromValue(subject) << QString::fromLatin1(kModifyConnectionsAction)
         << QVariant::fromValue(QMap<QString, QString>()) << quint32(interactive ? 1 : 0) << QString();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "no system bus, so polkit cannot be asked: connection settings stay unlocked");
        done(true);
        return;
    }
    // Interactive checks wait for the user's password.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, interactive ? 5 * 60 * 1000 : 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done, watcher] {
        // deleteLater frees the watcher only after control returns to the event loop, so the reply
        // can still be read below.
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            const bool noPolkit = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown");
            KVLog::logFunctionName("checkAuthorization", true, KVLogCondition::always(),
                noPolkit ? "polkit is not installed: connection settings stay unlocked (%@)"
                         : "polkit did not answer: connection settings stay locked (%@)",
                reply.errorMessage());
            // Passing noPolkit means only an unknown polkit service unlocks the settings; a
            // timeout or any other error keeps them locked.
            done(noPolkit);
            return;
        }
        const bool authorized = readAuthorized(reply);
        KVLog::logFunctionName("checkAuthorization", true, KVLogCondition::traceKey(kTraceAuthorization),
            "authorized = %d", authorized ? 1 : 0);
        done(authorized);
    });
}
