#include "KeychainStore.h"

#include <KVFoundation/KVMainThread.h>

#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Shared between the waiting caller and the job's finished handler, which may
// run after a time-out when the caller has long returned.
struct JobState
{
    bool finished = false;
    KeychainStore::Result result;
    QPointer<QEventLoop> loop;
};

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

void takeResult(QKeychain::Job* job, KeychainStore::Result& result)
{
    result.error = int(job->error());
    result.errorText = job->errorString();
    auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job);
    if (!read || job->error() != QKeychain::NoError)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(read->binaryData());
    if (decoder.hasError())
        result.undecodable = true;
    else
        result.password = text;
}

} // namespace

KeychainStore::KeychainStore(const QString& service, std::chrono::milliseconds timeout)
    : m_service(service), m_timeout(timeout)
{ }

KeychainStore::Result KeychainStore::read(const QString& key) const
{
    return run(Operation::Read, key, QString());
}

KeychainStore::Result KeychainStore::write(const QString& key, const QString& password) const
{
    return run(Operation::Write, key, password);
}

KeychainStore::Result KeychainStore::remove(const QString& key) const
{
    return run(Operation::Remove, key, QString());
}

KeychainStore::Result KeychainStore::run(
    Operation operation, const QString& key, const QString& password) const
{
    if (kvIsMainThread())
        return runOnThisThread(operation, key, password);
    Result result;
    kvPerformOnMainThread([&] { result = runOnThisThread(operation, key, password); }, true);
    return result;
}

KeychainStore::Result KeychainStore::runOnThisThread(
    Operation operation, const QString& key, const QString& password) const
{
    auto state = std::make_shared<JobState>();
    QKeychain::Job* job = makeJob(m_service, int(operation), key, password);
    QObject::connect(job, &QKeychain::Job::finished, job, [state](QKeychain::Job* finishedJob) {
        state->finished = true;
        takeResult(finishedJob, state->result);
        if (state->loop)
            state->loop->quit();
    });

    QEventLoop loop;
    state->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(m_timeout);
    job->start();
    if (!state->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    state->loop = nullptr;

    if (!state->finished) {
        Result timedOut;
        timedOut.error = TimedOut;
        timedOut.errorText = QStringLiteral("The Secret Service did not answer in time");
        return timedOut;
    }
    return state->result;
}
