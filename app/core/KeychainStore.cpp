#include "core/KeychainStore.h"

#include "KVFoundation/KVMainThread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace {

QKeychain::Job* makeJob(const QString& service, int operation, const QString& key, const QString& password)
{
    QKeychain::Job* job = nullptr;
    switch (operation) {
    case 0:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case 1: {
        auto* write = new QKeychain::WritePasswordJob(service);
        // Stored as text so that the desktop's password manager and
        // secret-tool show it as the administrator typed it.
        write->setTextData(password);
        job = write;
        break;
    }
    default:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    job->setInsecureFallback(false);
    // The job deletes itself once finished, also when nobody waits any more.
    job->setAutoDelete(true);
    return job;
}

KeychainStore::Result resultOf(QKeychain::Job* job)
{
    KeychainStore::Result result;
    result.error = int(job->error());
    result.errorText = job->errorString();
    auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job);
    if (!read || job->error() != QKeychain::NoError)
        return result;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(read->binaryData());
    if (decoder.hasError())
        result.undecodable = true;
    else
        result.password = text;
    return result;
}

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// Calls a Secret Service method without waiting; answer gets the reply's
// first value, or an invalid one on any error.
void askSecretService(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments, QObject* receiver, std::function<void(const QVariant&)> answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, path, interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver, [answer](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        answer(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first()
                                                                                         : QVariant());
    });
}

// Whether the default collection, where passwords are stored, is locked.
void askWhetherLocked(QObject* receiver, std::function<void(bool)> answer)
{
    askSecretService(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("ReadAlias"), { QStringLiteral("default") }, receiver,
        [receiver, answer](const QVariant& alias) {
            const QString path = alias.value<QDBusObjectPath>().path();
            if (path.isEmpty() || path == QLatin1String("/")) {
                answer(false);
                return;
            }
            askSecretService(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                { QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked") }, receiver,
                [answer](const QVariant& locked) { answer(locked.value<QDBusVariant>().variant().toBool()); });
        });
}

} // namespace

KeychainStore::KeychainStore(const QString& service) : m_service(service)
{ }

void KeychainStore::read(const QString& key, QObject* context, Completion done) const
{
    start(Operation::Read, key, QString(), context, std::move(done));
}

void KeychainStore::write(const QString& key, const QString& password, QObject* context, Completion done) const
{
    start(Operation::Write, key, password, context, std::move(done));
}

void KeychainStore::remove(const QString& key, QObject* context, Completion done) const
{
    start(Operation::Remove, key, QString(), context, std::move(done));
}

void KeychainStore::start(
    Operation operation, const QString& key, const QString& password, QObject* context, Completion done) const
{
    // The Secret Service's D-Bus traffic belongs to the main thread.
    QPointer<QObject> guard(context);
    const QString service = m_service;
    auto run = [=]() {
        if (context && !guard)
            return;
        QKeychain::Job* job = makeJob(service, int(operation), key, password);
        QObject* receiver = guard ? guard.data() : static_cast<QObject*>(job);
        // The job is gone once finished; the question that may follow needs
        // a receiver that stays.
        QObject* asker = guard ? guard.data() : QCoreApplication::instance();
        QObject::connect(job, &QKeychain::Job::finished, receiver, [done, asker](QKeychain::Job* finished) {
            if (!done)
                return;
            Result result = resultOf(finished);
            if (!result.notFound()) {
                done(result);
                return;
            }
            // "Not found" from a locked keyring is no answer about the password.
            askWhetherLocked(asker, [done, result](bool locked) mutable {
                if (locked) {
                    result.error = KeyringLocked;
                    result.errorText = QStringLiteral("the keyring is locked");
                }
                done(result);
            });
        });
        job->start();
    };
    KVMainThread::invoke(run);
}
