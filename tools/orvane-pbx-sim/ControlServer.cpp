/*
 * Listens on the loopback address and gives each accepted client its own CommandRunner. The runner
 * is a child of the client's socket and writes its answers back to that socket. Complete lines
 * read from the socket are passed to the runner's enqueueLine, and every runner's quitRequested is
 * forwarded as this server's signal.
 */
#include "orvane-pbx-sim/ControlServer.h"

#include <QPointer>
#include <QTcpSocket>

ControlServer::ControlServer(const CommandRunner::Simulator& simulator, QObject* parent)
    : QObject(parent), m_sim(simulator)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ControlServer::acceptClients);
}

bool ControlServer::listen(quint16 port, QString* error)
{
    if (m_server.listen(QHostAddress::LocalHost, port))
        return true;
    *error = m_server.errorString();
    return false;
}

void ControlServer::acceptClients()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        const QPointer<QTcpSocket> guard(socket);
        auto* runner = new CommandRunner(m_sim, [guard](const QString& answer) {
            // The answer is written only while the socket still exists, even if a runner callback
            // outlives it.
            if (guard)
                guard->write(answer.toUtf8() + '\n');
        }, socket);
        connect(runner, &CommandRunner::quitRequested, this, &ControlServer::quitRequested);
        connect(socket, &QTcpSocket::readyRead, runner, [socket, runner] {
            // Only complete lines are taken; a partial line stays buffered until its line feed
            // arrives.
            while (socket->canReadLine())
                runner->enqueueLine(QString::fromUtf8(socket->readLine()).trimmed());
        });
        // Deleting the socket also deletes its child runner, which takes that client's queue and
        // pending waits with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
