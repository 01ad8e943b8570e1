#pragma once

#include "orvane-pbx-sim/ScenarioCommand.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class SimPbx;
class SimRequestHandler;
class SimServer;

// Runs the commands of one source (the scenario, standard input, one control
// client) in order; "pause" and "wait-monitor" hold back the commands behind
// them. Every command is answered with a line beginning "ok" or "error".
class CommandRunner : public QObject
{
    Q_OBJECT
public:
    struct Simulator
    {
        SimPbx* pbx;
        SimServer* server;
        SimRequestHandler* requests;
    };
    using Reply = std::function<void(const QString&)>;

    CommandRunner(const Simulator& simulator, Reply reply, QObject* parent = nullptr);

    // The commands "repeat" starts again.
    void setScript(const QList<ScenarioCommand>& script);
    void enqueue(const ScenarioCommand& command);
    // Parses one typed line and enqueues it, or answers the parse error.
    void enqueueLine(const QString& line);

Q_SIGNALS:
    void quitRequested();

private:
    using Handler = bool (CommandRunner::*)(const ScenarioCommand&, QString*);
    static const QHash<QString, Handler>& handlers();

    void runNext();
    void finishWaiting();

    bool incoming(const ScenarioCommand& command, QString* result);
    bool queued(const ScenarioCommand& command, QString* result);
    bool outgoing(const ScenarioCommand& command, QString* result);
    bool answer(const ScenarioCommand& command, QString* result);
    bool hangup(const ScenarioCommand& command, QString* result);
    bool transferIn(const ScenarioCommand& command, QString* result);
    bool transferOut(const ScenarioCommand& command, QString* result);
    bool raw(const ScenarioCommand& command, QString* result);
    bool bytes(const ScenarioCommand& command, QString* result);
    bool split(const ScenarioCommand& command, QString* result);
    bool sessionAnswer(const ScenarioCommand& command, QString* result);
    bool sessionDelay(const ScenarioCommand& command, QString* result);
    bool failNext(const ScenarioCommand& command, QString* result);
    bool acceptClose(const ScenarioCommand& command, QString* result);
    bool drop(const ScenarioCommand& command, QString* result);
    bool refuse(const ScenarioCommand& command, QString* result);
    bool stall(const ScenarioCommand& command, QString* result);
    bool status(const ScenarioCommand& command, QString* result);

    Simulator m_sim;
    Reply m_reply;
    QList<ScenarioCommand> m_script;
    QList<ScenarioCommand> m_queue;
    bool m_waiting = false;
    QMetaObject::Connection m_waitConnection;
};
