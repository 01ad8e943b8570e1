/*
 * Maps the three store operations onto QtKeychain jobs: start moves to the main thread, builds a
 * job with makeJob, ties its finished signal to the caller's completion and starts it, and
 * resultOf turns the finished job into a Result. Jobs delete themselves, so nothing here holds
 * them after start.
 */
#include "core/KeychainStore.h"

#include "KVFoundation/KVMainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace {

QKeychain::Job* makeJob(const QString& service, int operation, const QString& key, const QString& password)
{
    QKeychain::Job* job = nullptr;
    // The numbers follow Operation's declaration order: 0 read, 1 write, anything else delete.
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
    // Write and delete jobs, and failed reads, carry only the error code and text.
    if (!read || job->error() != QKeychain::NoError)
        return result;
    // A strict UTF-8 decode: invalid bytes set undecodable and leave password empty instead of
    // yielding replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(read->binaryData());
    if (decoder.hasError())
        result.undecodable = true;
    else
        result.password = text;
    return result;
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
    // The service is copied so the queued lambda does not depend on this store still existing.
    const QString service = m_service;
    auto run = [=]() {
        // A context that was given but destroyed before the main thread runs this starts no job; a
        // null context never stops the job.
        if (context && !guard)
            return;
        QKeychain::Job* job = makeJob(service, int(operation), key, password);
        // With a live context as receiver, the completion is dropped if that context dies before
        // the job finishes; with none, the job itself is the receiver and the completion runs when
        // it finishes.
        QObject* receiver = guard ? guard.data() : static_cast<QObject*>(job);
        QObject::connect(job, &QKeychain::Job::finished, receiver, [done](QKeychain::Job* finished) {
            if (done)
                done(resultOf(finished));
        });
        job->start();
    };
    KVMainThread::invoke(run);
}
