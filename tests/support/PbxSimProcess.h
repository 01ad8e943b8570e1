#pragma once

// Runs the real orvane-pbx-sim as a child process for a test: on a free port
// of 127.0.0.1, with a control port through which the test plays calls, and
// with its report on standard output collected line by line.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QTcpSocket>

#include <memory>

class PbxSimProcess
{
public:
    PbxSimProcess() = default;
    ~PbxSimProcess();
    PbxSimProcess(const PbxSimProcess&) = delete;
    PbxSimProcess& operator=(const PbxSimProcess&) = delete;

    // Starts the simulator on the port (0: any free one) with the extra
    // arguments and waits until it listens. False when it does not start.
    bool start(quint16 port = 0, const QStringList& extraArguments = {});
    // Ends the process at once (SIGKILL), as a crashing PBX would.
    void kill();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    // The description of a Telbrix connection to this simulator's port for
    // extension 201 of +49 30 1234, with the dial prefixes a new Telbrix
    // connection comes with (outside line 0, long distance 00, international 000).
    QVariantMap connectionDescription(const QString& name) const;

    // Sends one command to the control port and answers its reply line
    // ("ok ..." or "error ..."), or the empty text after the time-out.
    QString command(const QString& line, int timeoutMs = 5000);

    // The report lines so far, and waiting for one that contains the text
    // (counting from line `from`). Answers the index of that line or -1.
    QStringList output();
    int waitForOutput(const QString& contains, int from = 0, int timeoutMs = 10000);
    // The requests the simulator received on client link n ("recv n ..."),
    // with their escapes (\n for the line feed).
    QStringList requestsOfClient(int client);

private:
    void readOutput();

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_control;
    QByteArray m_pending;
    QStringList m_lines;
    quint16 m_port = 0;
};
