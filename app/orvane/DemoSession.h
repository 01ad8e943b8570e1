#pragma once

// "orvane --demo": a private settings domain in a temporary folder (the
// user's own settings stay untouched), the demo address book, and the
// bundled telephone-system simulator on a free loopback port playing the demo
// calls. The session hands out the one demo connection description; with
// --headless the demo ends when the simulator has played its scenario.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

class DemoSession : public QObject
{
    Q_OBJECT
public:
    // scenario: the simulator scenario (empty: the bundled demo). With
    // endAfterScenario, a final "repeat" of the scenario becomes "quit".
    DemoSession(const QString& scenario, bool endAfterScenario, QObject* parent = nullptr);
    ~DemoSession() override;

    // Points the settings store and the data folder at the temporary folder.
    // Call before the settings are first read.
    bool prepareSettingsDomain();
    // Writes the demo settings (address book folder, display times).
    void writeDemoSettings();
    // Starts the simulator and waits until it names its port.
    bool startSimulator();

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    QString demoContactsFolder() const;
    // {"pluginIdentifier": Telbrix, "configuration": {...}} for the simulator.
    QVariantMap connectionDescription() const;

Q_SIGNALS:
    // The simulator has stopped (its scenario ended with "quit", or it failed).
    void simulatorFinished();

private:
    QString simulatorProgram() const;
    QString scenarioToPlay();
    void readSimulatorOutput();

    QString m_scenario;
    bool m_endAfterScenario;
    QTemporaryDir m_folder;
    QProcess m_simulator;
    QByteArray m_pendingOutput;
    quint16 m_port = 0;
    QString m_error;
};
