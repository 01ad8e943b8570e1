#pragma once

// A small window of the debug menu that plays an inbound call from a typed
// number on the default connection, so the whole inbound flow (call
// handling, contact search, caller-ID window) can be tried without a call.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class KVTelephonyConnection;
class QLineEdit;
class QWidget;
class UserDefaults;

class KVCtiSimulationWindowController : public QObject
{
    Q_OBJECT
public:
    using DefaultConnection = std::function<KVTelephonyConnection*()>;

    KVCtiSimulationWindowController(
        DefaultConnection defaultConnection, UserDefaults& defaults, QObject* parent = nullptr);
    ~KVCtiSimulationWindowController() override;

    void showWindow();
    // Delivered from the typed number to the own line, at once cleared again;
    // the number is kept as "LastSimulatedCallerID". False without a connection.
    bool simulateInboundCall(const QString& number);
    // Fills the number field from "LastSimulatedCallerID".
    void windowDidBecomeKey();
    QLineEdit* numberField() const { return m_numberField; }

private:
    DefaultConnection m_defaultConnection;
    UserDefaults& m_defaults;
    QPointer<QWidget> m_window;
    QLineEdit* m_numberField = nullptr;
};
