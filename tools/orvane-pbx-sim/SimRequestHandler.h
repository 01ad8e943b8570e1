#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class SimPbx;
class SimSession;

// Answers the requests of the clients: the session line, monitors and the
// call requests, each with the lines a PBX sends back.
class SimRequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit SimRequestHandler(SimPbx* pbx, QObject* parent = nullptr);

    // "ok", "fail", "none" or the literal first line.
    void setSessionAnswer(const QString& answer) { m_sessionAnswer = answer; }
    // How long the called party of a MakeCall takes to answer; negative: never.
    void setAnswerDelayMs(int ms) { m_answerDelayMs = ms; }
    // How long the session request waits for its answer.
    void setSessionDelayMs(int ms) { m_sessionDelayMs = ms; }
    // The next request of this name is answered with a failure (and not
    // carried out); an empty reason gives the reason "rejected".
    void failNext(const QString& request, const QString& reason);

    void handleRequest(SimSession* session, const QString& line);

private:
    using Handler = void (SimRequestHandler::*)(SimSession*, const QStringList&);
    struct Request
    {
        Handler handler;
        int minWords;
    };
    static const QHash<QString, Request>& requests();

    void startSession(SimSession* session, const QStringList& words);
    void monitorStart(SimSession* session, const QStringList& words);
    void monitorStop(SimSession* session, const QStringList& words);
    void makeCall(SimSession* session, const QStringList& words);
    void answerCall(SimSession* session, const QStringList& words);
    void deflectCall(SimSession* session, const QStringList& words);
    void clearConnection(SimSession* session, const QStringList& words);

    void answerSession(SimSession* session);
    void reply(SimSession* session, const QString& line);
    bool checkDevice(SimSession* session, const QString& request, const QString& device);

    SimPbx* m_pbx;
    QString m_sessionAnswer = QStringLiteral("ok");
    int m_answerDelayMs = 1000;
    int m_sessionDelayMs = 0;
    // Request name -> reason of the failure its next occurrence gets.
    QHash<QString, QString> m_failNext;
};
